// Work files come from disk and may be damaged: loading a document from any
// bytes must either succeed or throw, and what loads must copy, write and draw.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>

#include "gcode/GcDOM.h"
#include "gcode/GcDOMArchive.h"
#include "gcode/GcDOMDisplayList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputArchive in(data, size);
    GcDOM document;
    try {
        in(document);
    } catch (const std::exception&) {
        return 0;
    }
    const GcDOM copy = document;
    std::ostringstream text;
    GcDOM::WriteGcode(text, copy);
    GcDOMDisplayList list;
    list.Build(copy, 0);
    Vector3 min, max;
    copy.Bounds(min, max);
    return 0;
}
