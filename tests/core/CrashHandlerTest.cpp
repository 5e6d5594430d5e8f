#include "core/CrashHandler.h"

#include "support/ScratchTempFolder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/UdpSocket.h"

namespace {

// Each crash happens in a child that re-runs the test binary (so it starts
// with nothing installed); the parent then looks for the dump.
class Crash : public ScratchTempFolderTest {
protected:
    // The dump files in the temporary folder; each name must be a time stamp.
    std::vector<std::string> Dumps() {
        std::vector<std::string> dumps;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() == ".dmp") {
                EXPECT_EQ(name.size(), 18u) << name;
                for (std::size_t i = 0; i < 14 && i < name.size(); ++i) {
                    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(name[i]))) << name;
                }
                std::ifstream in(entry.path());
                std::ostringstream text;
                text << in.rdbuf();
                dumps.push_back(text.str());
            }
        }
        return dumps;
    }

};

[[noreturn]] void StoreToReadOnlyPage() {
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
    std::abort();  // not reached
}

void Throw() { throw std::runtime_error("cut chart missing"); }
void (*volatile thrower)() = Throw;
void ThrowThroughNoexcept() noexcept { thrower(); }

TEST_F(Crash, InvalidMemoryAccessWritesDumpAndExitsWithMinusOne) {
    EXPECT_EXIT(
        {
            InstallCrashHandlers();
            StoreToReadOnlyPage();
        },
        testing::ExitedWithCode(255), "VE-ZAV: Erro inesperado\\. Arquivo de dump producido\\.\n");
    const std::vector<std::string> dumps = Dumps();
    ASSERT_EQ(dumps.size(), 1u);
    const std::string& dump = dumps[0];
    EXPECT_NE(dump.find("Reason: Erro inesperado."), std::string::npos) << dump;
    EXPECT_NE(dump.find("Signal: 11 SIGSEGV"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Backtrace of the failing thread:\n"), std::string::npos);
    EXPECT_NE(dump.find("core_tests"), std::string::npos);  // frames of this program
    EXPECT_NE(dump.find("Threads (id name):\n"), std::string::npos);
    EXPECT_NE(dump.find("Memory map:\n"), std::string::npos);
}

class CrashBySignal : public Crash, public testing::WithParamInterface<int> {};

TEST_P(CrashBySignal, HandledLikeAnInvalidMemoryAccess) {
    const int signal = GetParam();
    EXPECT_EXIT(
        {
            InstallCrashHandlers();
            std::raise(signal);
        },
        testing::ExitedWithCode(255), "Arquivo de dump producido\\.");
    const std::vector<std::string> dumps = Dumps();
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_NE(dumps[0].find("Signal: " + std::to_string(signal) + " SIG"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(FatalSignals, CrashBySignal, testing::Values(SIGBUS, SIGILL, SIGFPE, SIGABRT));

TEST_F(Crash, UncaughtExceptionGoesThroughTerminate) {
    EXPECT_EXIT(
        {
            InstallCrashHandlers();
            ThrowThroughNoexcept();
        },
        testing::ExitedWithCode(255), "VE-ZAV: Erro inesperado\\. Arquivo de dump producido\\.\n");
    const std::vector<std::string> dumps = Dumps();
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_NE(dumps[0].find("Detail: uncaught exception: cut chart missing\n"), std::string::npos) << dumps[0];
    EXPECT_NE(dumps[0].find("Signal: none"), std::string::npos);
}

TEST_F(Crash, FatalErrorShowsItsMessage) {
    EXPECT_EXIT(FatalError("Internal error (sql)."), testing::ExitedWithCode(255),
                "^VE-ZAV: Internal error \\(sql\\)\\. Arquivo de dump producido\\.\n$");
    const std::vector<std::string> dumps = Dumps();
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_NE(dumps[0].find("Reason: Internal error (sql).\n"), std::string::npos);
}

// A long exception text used to push the sentence about the dump out of the message.
TEST_F(Crash, LongMessageKeepsTheSentenceAboutTheDump) {
    const std::string text(2000, 'x');
    EXPECT_EXIT(FatalError(text.c_str()), testing::ExitedWithCode(255),
                "^VE-ZAV: x+ Arquivo de dump producido\\.\n$");
}

// The message used to claim a dump even when none could be written.
TEST_F(Crash, MessageSaysWhenNoDumpWasWritten) {
    std::filesystem::create_directories(scratch);
    std::ofstream(folder) << "a file where the folder should be";
    EXPECT_EXIT(
        {
            InstallCrashHandlers();
            StoreToReadOnlyPage();
        },
        testing::ExitedWithCode(255), "^VE-ZAV: Erro inesperado\\. Arquivo de dump não produzido\\.\n$");
    EXPECT_EXIT(FatalError("Unknown error."), testing::ExitedWithCode(255),
                "^VE-ZAV: Unknown error\\. Arquivo de dump não produzido\\.\n$");
}

// A failure while the first is being handled (here: in an exit handler that
// FatalError's exit runs) ends the process at once, with no second message.
TEST_F(Crash, SecondFailureEndsAtOnce) {
    EXPECT_EXIT(
        {
            std::atexit([] { FatalError("second"); });
            FatalError("first");
        },
        testing::ExitedWithCode(255), "^VE-ZAV: first Arquivo de dump producido\\.\n$");
    EXPECT_EXIT(
        {
            InstallCrashHandlers();
            std::atexit([] { StoreToReadOnlyPage(); });
            FatalError("first");
        },
        testing::ExitedWithCode(255), "^VE-ZAV: first Arquivo de dump producido\\.\n$");
}

// A crash stops the board before anything else: a socket of the test stands
// in for the board, and the datagrams published for a crash are texts.
class CrashStop : public Crash {
protected:
    static constexpr const char* kPortVariable = "ZU_TEST_BOARD_PORT";
    static constexpr size_t kRounds = 3, kPerRound = 2;

    void SetUp() override {
        Crash::SetUp();
        // The death test's child finds the parent's board.
        if (const char* port = getenv(kPortVariable)) {
            board = {0x7F000001u, static_cast<uint16_t>(std::atoi(port))};
            return;
        }
        ASSERT_EQ(receiver.Bind("127.0.0.1", 0), 0);
        board = receiver.LocalAddress();
        setenv(kPortVariable, std::to_string(board.port).c_str(), 1);
    }
    void TearDown() override {
        unsetenv(kPortVariable);
        Crash::TearDown();
    }

    static std::string StopText(size_t i) { return "stop " + std::to_string(i); }

    void PublishStop() {
        CrashDatagrams stop;
        stop.to = board;
        stop.perRound = kPerRound;
        stop.count = kRounds * kPerRound;
        for (size_t i = 0; i < stop.count; ++i) {
            const std::string text = StopText(i);
            std::memcpy(stop.datagrams[i].bytes.data(), text.data(), text.size());
            stop.datagrams[i].size = text.size();
        }
        PublishCrashDatagrams(stop);
    }

    // What reached the board, in order, until it has been silent for a while.
    std::vector<std::string> Received() {
        std::vector<std::string> texts;
        char buffer[128];
        size_t size = 0;
        while (receiver.Receive(buffer, sizeof buffer, &size, 500) == 0) {
            texts.emplace_back(buffer, size);
        }
        return texts;
    }

    std::vector<std::string> Stops(const std::vector<std::string>& received) {
        std::vector<std::string> stops;
        std::copy_if(received.begin(), received.end(), std::back_inserter(stops),
                     [](const std::string& text) { return text.rfind("stop ", 0) == 0; });
        return stops;
    }

    platform::UdpSocket receiver;
    platform::UdpAddress board;
};

TEST_F(CrashStop, EveryWayOfFailingSendsThePublishedStop) {
    const std::vector<std::pair<const char*, std::function<void()>>> failures = {
        {"invalid memory access", StoreToReadOnlyPage},
        {"std::terminate", ThrowThroughNoexcept},
        {"FatalError", [] { FatalError("Internal error (sql)."); }},
    };
    std::vector<std::string> expected;
    for (size_t i = 0; i < kRounds * kPerRound; ++i) {
        expected.push_back(StopText(i));
    }
    for (const auto& [name, fail] : failures) {
        SCOPED_TRACE(name);
        EXPECT_EXIT(
            {
                InstallCrashHandlers();
                PublishStop();
                fail();
            },
            testing::ExitedWithCode(255), "Arquivo de dump producido");
        EXPECT_EQ(Received(), expected);
    }
}

// Another thread sends the board its own datagrams, through the pass, as the
// program crashes: none of them may follow the stop's second round, which
// would leave the board running what came after the stop.
TEST_F(CrashStop, NothingOfTheProgramsOwnFollowsTheSecondRound) {
    EXPECT_EXIT(
        {
            InstallCrashHandlers();
            PublishStop();
            std::atomic<int> sent{0};
            std::thread sender([&] {
                platform::UdpSocket socket;
                (void)socket.Bind("127.0.0.1", 0);
                for (;;) {
                    {
                        const BoardSendPass pass;
                        if (pass.Allowed() && socket.SendTo("program", 7, board) == 0) {
                            sent.fetch_add(1);
                        }
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
            while (sent.load() < 5) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            StoreToReadOnlyPage();
        },
        testing::ExitedWithCode(255), "Arquivo de dump producido");
    const std::vector<std::string> received = Received();
    EXPECT_EQ(Stops(received).size(), kRounds * kPerRound);
    const auto secondRound = std::find(received.begin(), received.end(), StopText(kPerRound));
    ASSERT_NE(secondRound, received.end());
    EXPECT_GE(std::count(received.begin(), secondRound, "program"), 5);
    EXPECT_EQ(std::count(secondRound, received.end(), "program"), 0);
}

}  // namespace
