// An operator's day at the table, done as an operator does it: the program in
// its window, against a board simulator that moves, with real clicks and
// keys. Each flow starts the program afresh on a new copy of the default
// database with a small G-code file in its program folder, and checks what
// the operator would see (screenshots, the status line the log keeps) and
// what the board was asked to do (the simulator's record).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <cstdio>
#include <string>
#include <vector>

#include "app/main/ProgramSession.h"
#include "app/main/WindowClose.h"
#include "core/Translation.h"
#include "params/CncDb.h"

namespace {

using boardsim::BoardRecord;
using boardsim::BoardSimulator;

// The cut process the operator chose for the day: pierce after 400 ms at
// 3.5 mm, cut at 1.25 mm, lifting to 20 mm between parts. Sensing the plate
// is off, so that the pierce height is a move the record shows.
constexpr float kPierceTimeS = 0.4f;
constexpr float kPierceHeight = 3.5f;
constexpr float kCutHeight = 1.25f;
constexpr float kSafeZ = 20.0f;
// Parameter ids in the database's ConfigParameters.
constexpr int kIdSafeZ = 14;
constexpr int kIdPierceTime = 46;
constexpr int kIdPierceHeight = 48;
constexpr int kIdCuttingHeight = 49;
constexpr int kIdTouchSensorEnabled = 53;
constexpr int kIdHomeAxisOrder = 10021;

constexpr const char* kProgram = "two-squares.nc";

// Where the main screen puts things at 1300 x 768. The command row fills
// y 695..760 in nine buttons, 142.6 apart from x 81: Start, Stop, Manual, Go to
// origin, Set origin, Align, Programs, Reference, Reset.
constexpr int kCommandY = 727;
int CommandX(int index) { return 81 + 1141 * index / 8; }
enum Command { kStart = 0, kStop = 1, kSetOrigin = 4, kPrograms = 6, kReference = 7, kReset = 8 };
// The menu button, top left.
constexpr int kMenuX = 38, kMenuY = 28;
// Its last item, "Exit...", and the leave dialog's OK.
constexpr int kMenuExitX = 89, kMenuExitY = 339;
constexpr int kLeaveOkX = 651, kLeaveOkY = 441;

float F32At(const std::vector<uint8_t>& payload, size_t offset) {
    float v = 0.0f;
    if (payload.size() >= offset + 4) {
        std::memcpy(&v, payload.data() + offset, 4);
    }
    return v;
}
uint32_t U32At(const std::vector<uint8_t>& payload, size_t offset) {
    uint32_t v = 0;
    if (payload.size() >= offset + 4) {
        std::memcpy(&v, payload.data() + offset, 4);
    }
    return v;
}

bool IsMove(const BoardRecord& r) { return r.code == CommandCode::MoveTo || r.code == CommandCode::ArcTo; }
bool IsTorch(const BoardRecord& r, bool on) {
    return r.code == CommandCode::Spindle && r.payload.size() > 9 && (r.payload[9] != 0) == on;
}
bool IsMotion(const BoardRecord& r) {
    return IsMove(r) || r.code == CommandCode::Delay || r.code == CommandCode::ProbeTo ||
           r.code == CommandCode::ProbeToWithFeed || (r.code == CommandCode::Spindle && r.queuedOnBoard);
}

// One cut as the board executed it: from the torch lit to the torch out.
struct Cut {
    float pierceX = 0.0f, pierceY = 0.0f;
    float pierceZ = -1.0f;      // the height the torch was lit at
    uint32_t pierceMs = 0;      // the delay after lighting
    float cutZ = -1.0f;         // the height it then went down to
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;  // the cut's moves
    bool finished = false;      // the torch went out on the board
};

// The cuts in the order the board executed them. Only records that ran to
// their end count: a stop drops what was queued.
[[maybe_unused]] std::vector<Cut> ExecutedCuts(const std::vector<BoardRecord>& all) {
    std::vector<BoardRecord> records;
    for (const BoardRecord& r : all) {
        if (r.queuedOnBoard && r.finishedUs >= 0) {
            records.push_back(r);
        }
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const BoardRecord& a, const BoardRecord& b) { return a.startedUs < b.startedUs; });
    std::vector<Cut> cuts;
    float lastX = 0.0f, lastY = 0.0f, lastZ = -1.0f;
    bool lit = false;
    for (size_t i = 0; i < records.size(); ++i) {
        const BoardRecord& r = records[i];
        if (IsTorch(r, true)) {
            Cut cut;
            cut.pierceX = lastX;
            cut.pierceY = lastY;
            cut.pierceZ = lastZ;
            lit = true;
            cuts.push_back(cut);
            continue;
        }
        if (IsTorch(r, false)) {
            if (lit && !cuts.empty()) {
                cuts.back().finished = true;
            }
            lit = false;
            continue;
        }
        if (lit && r.code == CommandCode::Delay && cuts.back().pierceMs == 0) {
            cuts.back().pierceMs = U32At(r.payload, 4);
            continue;
        }
        if (IsMove(r)) {
            // line, feed, then the end point.
            const float x = F32At(r.payload, 8), y = F32At(r.payload, 12), z = F32At(r.payload, 16);
            lastX = x;
            lastY = y;
            lastZ = z;
            if (lit) {
                Cut& cut = cuts.back();
                if (cut.cutZ < 0.0f) {
                    cut.cutZ = z;  // the drop to the cut height comes first
                } else {
                    cut.minX = std::min(cut.minX, x);
                    cut.maxX = std::max(cut.maxX, x);
                    cut.minY = std::min(cut.minY, y);
                    cut.maxY = std::max(cut.maxY, y);
                }
            }
        }
    }
    return cuts;
}

