#pragma once
// A test fixture with a board simulator on a loopback address of the test's
// own, a scratch temporary folder (the link log goes to its Logs folder), and
// helpers to read the link log. Link, controller and application tests use it.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "boardsim/BoardSimulator.h"
#include "core/Log.h"
#include "motion/LinkLog.h"
#include "platform/TempFolder.h"
#include "support/Loopback.h"
#include "support/ScratchTempFolder.h"

class BoardSimulatorTest : public ScratchTempFolderTest {
protected:
    void SetUp() override {
        ScratchTempFolderTest::SetUp();
        ASSERT_TRUE(platform::PrepareTempFolders());
        host = UniqueLoopbackAddress();
        simulator = std::make_unique<boardsim::BoardSimulator>(
            boardsim::BoardSimulator::Options{host, 8888, SimulatedTimeScale()});
        ASSERT_EQ(simulator->Start(), 0) << "simulator on " << host;
    }
    void TearDown() override {
        simulator.reset();
        LinkLog::Instance().Close();
        ScratchTempFolderTest::TearDown();
    }

    // Simulated seconds per real second; 0 = only Advance moves time.
    virtual double SimulatedTimeScale() const { return 0.0; }

    // The link log's lines so far, each without its "> <ms>: " stamp and
    // without its line end.
    std::vector<std::string> LinkLogLines() const {
        LinkLog::Instance().Flush();
        std::ifstream in(LogPath(LinkLog::kFileName));
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line)) {
            const size_t text = line.find(": ");
            lines.push_back(line.rfind("> ", 0) == 0 && text != std::string::npos ? line.substr(text + 2) : line);
        }
        return lines;
    }

    std::string host;
    std::unique_ptr<boardsim::BoardSimulator> simulator;
};
