#include "core/CrashHandler.h"

#include "support/ScratchTempFolder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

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

}  // namespace