class OperatorDayTest : public ProgramSession {
protected:
    void SetUp() override {
        ProgramSession::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        {
            CncDb db(database.string());
            const std::pair<int, std::string> values[] = {
                {kIdSafeZ, std::to_string(kSafeZ)},
                {kIdPierceTime, std::to_string(kPierceTimeS)},
                {kIdPierceHeight, std::to_string(kPierceHeight)},
                {kIdCuttingHeight, std::to_string(kCutHeight)},
                {kIdTouchSensorEnabled, "0"},
                // Z first, then X and Y: the reference dialog lists them so.
                {kIdHomeAxisOrder, "2,0,1"},
            };
            for (const auto& [id, value] : values) {
                ASSERT_TRUE(db.WriteConfigParameter(id, value));
            }
        }
        ASSERT_TRUE(PlaceProgram("main/two-squares.nc", kProgram));
        simulator->WithMachine([](boardsim::BoardMachine& m) { m.SetHomingTimeMs(300); });
    }

    // The status line the program showed last, as its log keeps it.
    std::string Status() const {
        const std::string log = Log();
        const std::string mark = "\nStatus: ";
        const size_t at = log.rfind(mark);
        if (at == std::string::npos) {
            return {};
        }
        const size_t begin = at + mark.size();
        return log.substr(begin, log.find('\n', begin) - begin);
    }
    bool StatusBecomes(const char* key, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
        return WaitUntil([&] { return Status() == Translate(key); }, bound);
    }

    // Programs button, the file's row in the load dialog, OK: the program is
    // loaded and drawn over the table.
    void LoadThroughTheDialog() {
        const auto dialogShown = [&] { return ScreenNow("day-load-dialog.png", LoadDialogShown); };
        ASSERT_TRUE(ClickUntil(CommandX(kPrograms), kCommandY, dialogShown)) << "no load dialog" << Evidence("load-dialog");
        const auto rowChosen = [&] {
            return ScreenNow("day-load-row.png", [](const Screenshot& s) {
                return ColourDistance(s.At(kFirstRowX + 300, kFirstRowY), s.At(kFirstRowX + 300, kFirstRowY + 100)) > 20;
            });
        };
        ASSERT_TRUE(ClickUntil(kFirstRowX, kFirstRowY, rowChosen)) << "the row was not chosen" << Evidence("load-row");
        ASSERT_TRUE(ClickUntil(kLoadOkX, kLoadOkY, [&] { return LogHas("GenerateDisplayList"); }))
            << "nothing loaded" << Evidence("load");
        ASSERT_TRUE(ParkPointer());
        ASSERT_TRUE(ScreenShows("day-program-drawn.png", ProgramDrawn))
            << "the program is not drawn over the table" << Evidence("drawn");
    }

