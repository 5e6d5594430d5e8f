/*
 * Checks that a servo request is repeated until the board reports the wanted state or the retries
 * run out, and that the help file's path is built from the program's own absolute path.
 */
#include "app/view/rirovo/ServoSwitch.h"

#include <gtest/gtest.h>

#include "app/view/rirovo/HelpDocument.h"

namespace {

TEST(ServoSwitch, ResendsEvery200MsUntilTheBoardFollows) {
    ServoSwitch servo;
    servo.Requested(false, 1000);
    EXPECT_FALSE(servo.ResendDue(true, 1100));
    EXPECT_TRUE(servo.ResendDue(true, 1200));
    EXPECT_FALSE(servo.RequestedState());
    EXPECT_FALSE(servo.ResendDue(true, 1300));
    EXPECT_TRUE(servo.ResendDue(true, 1400));
    // Another 200 ms have passed, but the board now reports the requested state, which ends the
    // request instead of resending it.
    EXPECT_FALSE(servo.ResendDue(false, 1600));
    EXPECT_FALSE(servo.Pending());
}

TEST(ServoSwitch, GivesUpOnABoardThatNeverFollows) {
    ServoSwitch servo;
    servo.Requested(true, 0);
    int resends = 0;
    for (uint64_t t = 0; t < 60'000; t += 16)
        resends += servo.ResendDue(false, t) ? 1 : 0;
    EXPECT_EQ(resends, ServoSwitch::kMaxRetries);
    EXPECT_FALSE(servo.Pending());
}

TEST(HelpDocument, LiesBesideTheProgramNeverInTheCurrentFolder) {
    EXPECT_EQ(HelpDocumentPath("/opt/zu/bin/zu_vavere"), "/opt/zu/bin/Za-RerezuVuvi.zoz");
    EXPECT_EQ(HelpDocumentPath("/zu"), "/Za-RerezuVuvi.zoz");
    EXPECT_EQ(HelpDocumentPath("zu_vavere"), "");
    // A relative path names a folder too, but one that depends on the current folder.
    EXPECT_EQ(HelpDocumentPath("bin/zu_vavere"), "");
    EXPECT_EQ(HelpDocumentPath(""), "");
}

}  // namespace
