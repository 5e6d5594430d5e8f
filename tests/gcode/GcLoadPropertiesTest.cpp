// The fuzz target's properties over its seed corpus, in the ordinary suite.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "GcLoadProperties.h"

namespace fs = std::filesystem;

TEST(GcLoadProperties, HoldForEverySeed) {
  // Must come before the checks, which look up the message of a refusal code and fail on an
  // unregistered one.
  RegisterGcodeMessages();
  const fs::path seeds = fs::path(ZU_TEST_DATA_DIR) / "gcode" / "fuzz_gcode_load";
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(seeds))
    if (entry.is_regular_file()) files.push_back(entry.path());
  // Directory order is unspecified; sorting gives the same sequence on each run.
  std::sort(files.begin(), files.end());
  // Without this an empty folder would pass with nothing checked.
  ASSERT_FALSE(files.empty());
  // One file serves the seeds in turn, since each check truncates it first.
  const fs::path scratch = fs::temp_directory_path() / "zu_gcode_seed_scratch.nc";
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(CheckLoadProperties(bytes.str(), scratch), "");
  }
  fs::remove(scratch);
}