    // Reference dialog: every axis ticked, Start, the homing done, OK.
    void ReferenceAllAxes() {
        const int homes = CountOf(Records(), CommandCode::Home);
        const auto dialogShown = [&] { return ScreenNow("day-reference.png", ReferenceDialogShown); };
        ASSERT_TRUE(ClickUntil(CommandX(kReference), kCommandY, dialogShown))
            << "no reference dialog" << Evidence("reference-dialog");
        for (int row = 0; row < 3; ++row) {
            const int y = kAxisTickY + row * kAxisRowHeight;
            const auto ticked = [&] {
                return ScreenNow("day-reference-tick.png", [&](const Screenshot& s) { return Ticked(s, kAxisTickX, y); });
            };
            // A tick box toggles: it is clicked only while it shows no tick.
            for (int tries = 0; tries < 4 && !ticked(); ++tries) {
                ASSERT_TRUE(Click(kAxisTickX, y));
                WaitUntil(ticked, std::chrono::seconds(6));
            }
            ASSERT_TRUE(ticked()) << "axis row " << row << " not ticked" << Evidence("reference-tick");
        }
        ASSERT_TRUE(ClickUntil(kReferenceStartX, kReferenceButtonY,
                               [&] { return CountOf(Records(), CommandCode::Home) > homes; }))
            << "no homing asked of the board" << Evidence("reference-start");
        ASSERT_TRUE(WaitUntil([&] { return Status() == Translate("msgOriginNotSet"); }))
            << "the axes were not referenced: " << Status() << Evidence("reference-done");
        const auto dialogGone = [&] { return ScreenNow("day-referenced.png", [&](const Screenshot& s) { return !ReferenceDialogShown(s); }); };
        ASSERT_TRUE(ClickUntil(kReferenceOkX, kReferenceButtonY, dialogGone))
            << "the reference dialog did not close" << Evidence("reference-ok");
        ASSERT_TRUE(ParkPointer());
    }

    void SetOriginHere() {
        ASSERT_TRUE(ClickUntil(CommandX(kSetOrigin), kCommandY, [&] { return Status() == Translate("statusIdle"); }))
            << "the origin was not taken: " << Status() << Evidence("set-origin");
        const boardsim::BoardSnapshot here = simulator->Snapshot();
        originX = here.position[0];
        originY = here.position[1];
        ASSERT_TRUE(ParkPointer());
    }

    // The usual morning: started, connected, the program loaded, the axes
    // referenced and the origin set where the torch stands.
    void ReadyToCut() {
        std::string why;
        ASSERT_TRUE(Launch(why)) << why;
        ASSERT_TRUE(ParkPointer());
        ASSERT_TRUE(Connect()) << "no connect" << Evidence("connect");
        ASSERT_TRUE(StatusBecomes("msgNotReferenced")) << Status() << Evidence("connected");
        ASSERT_NO_FATAL_FAILURE(LoadThroughTheDialog());
        ASSERT_NO_FATAL_FAILURE(ReferenceAllAxes());
        ASSERT_NO_FATAL_FAILURE(SetOriginHere());
    }

    // Start from the command row, without a stop to resume from.
    void StartCutting() {
        ASSERT_TRUE(ClickUntil(CommandX(kStart), kCommandY, [&] { return Status() == Translate("statusExecuting"); }))
            << "the cut did not start: " << Status() << Evidence("start");
        ASSERT_TRUE(ParkPointer());
    }

    // The board's tool position relative to the origin set.
    float ToolX() { return simulator->Snapshot().position[0] - originX; }
    float ToolY() { return simulator->Snapshot().position[1] - originY; }

