// Documents are loaded on one thread and dropped on another (the program a
// loader thread read is handed to the controller), so a node may be freed on
// another thread than the one that made it, while both keep making nodes.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gcode/GcDOM.h"

namespace {

GcDOM Document(int nodes, int seed) {
  GcDOM document;
  for (int i = 0; i < nodes; ++i) {
    const float v = static_cast<float>(seed * 100000 + i);
    switch (i % 3) {
      case 0: document.AddLinearMove(Position(v, 1, 0, 0, 0, 0)); break;
      case 1: document.AddArcCW(Position(v, 2, 0, 0, 0, 0), Vector3(v, 0, 0)); break;
      default: document.Append(std::make_unique<GcDOMComment>(i, std::string(static_cast<std::size_t>(i % 700), 'c')));
    }
  }
  return document;
}

bool Intact(const GcDOM& document, int seed) {
  for (std::size_t i = 0; i < document.size(); ++i) {
    const float v = static_cast<float>(seed * 100000 + static_cast<int>(i));
    const GcDOMNode& node = *document[i];
    if (i % 3 == 2) {
      if (static_cast<const GcDOMComment&>(node).text.size() != i % 700) return false;
    } else if (static_cast<const GcDOMMovement&>(node).endPosition.x != v) {
      return false;
    }
  }
  return true;
}

TEST(GcNodePoolThreads, NodesMadeOnOneThreadAreFreedOnAnother) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 20;
  std::vector<std::vector<GcDOM>> made(kThreads);
  std::vector<char> intact(kThreads, 1);
  {
    std::vector<std::jthread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([&, t] {
        for (int round = 0; round < kRounds; ++round) {
          made[static_cast<std::size_t>(t)].push_back(Document(300, t * kRounds + round));
        }
      });
    }
  }
  {
    // Each thread frees the documents of the next one while making new ones.
    std::vector<std::jthread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([&, t] {
        std::vector<GcDOM> others = std::move(made[static_cast<std::size_t>((t + 1) % kThreads)]);
        for (int round = 0; round < kRounds; ++round) {
          const int seed = 1000 + t * kRounds + round;
          GcDOM fresh = Document(300, seed);
          if (!Intact(others[static_cast<std::size_t>(round)], ((t + 1) % kThreads) * kRounds + round) ||
              !Intact(fresh, seed)) {
            intact[static_cast<std::size_t>(t)] = 0;
          }
          others[static_cast<std::size_t>(round)] = GcDOM();
        }
      });
    }
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(intact[static_cast<std::size_t>(t)]) << "thread " << t;
}

}  // namespace
