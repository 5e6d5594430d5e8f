// Any bytes given to the DXF import give a cut path or a reason, never a
// crash, a hang or a cut path with a non-finite point.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "parts/DxfImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader wants a file: an anonymous one that vanishes when closed.
  std::FILE* file = std::tmpfile();
  if (file == nullptr) {
    return 0;
  }
  if (size > 0 && std::fwrite(data, 1, size, file) != size) {
    std::fclose(file);
    return 0;
  }
  std::rewind(file);
  std::string error;
  const Profile path = ImportDxfFile(file, 1.0f, 1, 1, 2.0f, 2.0f, &error);
  std::fclose(file);
  if (path.empty() == error.empty()) {
    std::abort();  // a result must be a path or a reason, not both or neither
  }
  for (const SegmentPtr& s : path) {
    if (!std::isfinite(s->end.x) || !std::isfinite(s->end.y)) {
      std::abort();
    }
  }
  return 0;
}