    static bool LoadDialogShown(const Screenshot& s) {
        // Its title bar, blue, where the table is black.
        const Pixel title = s.At(650, 104);
        return title.b > title.r + 30 && title.b > 60;
    }
    static bool ReferenceDialogShown(const Screenshot& s) {
        const Pixel title = s.At(650, 279);
        return title.b > title.r + 30 && title.b > 60;
    }
    // The start options, a dark window over the middle of the table with a
    // button row in it.
    static bool StartOptionsShown(const Screenshot& s) {
        const Pixel button = s.At(kFirstOptionX, kFirstOptionY);
        return ColourDistance(button, Pixel{0, 0, 0}) > 60 && ColourDistance(button, s.At(650, 100)) > 60;
    }
    static bool ProgramDrawn(const Screenshot& s) {
        // The parts are filled blue-grey over the black table.
        return s.Count(300, 150, 930, 630, [](const Pixel& p) { return p.b > p.r + 30 && p.b > 60; }) > 2000;
    }
    // A part still to cut has a white outline; its left edge crosses y 380.
    static bool Outlined(const Screenshot& s, int edgeX) {
        return s.Count(edgeX - 4, 375, edgeX + 5, 385,
                       [](const Pixel& p) { return p.r > 200 && p.g > 200 && p.b > 200; }) >= 5;
    }
    // A message over the table: its yellow warning sign.
    static bool MessageShown(const Screenshot& s) {
        return s.Count(290, 345, 470, 400, [](const Pixel& p) { return p.r > 200 && p.g > 180 && p.b < 80; }) > 100;
    }
    // A tick box's mark: orange pixels inside the box.
    static bool Ticked(const Screenshot& s, int x, int y) {
        return s.Count(x - 10, y - 10, x + 10, y + 10,
                       [](const Pixel& p) { return p.r > 180 && p.b < 100 && p.r > p.g + 50; }) > 5;
    }

    static constexpr int kFirstRowX = 412, kFirstRowY = 256;
    static constexpr int kLoadOkX = 811, kLoadOkY = 651;
    static constexpr int kAxisTickX = 518, kAxisTickY = 318, kAxisRowHeight = 36;
    // With the homing done, OK alone stands where Cancel stood.
    static constexpr int kReferenceStartX = 651, kReferenceOkX = 755, kReferenceButtonY = 476;

    // The start options: 480 x 400 in the middle, a caption, then 64 high buttons.
    static constexpr int kFirstOptionX = 627, kFirstOptionY = 282;
    // A message box is as wide as its text: OK moves with it.
    static constexpr int kMessageOkX = 851, kLinkMessageOkX = 951, kMessageOkY = 377;
    // The two squares' left edges, where the view frames the program.
    static constexpr int kLeftSquareEdgeX = 470, kRightSquareEdgeX = 731;

    float originX = 0.0f, originY = 0.0f;
};

// Flow 1 (the rest of it is ProgramWindowTest's): the program opens its
// window, shows no link, connects and shows the connected machine's line,
// then leaves by its menu and the leave dialog, logging its end.
TEST_F(OperatorDayTest, StartsConnectsAndLeavesFromTheMenu) {
    std::string why;
    ASSERT_TRUE(Launch(why)) << why;
    ASSERT_TRUE(ParkPointer());
    ASSERT_TRUE(StatusBecomes("statusDisconected")) << Status() << Evidence("disconnected");
    ASSERT_TRUE(Connect()) << "no connect" << Evidence("connect");
    // Connected with nothing referenced, the line asks for a reference.
    ASSERT_TRUE(StatusBecomes("msgNotReferenced")) << Status() << Evidence("not-referenced");

    const auto leaveDialogShown = [&] {
        return ScreenNow("day-leave.png",
                         [](const Screenshot& s) { return ColourDistance(s.At(650, 385), s.At(650, 250)) > 30; });
    };
    ASSERT_TRUE(ClickUntil(kMenuX, kMenuY, [&] {
        return ScreenNow("day-menu.png", [](const Screenshot& s) { return ColourDistance(s.At(150, 339), s.At(650, 250)) > 30; });
    })) << "no menu" << Evidence("menu");
    ASSERT_TRUE(ClickUntil(kMenuExitX, kMenuExitY, leaveDialogShown)) << "no leave dialog" << Evidence("menu-exit");
    std::optional<int> status;
    ASSERT_TRUE(ClickUntil(kLeaveOkX, kLeaveOkY, [&] { return (status = Exited()).has_value(); }))
        << "OK did not end the program" << Evidence("leave-ok");
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(LogHas("\nZuRirovo terminated.")) << Log();
}

