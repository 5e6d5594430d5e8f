// Saving and restoring the job through the controller: only in Idle, and a
// file that is not valid to its last byte changes neither the settings nor
// the program.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ControllerFixture.h"
#include "gcode/GcDOM.h"
#include "gcode/GcInterpreter.h"

namespace controller_test {
namespace {

// Drives save and restore of a job through a live controller and checks what its parameters and
// program hold afterwards. Each test starts unconnected, so it has to reach Idle through
// ConnectToIdle before a save can succeed. The restore test saves one job, puts a different one in
// its place, then tries a damaged copy before the good file, so a partial restore would show up as
// a mix of the two jobs.
const char kProgram[] =
    "G21 G90\nG00 X-5 Y0\nM3\nG01 X0 Y0\nG01 X0 Y20\nG01 X20 Y20\nG01 X20 Y0\nG01 X0 Y0\nM5\nM30\n";

class WorkRestoreTest : public ControllerTest {
 protected:
  // Interprets the text before taking the controller's lock, which then covers only the handover
  // of the document. A failed ASSERT leaves this helper only, not the test that called it.
  void LoadDocument(const char* text) {
    GcInterpreter interpreter;
    GcDOM document;
    ASSERT_EQ(interpreter.LoadText(text, document), kGcProgramEnd);
    auto hold = controller->Lock();
    ASSERT_TRUE(controller->Program().SetDocument(document));
  }
  size_t DocumentSize() {
    auto hold = controller->Lock();
    return controller->Program().document.size();
  }
  std::string path() const { return scratch + "/work.zuwf"; }
};

TEST_F(WorkRestoreTest, OnlyIdleSavesOrRestores) {
  EXPECT_EQ(State(), MotionStates::Init);
  EXPECT_FALSE(controller->SaveWork(path()));
  EXPECT_FALSE(std::filesystem::exists(path()));
  ConnectToIdle();
  EXPECT_TRUE(controller->SaveWork(path()));
  // The move takes the controller out of Idle, so the restore below is refused although a good
  // file exists at the path.
  ASSERT_TRUE(controller->RapidTo(Position(1, 0, 0, 0, 0, 0)));
  ASSERT_EQ(State(), MotionStates::Execute);
  EXPECT_FALSE(controller->RestoreWork(path()));
}

TEST_F(WorkRestoreTest, RestoreBringsBackTheJobAndRefusesADamagedFileWhole) {
  ConnectToIdle();
  LoadDocument(kProgram);
  params->CuttingFeedRate.Set(2500.0f);
  params->ProgramFileName.Set("/jobs/square.nc");
  params->ProgramOffset.Set(Position(10, 20, -3, 0, 0, 0));
  ASSERT_TRUE(controller->SaveWork(path()));
  const size_t savedNodes = DocumentSize();

  // Another job in the meantime.
  LoadDocument("G21\nG00 X1\nM30\n");
  params->CuttingFeedRate.Set(900.0f);
  params->ProgramFileName.Set("/jobs/other.nc");
  params->ProgramOffset.Set(Position(0, 0, 0, 0, 0, 0));
  const size_t otherNodes = DocumentSize();
  // The node count stands in for the whole document in later checks, so it must differ between the
  // two jobs.
  ASSERT_NE(otherNodes, savedNodes);

  // The last byte missing, the length patched to match: refused, nothing applied.
  std::vector<char> bytes;
  {
    std::ifstream in(path(), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string damaged = scratch + "/damaged.zuwf";
  {
    std::vector<char> cut(bytes.begin(), bytes.end() - 1);
    // The header is 6 bytes of magic and a 4-byte length, hence the 10: a 1000-byte file cut to
    // 999 gets length 989. With a stale length, the length check alone could refuse the file.
    const uint32_t length = static_cast<uint32_t>(cut.size() - 10);
    std::memcpy(cut.data() + 6, &length, 4);
    std::ofstream(damaged, std::ios::binary).write(cut.data(), static_cast<std::streamsize>(cut.size()));
  }
  EXPECT_FALSE(controller->RestoreWork(damaged));
  EXPECT_EQ(params->CuttingFeedRate.Get(), 900.0f);
  EXPECT_EQ(params->ProgramFileName.Get(), "/jobs/other.nc");
  EXPECT_EQ(params->ProgramOffset.Get().x, 0.0f);
  EXPECT_EQ(DocumentSize(), otherNodes);

  ASSERT_TRUE(controller->RestoreWork(path()));
  EXPECT_EQ(params->CuttingFeedRate.Get(), 2500.0f);
  EXPECT_EQ(params->ProgramFileName.Get(), "/jobs/square.nc");
  EXPECT_EQ(params->ProgramOffset.Get().y, 20.0f);
  EXPECT_EQ(DocumentSize(), savedNodes);
  EXPECT_EQ(State(), MotionStates::Idle);
}

}  // namespace
}  // namespace controller_test
