// Leaving while the settings cannot be saved: the save runs while the window
// still shows, and its failure (here another program holding the database's
// write lock) is shown with the choice to retry or to leave without saving,
// instead of the program ending with the failure unseen.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include "app/main/ProgramSession.h"
#include "app/main/WindowClose.h"

namespace {

// The save-failed dialog, 640 x 300 in the middle of the window, its two
// buttons under the reason.
constexpr int kRetryX = 463, kLeaveX = 723, kButtonY = 426;

class LeaveSaveTest : public ProgramSession {
protected:
    void TearDown() override {
        ReleaseLock();
        ProgramSession::TearDown();
    }

    // Another program opens the database and holds its write lock until
    // ReleaseLock.
    void HoldLock() {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(release), 0);
        holder = fork();
        ASSERT_GE(holder, 0);
        if (holder == 0) {
            SQLite::Database other(database.string(), SQLite::OPEN_READWRITE);
            other.exec("BEGIN EXCLUSIVE");
            (void)!write(ready[1], "x", 1);
            char c = 0;
            (void)!read(release[0], &c, 1);
            other.exec("COMMIT");
            _exit(0);
        }
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        close(ready[1]);
    }
    void ReleaseLock() {
        if (holder <= 0) {
            return;
        }
        (void)!write(release[1], "x", 1);
        waitpid(holder, nullptr, 0);
        holder = 0;
        close(release[0]);
        close(release[1]);
    }

    // SQLite's change counter in the file's header: it moves with every
    // committed write.
    uint32_t ChangeCounter() const {
        std::ifstream in(database, std::ios::binary);
        unsigned char bytes[4] = {};
        in.seekg(24);
        in.read(reinterpret_cast<char*>(bytes), 4);
        return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
    }

    // The dialog, wider than the leave dialog, over the table left of it.
    static bool SaveFailedShown(const Screenshot& s) {
        return ColourDistance(s.At(400, 300), s.At(650, 150)) > 30;
    }

    // Started, the database locked by another program, the window's close
    // box, OK in the leave dialog: the save waits out the lock and fails, and
    // the program stays with the failure shown.
    void LeaveWhileLocked(uint32_t& counterBefore) {
        std::string why;
        ASSERT_TRUE(Launch(why)) << why;
        ASSERT_TRUE(ParkPointer());
        // Started: the settings were read and the status line shows.
        ASSERT_TRUE(StatusBecomes("statusDisconected")) << Status() << Evidence("started");
        counterBefore = ChangeCounter();
        ASSERT_NO_FATAL_FAILURE(HoldLock());
        ASSERT_TRUE(RequestWindowClose(window));
        const auto leaveDialogShown = [&] {
            return ScreenNow("leave-save-dialog.png",
                             [](const Screenshot& s) { return ColourDistance(s.At(650, 385), s.At(650, 250)) > 30; });
        };
        ASSERT_TRUE(WaitUntil(leaveDialogShown)) << "no leave dialog" << Evidence("leave");
        ASSERT_TRUE(ClickUntil(kLeaveOkX, kLeaveOkY, [&] { return WaitForLog("Saving the configuration failed", std::chrono::seconds(1)); }))
            << Evidence("leave-ok");
        ASSERT_TRUE(ScreenShows("leave-save-failed.png", SaveFailedShown)) << Evidence("save-failed");
        EXPECT_FALSE(Exited().has_value()) << "the program ended with its settings unsaved";
        EXPECT_EQ(ChangeCounter(), counterBefore);
    }

    static constexpr int kLeaveOkX = 651, kLeaveOkY = 441;
    pid_t holder = 0;
    int release[2] = {-1, -1};
};

TEST_F(LeaveSaveTest, AFailedSaveIsShownAndRetriedOnceTheLockIsGone) {
    uint32_t before = 0;
    ASSERT_NO_FATAL_FAILURE(LeaveWhileLocked(before));
    ReleaseLock();
    std::optional<int> status;
    ASSERT_TRUE(ClickUntil(kRetryX, kButtonY, [&] { return (status = Exited()).has_value(); }))
        << "Retry did not save and end the program" << Evidence("retry");
    EXPECT_EQ(*status, 0);
    EXPECT_NE(ChangeCounter(), before) << "nothing was saved";
    EXPECT_TRUE(LogHas("\nZuRirovo terminated.")) << Log();
}

TEST_F(LeaveSaveTest, TheOperatorMayLeaveWithoutSaving) {
    uint32_t before = 0;
    ASSERT_NO_FATAL_FAILURE(LeaveWhileLocked(before));
    std::optional<int> status;
    ASSERT_TRUE(ClickUntil(kLeaveX, kButtonY, [&] { return (status = Exited()).has_value(); }))
        << "the program did not end" << Evidence("leave-without-saving");
    EXPECT_EQ(*status, 0);
    ReleaseLock();
    EXPECT_EQ(ChangeCounter(), before);
}

}  // namespace