// Flow 2: a G-code program from the program folder, opened through the load
// dialog, drawn, the axes referenced, the origin set and the program cut to
// its end: the board cut both squares, in the file's order, each lit at the
// pierce height, held the pierce time and lowered to the cut height.
TEST_F(OperatorDayTest, CutsAProgramFromTheProgramFolderToItsEnd) {
    ASSERT_NO_FATAL_FAILURE(ReadyToCut());
    // Five times the board's speed: the record, not the clock, is checked.
    simulator->SetTimeScale(5.0);
    // Both squares wait to be cut: outlined white.
    ASSERT_TRUE(ScreenShows("day-ready.png", [](const Screenshot& s) {
        return Outlined(s, kLeftSquareEdgeX) && Outlined(s, kRightSquareEdgeX);
    })) << Evidence("ready");
    ASSERT_NO_FATAL_FAILURE(StartCutting());
    ASSERT_TRUE(StatusBecomes("statusIdle", std::chrono::seconds(60)))
        << "the cut did not end: " << Status() << Evidence("cut-end");
    // Both cut: drawn still, no longer outlined.
    ASSERT_TRUE(ScreenShows("day-cut.png", [](const Screenshot& s) {
        return ProgramDrawn(s) && !Outlined(s, kLeftSquareEdgeX) && !Outlined(s, kRightSquareEdgeX);
    })) << "the view does not show both squares cut" << Evidence("cut-drawn");

    const std::vector<Cut> cuts = ExecutedCuts(Records());
    ASSERT_EQ(cuts.size(), 2u) << Evidence("cuts");
    for (const Cut& cut : cuts) {
        EXPECT_TRUE(cut.finished);
        EXPECT_NEAR(cut.pierceZ, kPierceHeight, 0.01f);
        EXPECT_EQ(cut.pierceMs, static_cast<uint32_t>(kPierceTimeS * 1000.0f + 0.5f));
        EXPECT_NEAR(cut.cutZ, kCutHeight, 0.01f);
        // Each square is 20 mm wide, give or take the kerf.
        EXPECT_NEAR(cut.maxX - cut.minX, 20.0f, 3.0f);
        EXPECT_NEAR(cut.maxY - cut.minY, 20.0f, 3.0f);
    }
    // The left square first, the right one 40 mm further on.
    EXPECT_NEAR(cuts[1].minX - cuts[0].minX, 40.0f, 1.0f);
    EXPECT_NEAR(cuts[0].minX - originX, 10.0f, 3.0f);
    EXPECT_NEAR(cuts[0].minY - originY, 5.0f, 3.0f);
    // Nothing left on the board, the torch out and up.
    const boardsim::BoardSnapshot end = simulator->Snapshot();
    EXPECT_TRUE(end.idle);
    EXPECT_FALSE(end.torchOn);
    EXPECT_EQ(end.queued, 0u);
    EXPECT_NEAR(end.position[2], kSafeZ, 0.01f);
}

