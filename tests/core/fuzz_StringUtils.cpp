// Outside text reaches these helpers from program files (the settings header)
// and file names: any bytes must parse without a crash or an overread, and
// UTF-8 must survive a round trip through wide text once it is valid.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/StringUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)ParseKeyValues(text);
    (void)Split(text, ',');
    (void)FileExtension(text);
    (void)StripExtension(text);
    const std::string valid = WideToUtf8(Utf8ToWide(text.c_str()).c_str());
    if (WideToUtf8(Utf8ToWide(valid.c_str()).c_str()) != valid) {
        std::abort();
    }
    return 0;
}
