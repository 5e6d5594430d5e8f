/*
 * Checks the pieces a crash report is made of: the local time stamp, the dump file itself and the
 * bounded text append. No crash takes place; the tests fill in a CrashInfo by hand, have it
 * written to a scratch folder and search the resulting text. The stamp is compared with the C
 * library's own result in several time zones.
 */
#include "platform/CrashDump.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "PlatformTestSupport.h"
#include "support/FileText.h"

namespace {

// The signal-safe stamp must agree with the C library's local time.
TEST(CrashDump, LocalTimeStampMatchesStrftime) {
    // In this notation a positive offset lies west of Greenwich: BRT3 is UTC-3, and NPT-5:45 is
    // UTC+5:45, which also tests an offset that is not in whole hours.
    for (const char* zone : {"UTC0", "BRT3", "NPT-5:45"}) {
        ScopedEnv tz("TZ", zone);
        tzset();
        // Must follow tzset and be repeated for each zone, as LocalTimeStamp is given only the
        // time and no zone.
        platform::CaptureUtcOffset();
        const std::time_t times[] = {
            0,           // 1970-01-01
            951782400,   // 2000-02-29, a leap day of a century year
            1589464510,  // 2020-05-14 13:55:10
            4107542399,  // 2100-02-28 23:59:59 (2100 is no leap year)
            std::time(nullptr),
        };
        for (std::time_t t : times) {
            SCOPED_TRACE(std::string(zone) + " " + std::to_string(t));
            std::tm local{};
            localtime_r(&t, &local);
            char expected[32];
            std::strftime(expected, sizeof(expected), "%Y%m%d%H%M%S", &local);
            // Fourteen digits and the terminating null.
            char stamp[15];
            platform::LocalTimeStamp(t, stamp);
            EXPECT_STREQ(stamp, expected);
        }
    }
    // The loop's TZ setting has gone out of scope, so zone and offset are read again for the tests
    // that follow.
    tzset();
    platform::CaptureUtcOffset();
}

TEST(CrashDump, WritesReadableDump) {
    ScratchFolder scratch;
    const std::string path = scratch.path + "/20200514134510.dmp";
    std::ofstream(path) << "an older dump of the same second";
    platform::CrashInfo info;
    info.reason = "Erro inesperado.";
    info.detail = "uncaught exception: x";
    info.signal = SIGSEGV;
    info.signalCode = 1;
    info.address = reinterpret_cast<const void*>(0x10);
    ASSERT_TRUE(platform::WriteCrashDump(path.c_str(), info));
    const std::string dump = ReadFileText(path);
    EXPECT_EQ(dump.find("an older dump"), std::string::npos);  // replaced
    for (const std::string& line :
         {std::string("Reason: Erro inesperado.\n"), std::string("Detail: uncaught exception: x\n"),
          std::string("Signal: 11 SIGSEGV (invalid memory access), code 1, address 0x10\n"),
          "Process: " + std::to_string(getpid()) + "\n", std::string("Backtrace of the failing thread:\n"),
          "\n" + std::to_string(getpid()) + " ", std::string("Memory map:\n")}) {
        EXPECT_NE(dump.find(line), std::string::npos) << line;
    }
}

TEST(CrashDump, RefusesLinkAndMissingFolder) {
    ScratchFolder scratch;
    const std::string victim = scratch.path + "/victim";
    std::ofstream(victim) << "precious";
    const std::string link = scratch.path + "/1.dmp";
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    platform::CrashInfo info;
    EXPECT_FALSE(platform::WriteCrashDump(link.c_str(), info));
    // The refusal must come before the link is opened for writing, or the file behind it would be
    // emptied.
    EXPECT_EQ(ReadFileText(victim), "precious");
    EXPECT_FALSE(platform::WriteCrashDump((scratch.path + "/missing/1.dmp").c_str(), info));
}

TEST(CrashDump, AppendTextCutsToTheBuffer) {
    char buffer[8] = "ab";
    // Eight bytes hold seven characters and the null: after "ab" there is room for "cdefg", and
    // "hijk" is dropped.
    platform::AppendText(buffer, sizeof(buffer), "cdefghijk");
    EXPECT_STREQ(buffer, "abcdefg");
    platform::AppendText(buffer, sizeof(buffer), nullptr);
    EXPECT_STREQ(buffer, "abcdefg");
}

}  // namespace