// Flow 5, first part: Stop part-way through the second square, then Start
// and "Last stop position": the torch is lit again where it stopped and the
// program is cut to its end, without cutting the first square again.
TEST_F(OperatorDayTest, StopsPartWayAndResumesFromTheLastStop) {
    ASSERT_NO_FATAL_FAILURE(ReadyToCut());
    ASSERT_NO_FATAL_FAILURE(StartCutting());
    ASSERT_TRUE(WaitUntil([&] {
        const boardsim::BoardSnapshot s = simulator->Snapshot();
        return s.torchOn && s.position[0] - originX > 52.0f && s.position[1] - originY > 10.0f;
    }, std::chrono::seconds(60))) << "the torch never reached the second square" << Evidence("second-square");
    ASSERT_TRUE(ClickUntil(CommandX(kStop), kCommandY, [&] { return Status() != Translate("statusExecuting"); }))
        << "Stop did not stop" << Evidence("stop");
    ASSERT_TRUE(ParkPointer());
    ASSERT_TRUE(WaitUntil([&] { return simulator->Snapshot().idle; })) << Evidence("stopped-board");
    const boardsim::BoardSnapshot stopped = simulator->Snapshot();
    EXPECT_FALSE(stopped.torchOn);
    ASSERT_TRUE(ScreenShows("day-stopped.png", ProgramDrawn)) << Evidence("stopped");

    // Start now offers where to start from; the first choice is the last stop.
    ASSERT_TRUE(ClickUntil(CommandX(kStart), kCommandY,
                           [&] { return ScreenNow("day-start-options.png", StartOptionsShown); }))
        << "no start options after a stop" << Evidence("start-options");
    ASSERT_TRUE(ClickUntil(kFirstOptionX, kFirstOptionY, [&] { return Status() == Translate("statusExecuting"); }))
        << "the cut was not resumed" << Evidence("resume");
    ASSERT_TRUE(ParkPointer());
    ASSERT_TRUE(StatusBecomes("statusIdle", std::chrono::seconds(60)))
        << "the resumed cut did not end: " << Status() << Evidence("resume-end");
    ASSERT_TRUE(WaitUntil([&] { return simulator->Snapshot().idle; }));
    ASSERT_TRUE(ScreenShows("day-resumed.png", ProgramDrawn)) << Evidence("resumed");

    const std::vector<Cut> cuts = ExecutedCuts(Records());
    ASSERT_EQ(cuts.size(), 3u) << "the first square, the stopped second, its resumption" << Evidence("resume-cuts");
    EXPECT_TRUE(cuts[0].finished);
    EXPECT_FALSE(cuts[1].finished);
    EXPECT_TRUE(cuts[2].finished);
    // Lit again at the stop, at the pierce height, after the pierce time.
    EXPECT_NEAR(cuts[2].pierceX, stopped.position[0], 1.0f);
    EXPECT_NEAR(cuts[2].pierceY, stopped.position[1], 1.0f);
    EXPECT_NEAR(cuts[2].pierceZ, kPierceHeight, 0.01f);
    EXPECT_EQ(cuts[2].pierceMs, static_cast<uint32_t>(kPierceTimeS * 1000.0f + 0.5f));
    EXPECT_GT(cuts[2].minX - cuts[0].minX, 35.0f) << "the resumption went back to the first square";
    const boardsim::BoardSnapshot end = simulator->Snapshot();
    EXPECT_FALSE(end.torchOn);
    EXPECT_EQ(end.queued, 0u);
    EXPECT_NEAR(end.position[2], kSafeZ, 0.01f);
}

