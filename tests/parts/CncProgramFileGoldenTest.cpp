// Regenerate: ZU_UPDATE_GOLDEN=1 ctest -R parts_tests; read the diff before committing.
//
// The program file is what other installations load: its text is compared
// byte for byte. The program has a comment on the move before its second
// part, a move in z in its preamble, a small round hole (slowed by the
// hole optimizer, which writes no feed) and a part with leads.

#include "parts/CncProgramFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "parts/CncProgram.h"
#include "support/ProgramTestSupport.h"
#include "support/CommaLocale.h"
#include "support/Golden.h"

namespace {


void ExpectGoldenSave() {
  program_test::ScratchFolder folder;
  const std::string source = folder.Write(
      "in.nc",
      "(*ZU mod:1 spv:118.5 pte:1 pph:3.8 ppd:0.45 pch:1.5 pto:2 ohd:0 ohh:0 opd:0 oph:0 och:0 "
      "hoe:1 hos:15 hof:60 te:1 to:0 td:25 ke:1 kw:1.25 fr:2400 )\n"
      "G21 G90\nG00 Z5\nG04 P0.5\nG00 X10 Z3\n"
      "G00 X30 Y25\nM3\nG01 X31 Y25\nG03 X31 Y25 I-6 J0\nM5\n"
      "G00 X100 Y100\n(skipped)\n"
      "G00 X-5 Y0\n(second part)\nM3\nG01 X0 Y0\nG01 X0 Y50\nG01 X50 Y50\nG01 X50 Y0\nG01 X0 Y0\nG01 X-3 Y-3\nM5\n"
      "G00 X0 Y0\nM30\n");
  CncProgramFile file(GcMillimetre, GcDistanceMode::Absolute, GcDistanceMode::Incremental);
  CncProgram program;
  ProgramLoadMessages messages;
  ASSERT_TRUE(file.Load(source, program, messages));
  const std::string saved = folder.File("out.nc");
  ASSERT_TRUE(file.Save(saved, program));
  const std::string actual = program_test::ScratchFolder::Read(saved);

  golden::ExpectMatches(std::filesystem::path(ZU_TEST_DATA_DIR) / "parts" / "program" / "saved.nc", actual);
  // And it loads back to the same text.
  CncProgram again;
  ASSERT_TRUE(file.Load(saved, again, messages));
  ASSERT_TRUE(file.Save(saved, again));
  EXPECT_EQ(program_test::ScratchFolder::Read(saved), actual);
}

TEST(CncProgramFileGolden, SavedProgramText) { ExpectGoldenSave(); }

// The operator's language must not change the file: no decimal comma.
TEST(CncProgramFileGolden, ACommaDecimalLocaleSavesAndLoadsTheSameText) {
  test_locale::ScopedCommaLocale comma;
  ExpectGoldenSave();
}

}  // namespace
