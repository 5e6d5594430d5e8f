// libFuzzer target: arbitrary bytes as a program file through LoadFile (and
// the same bytes through LoadText). Any crash, sanitizer report, hang or broken
// property (GcLoadProperties.h) is a finding. The scratch file lives in the
// system's temporary folder, never in the source tree.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "GcLoadProperties.h"

namespace {

std::filesystem::path ScratchFile() {
  std::random_device random;
  return std::filesystem::temp_directory_path() /
         ("zu_fuzz_gcode_" + std::to_string(random()) + ".nc");
}

struct Scratch {
  std::filesystem::path path = ScratchFile();
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (RegisterGcodeMessages(), true);
  (void)registered;
  static Scratch scratch;
  const std::string broken =
      CheckLoadProperties(std::string_view(reinterpret_cast<const char*>(data), size), scratch.path);
  if (!broken.empty()) {
    std::fprintf(stderr, "property broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