// Flow 5, second part: the board loses the arc while the first square is
// cut and stops with its fault; the operator reads the message, then Start and
// "Position of arc loss" light the torch again where the arc went out, and
// the program is cut to its end.
TEST_F(OperatorDayTest, ResumesFromWhereTheArcWasLost) {
    ASSERT_NO_FATAL_FAILURE(ReadyToCut());
    ASSERT_NO_FATAL_FAILURE(StartCutting());
    ASSERT_TRUE(WaitUntil([&] {
        const boardsim::BoardSnapshot s = simulator->Snapshot();
        return s.torchOn && s.position[1] - originY > 12.0f && s.position[0] - originX < 20.0f;
    }, std::chrono::seconds(60))) << "the torch never cut the first square" << Evidence("first-square");
    constexpr uint32_t kArcLostFault = 5;
    simulator->WithMachine([](boardsim::BoardMachine& m) { m.InjectStopFault(kArcLostFault, 0); });
    const boardsim::BoardSnapshot lost = simulator->Snapshot();
    // The operator is told, in a message over the table.
    ASSERT_TRUE(WaitUntil([&] { return OutputHas(std::string("SetErrortMessage ") + Translate("ecArcLostFault")); }))
        << "the arc loss is not reported: " << Status() << Evidence("arc-lost");
    ASSERT_TRUE(ScreenShows("day-arc-lost.png", MessageShown)) << "no message" << Evidence("arc-lost-screen");
    ASSERT_TRUE(ClickUntil(kMessageOkX, kMessageOkY,
                           [&] { return ScreenNow("day-arc-lost-read.png", [](const Screenshot& s) { return !MessageShown(s); }); }))
        << "the message stays" << Evidence("arc-lost-ok");
    ASSERT_TRUE(ClickUntil(CommandX(kStart), kCommandY,
                           [&] { return ScreenNow("day-arc-options.png", StartOptionsShown); }))
        << "no start options after the arc loss" << Evidence("arc-options");
    ASSERT_TRUE(ClickUntil(kFirstOptionX, kFirstOptionY, [&] { return Status() == Translate("statusExecuting"); }))
        << "the cut was not resumed" << Evidence("arc-resume");
    ASSERT_TRUE(ParkPointer());
    ASSERT_TRUE(StatusBecomes("statusIdle", std::chrono::seconds(60)))
        << "the resumed cut did not end: " << Status() << Evidence("arc-resume-end");
    ASSERT_TRUE(WaitUntil([&] { return simulator->Snapshot().idle; }));

    const std::vector<Cut> cuts = ExecutedCuts(Records());
    ASSERT_EQ(cuts.size(), 3u) << "the first square lost, resumed, then the second" << Evidence("arc-cuts");
    EXPECT_FALSE(cuts[0].finished);
    EXPECT_TRUE(cuts[1].finished);
    EXPECT_TRUE(cuts[2].finished);
    EXPECT_NEAR(cuts[1].pierceX, lost.position[0], 1.0f);
    EXPECT_NEAR(cuts[1].pierceY, lost.position[1], 1.0f);
    EXPECT_NEAR(cuts[1].pierceZ, kPierceHeight, 0.01f);
    EXPECT_NEAR(cuts[2].minX - cuts[1].minX, 40.0f, 1.0f);
    EXPECT_FALSE(simulator->Snapshot().torchOn);
}

// Flow 5, third part: the link to the board is lost while a program is cut
// (the board gone, as with a pulled cable): the screen shows the machine
// disconnected, and when a board answers again and the operator connects,
// nothing of the interrupted program is sent to it.
TEST_F(OperatorDayTest, ALostLinkShowsDisconnectedAndQueuesNoMotion) {
    ASSERT_NO_FATAL_FAILURE(ReadyToCut());
    ASSERT_NO_FATAL_FAILURE(StartCutting());
    ASSERT_TRUE(WaitUntil([&] { return simulator->Snapshot().torchOn; }, std::chrono::seconds(60)))
        << "the torch was never lit" << Evidence("link-cutting");
    BoardSimulator::Options options = simulator->GetOptions();
    simulator.reset();
    ASSERT_TRUE(StatusBecomes("statusDisconected")) << "no link, yet: " << Status() << Evidence("link-lost");
    // The operator is told, in a message over the table, and closes it.
    ASSERT_TRUE(ScreenShows("day-link-lost.png", MessageShown)) << Evidence("link-lost-screen");
    ASSERT_TRUE(ClickUntil(kLinkMessageOkX, kMessageOkY,
                           [&] { return ScreenNow("day-link-read.png", [](const Screenshot& s) { return !MessageShown(s); }); }))
        << "the message stays" << Evidence("link-lost-ok");
    ASSERT_TRUE(ParkPointer());

    simulator = std::make_unique<BoardSimulator>(options);
    ASSERT_EQ(simulator->Start(), 0);
    ASSERT_TRUE(Connect()) << "no connect to the board back" << Evidence("link-back");
    ASSERT_TRUE(WaitUntil([&] { return Status() != Translate("statusDisconected") && !Status().empty(); }))
        << Evidence("link-back-status");
    for (const BoardRecord& r : Records()) {
        EXPECT_FALSE(IsMotion(r)) << "command " << static_cast<int>(r.code) << " line " << r.line
                                  << " sent after the link came back";
    }
    EXPECT_FALSE(simulator->Snapshot().torchOn);
}

}  // namespace
