// The controller's status thread switches parts off by id while the GUI
// thread reads the enabled flags of the processed parts. (The kerf step's
// parallel loop is not run here: the thread pool library itself is not
// instrumented and trips the race detector in its own start-up.)

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "parts/CncProgram.h"
#include "support/ProgramTestSupport.h"

namespace {

std::string Nest(int parts) {
  std::string text = "G21 G90\n";
  for (int i = 0; i < parts; ++i) text += program_test::SquareWithLeads(static_cast<float>(i) * 30, 0, 20);
  return text + "M30\n";
}

TEST(CncProgramThreads, PartsSwitchedOffWhileTheViewsReadTheFlags) {
  CncProgram program;
  ASSERT_TRUE(program.SetDocument(program_test::ReadDocument(Nest(20))));
  std::vector<int> ids;
  for (const PartTreeNode& node : program.processed.children) ids.push_back(node.Id());

  std::atomic<bool> done{false};
  std::jthread status([&] {
    for (int round = 0; round < 50; ++round) {
      for (int id : ids) program.SetProfileEnabled(id, round % 2 != 0);
    }
    done = true;
  });
  int reads = 0;
  while (!done.load()) {
    std::map<int, bool> flags;
    program.ProfileFlags(flags);
    for (PartTreeNode* node : program.processed.CutOrderNodes()) reads += node->IsEnabled() ? 1 : 0;
  }
  status.join();
  std::map<int, bool> flags;
  program.ProfileFlags(flags);
  for (int id : ids) EXPECT_TRUE(flags.at(id)) << id;  // the last round switched them on
  (void)reads;
}

}  // namespace
