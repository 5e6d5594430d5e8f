/*
 * Drives the real program through its screen, from launch to a finished cut, and reads back from
 * the simulated board what was cut. SetUp writes the cut process to the database before the
 * program is launched. Each step then clicks a fixed screen position until a screenshot, the log,
 * the status line or the board shows the effect, and records a fatal failure if it does not. The
 * steps build on each other: connect, load, reference, set the origin, start. ExecutedCuts turns
 * the board's record into cuts and PiercePoints reads the program text, and CutAsLoaded compares
 * the two through originX and originY.
 */
#include "app/main/CuttingSession.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>

#include "core/Translation.h"
#include "params/CncDb.h"

using boardsim::BoardRecord;

namespace {

// Parameter ids in the database's ConfigParameters.
constexpr int kIdSafeZ = 14;
constexpr int kIdPierceTime = 46;
constexpr int kIdPierceHeight = 48;
constexpr int kIdCuttingHeight = 49;
constexpr int kIdTouchSensorEnabled = 53;
constexpr int kIdHomeAxisOrder = 10021;

// Copied byte by byte because a payload offset need not be aligned for a float. A payload that
// ends before offset + 4 gives 0, so a short command reads as zero and is never read past its end.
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
// Byte 9 holds the torch state. A Spindle command of nine bytes or fewer is neither on nor off: it
// gives false for both values of on.
bool IsTorch(const BoardRecord& r, bool on) {
    return r.code == CommandCode::Spindle && r.payload.size() > 9 && (r.payload[9] != 0) == on;
}

}  // namespace

// A Spindle command counts only when it was queued with the moves; one the board took outside the
// queue is no motion.
bool IsMotion(const BoardRecord& r) {
    return IsMove(r) || r.code == CommandCode::Delay || r.code == CommandCode::ProbeTo ||
           r.code == CommandCode::ProbeToWithFeed || (r.code == CommandCode::Spindle && r.queuedOnBoard);
}

std::vector<Cut> ExecutedCuts(const std::vector<BoardRecord>& all) {
    std::vector<BoardRecord> records;
    for (const BoardRecord& r : all) {
        // A negative finishedUs marks a command that did not run to its end. Commands outside the
        // queue are dropped as well, so a torch put off directly closes no cut.
        if (r.queuedOnBoard && r.finishedUs >= 0) {
            records.push_back(r);
        }
    }
    // Sorted by when the board began each command, not by when it arrived. The sort is stable so
    // that commands begun in the same microsecond, such as the torch and its delay, keep their
    // recorded order.
    std::stable_sort(records.begin(), records.end(),
                     [](const BoardRecord& a, const BoardRecord& b) { return a.startedUs < b.startedUs; });
    std::vector<Cut> cuts;
    // Z starts at -1, so a torch lit before any move gives a pierce height that no real height
    // matches.
    float lastX = 0.0f, lastY = 0.0f, lastZ = -1.0f;
    bool lit = false;
    for (const BoardRecord& r : records) {
        // The pierce point is where the last move ended, since the torch command carries no
        // position. Lighting again without putting out opens a new cut and leaves the one before
        // it unfinished.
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
        // The first delay after lighting is the pierce time; once pierceMs is set, later delays in
        // the same cut are passed over. lit implies that cuts is not empty, so back() is valid
        // here.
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
            // Moves with the torch out only carry the position forward to the next pierce.
            if (lit) {
                Cut& cut = cuts.back();
                // A negative cutZ means the drop has not been seen yet. With moves to Z 1.25 at
                // the pierce point, then to X 90, the first sets cutZ to 1.25 and leaves the
                // bounds alone; the second widens maxX to 90. Only end points are counted, so the
                // bulge of an arc does not widen the bounds.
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

// X and Y carry over from line to line: after "X10 Y5" and then "X20", an M3 is placed at 20, 5.
// An M3 before any coordinate is placed at 0, 0.
std::vector<PiercePoint> PiercePoints(const std::string& program) {
    std::vector<PiercePoint> points;
    PiercePoint at;
    std::istringstream lines(program);
    for (std::string line; std::getline(lines, line);) {
        // getline leaves the carriage return of a CRLF file on the line, and "M3\r" would not
        // match below.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos || line[first] == '(') {
            continue;
        }
        const size_t last = line.find_last_not_of(' ');
        const std::string code = line.substr(first, last + 1 - first);
        // The whole trimmed line must match. "M3 S100" adds no point.
        if (code == "M3" || code == "M03") {
            points.push_back(at);
            continue;
        }
        // "X 12.500" or "X12.5": the letter, then the number after any spaces.
        const auto value = [&](char letter, float& into) {
            // strtof skips spaces and stops at the first character that is no number, so "X 12.500
            // Y3" gives 12.5 and then 3. A letter not on the line leaves the old value.
            const size_t p = line.find(letter);
            if (p != std::string::npos) {
                into = std::strtof(line.c_str() + p + 1, nullptr);
            }
        };
        value('X', at.x);
        value('Y', at.y);
    }
    return points;
}

void CuttingSession::SetUp() {
    ProgramSession::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be asked for
    // here before the database is touched.
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    {
        // The block closes this handle on the database before SetUp ends, and so before Connected
        // launches the program.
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
        // The cut's own values are kept with the cut settings too; stored
        // there, the start is no first start that takes a chart row instead.
        const std::pair<const char*, std::string> cutSettings[] = {
            {"SafeZ", std::to_string(kSafeZ)},
            {"PierceTime", std::to_string(kPierceTimeS)},
            {"PierceHeight", std::to_string(kPierceHeight)},
            {"CuttingHeight", std::to_string(kCutHeight)},
            {"TouchSensorEnabled", "0"},
        };
        for (const auto& [key, value] : cutSettings) {
            ASSERT_TRUE(db.SetSetting(key, value));
        }
    }
    simulator->WithMachine([](boardsim::BoardMachine& m) { m.SetHomingTimeMs(300); });
}

void CuttingSession::Connected() {
    std::string why;
    ASSERT_TRUE(Launch(why)) << why;
    ASSERT_TRUE(ParkPointer());
    ASSERT_TRUE(Connect()) << "no connect" << Evidence("connect");
    ASSERT_TRUE(StatusBecomes("msgNotReferenced")) << Status() << Evidence("connected");
}

void CuttingSession::ChooseTheFirstProgram() {
    const auto dialogShown = [&] { return ScreenNow("day-load-dialog.png", LoadDialogShown); };
    ASSERT_TRUE(ClickUntil(CommandX(kPrograms), kCommandY, dialogShown)) << "no load dialog" << Evidence("load-dialog");
    // A chosen row is told by its colour: the pixel at 712, 256 must differ from the one 100
    // pixels lower by more than 20.
    const auto rowChosen = [&] {
        return ScreenNow("day-load-row.png", [](const Screenshot& s) {
            return ColourDistance(s.At(kFirstRowX + 300, kFirstRowY), s.At(kFirstRowX + 300, kFirstRowY + 100)) > 20;
        });
    };
    ASSERT_TRUE(ClickUntil(kFirstRowX, kFirstRowY, rowChosen)) << "the row was not chosen" << Evidence("load-row");
}

void CuttingSession::LoadThroughTheDialog() {
    ASSERT_NO_FATAL_FAILURE(ChooseTheFirstProgram());
    ASSERT_TRUE(ClickUntil(kLoadOkX, kLoadOkY, [&] { return LogHas("GenerateDisplayList"); }))
        << "nothing loaded" << Evidence("load");
    ASSERT_TRUE(ParkPointer());
    ASSERT_TRUE(ScreenShows("day-program-drawn.png", ProgramDrawn))
        << "the program is not drawn over the table" << Evidence("drawn");
}

void CuttingSession::ReferenceAllAxes() {
    // Counted before the dialog opens, so that homings from an earlier reference are not taken for
    // this one.
    const int homes = CountOf(Records(), CommandCode::Home);
    const auto dialogShown = [&] { return ScreenNow("day-reference.png", ReferenceDialogShown); };
    ASSERT_TRUE(ClickUntil(CommandX(kReference), kCommandY, dialogShown))
        << "no reference dialog" << Evidence("reference-dialog");
    ASSERT_TRUE(ScreenShows("day-reference.png", ReferenceDialogShown)) << Evidence("reference-dialog");
    // The three rows are looked at y 318, 354 and 390.
    for (int row = 0; row < 3; ++row) {
        const int y = kAxisTickY + row * kAxisRowHeight;
        const auto ticked = [&] {
            return ScreenNow("day-reference-tick.png", [&](const Screenshot& s) { return Ticked(s, kAxisTickX, y); });
        };
        // A tick box toggles: it is clicked only while it shows no tick. Each
        // look is a screenshot, slow on a loaded machine: none is taken twice.
        bool isTicked = ticked();
        for (int tries = 0; tries < 4 && !isTicked; ++tries) {
            ASSERT_TRUE(Click(kAxisTickX, y));
            isTicked = WaitUntil(ticked, std::chrono::seconds(6));
        }
        ASSERT_TRUE(isTicked) << "axis row " << row << " not ticked" << Evidence("reference-tick");
    }
    // Read before Start is clicked: homing is quick here, and a count read afterwards could
    // already include this run, leaving the wait below with nothing to see.
    const uint32_t homingRuns = simulator->Snapshot().homeMultipleDoneCount;
    ASSERT_TRUE(ClickUntil(kReferenceStartX, kReferenceButtonY,
                           [&] { return CountOf(Records(), CommandCode::Home) > homes; }))
        << "no homing asked of the board" << Evidence("reference-start");
    // The board counts a run of homings done once its last axis is; the
    // dialog then marks every row referenced and OK takes Cancel's place.
    // The status line leaves its warning as soon as Z is done: a click then
    // would hit Cancel, which stops the homing of the other axes.
    ASSERT_TRUE(WaitUntil([&] { return simulator->Snapshot().homeMultipleDoneCount > homingRuns; }))
        << "the board did not home every axis" << Evidence("reference-homing");
    ASSERT_TRUE(ScreenShows("day-reference-done.png", EveryAxisReferenced))
        << "the dialog does not show every axis referenced" << Evidence("reference-done");
    // Then the line asks for the origin, or with no program loaded shows idle.
    ASSERT_TRUE(WaitUntil([&] {
        // Read once, so that both comparisons judge the same text even if the line changes
        // meanwhile.
        const std::string now = Status();
        return now != Translate("msgNotReferenced") && now != Translate("statusReferencing");
    })) << "the axes were not referenced: " << Status() << Evidence("reference-status");
    const auto dialogGone = [&] {
        return ScreenNow("day-referenced.png", [&](const Screenshot& s) { return !ReferenceDialogShown(s); });
    };
    ASSERT_TRUE(ClickUntil(kReferenceOkX, kReferenceButtonY, dialogGone))
        << "the reference dialog did not close" << Evidence("reference-ok");
    ASSERT_TRUE(ParkPointer());
}

void CuttingSession::SetOriginHere() {
    ASSERT_TRUE(ClickUntil(CommandX(kSetOrigin), kCommandY, [&] { return Status() == Translate("statusIdle"); }))
        << "the origin was not taken: " << Status() << Evidence("set-origin");
    // Read only after the program has taken the origin, with the machine standing still. ToolX,
    // ToolY and CutAsLoaded subtract these values from board positions.
    const boardsim::BoardSnapshot here = simulator->Snapshot();
    originX = here.position[0];
    originY = here.position[1];
    ASSERT_TRUE(ParkPointer());
}

// Each step is wrapped because a fatal failure inside a helper ends only that helper; without it
// the next step would click on a screen that is not there.
void CuttingSession::ReadyToCut() {
    ASSERT_NO_FATAL_FAILURE(Connected());
    ASSERT_NO_FATAL_FAILURE(LoadThroughTheDialog());
    ASSERT_NO_FATAL_FAILURE(ReferenceAllAxes());
    ASSERT_NO_FATAL_FAILURE(SetOriginHere());
}

void CuttingSession::StartCutting() {
    // A run taken counts even when it is over before the next look: a second
    // click would cut the program twice.
    const size_t before = Log().size();
    ASSERT_TRUE(ClickUntil(CommandX(kStart), kCommandY, [&] { return StatusShownSince(before, "statusExecuting"); }))
        << "the cut did not start: " << Status() << Evidence("start");
    ASSERT_TRUE(ParkPointer());
}

// The line shows idle before a start too, so waiting for idle means something only once
// StartCutting has seen the run begin. The board is asked separately, as its own state is what the
// callers check next.
void CuttingSession::CutToTheEnd(std::chrono::milliseconds bound) {
    ASSERT_NO_FATAL_FAILURE(StartCutting());
    ASSERT_TRUE(StatusBecomes("statusIdle", bound)) << "the cut did not end: " << Status() << Evidence("cut-end");
    ASSERT_TRUE(WaitUntil([&] { return simulator->Snapshot().idle; })) << Evidence("cut-end-board");
}

std::vector<Cut> CuttingSession::CutAsLoaded(const std::string& programText) {
    const std::vector<PiercePoint> pierces = PiercePoints(programText);
    EXPECT_FALSE(pierces.empty()) << "the program lights no torch\n" << programText;
    // The ASSERT macros return without a value, which a function returning a vector does not
    // allow; the lambda gives them a void function to leave. HasFatalFailure then carries the
    // result out.
    [&] {
        ASSERT_NO_FATAL_FAILURE(ReferenceAllAxes());
        // Away from the table's corner, as an operator would: leads and parts
        // centred on their zero reach left of and below it, and a start that
        // would take them off the table is refused.
        ASSERT_TRUE(HoldKeyUntil("Right", [&] { return simulator->Snapshot().position[0] > 80.0f; }))
            << Evidence("jog-right");
        ASSERT_TRUE(HoldKeyUntil("Up", [&] { return simulator->Snapshot().position[1] > 80.0f; }))
            << Evidence("jog-up");
        ASSERT_NO_FATAL_FAILURE(SetOriginHere());
        ASSERT_NO_FATAL_FAILURE(CutToTheEnd());
    }();
    if (HasFatalFailure()) {
        return {};
    }
    const std::vector<Cut> cuts = ExecutedCuts(Records());
    EXPECT_EQ(cuts.size(), pierces.size()) << "one cut for each pierce of the program" << Evidence("cut-as-loaded");
    // Bounded by both sizes because a differing count is no fatal failure: the cuts that do pair
    // up are still compared.
    for (size_t i = 0; i < cuts.size() && i < pierces.size(); ++i) {
        const Cut& cut = cuts[i];
        EXPECT_TRUE(cut.finished) << "cut " << i;
        // The board records its own coordinates, the file counts from the origin. With originX at
        // 80.5, a pierce at X 10 in the file is expected at 90.5 on the board. Heights are
        // compared without an offset.
        EXPECT_NEAR(cut.pierceX - originX, pierces[i].x, 0.05f) << "cut " << i << " lit elsewhere";
        EXPECT_NEAR(cut.pierceY - originY, pierces[i].y, 0.05f) << "cut " << i << " lit elsewhere";
        EXPECT_NEAR(cut.pierceZ, kPierceHeight, 0.01f) << "cut " << i;
        EXPECT_EQ(cut.pierceMs, kPierceMs) << "cut " << i;
        EXPECT_NEAR(cut.cutZ, kCutHeight, 0.01f) << "cut " << i;
    }
    ExpectBoardAtRest();
    return cuts;
}

void CuttingSession::ExpectBoardAtRest() {
    const boardsim::BoardSnapshot end = simulator->Snapshot();
    EXPECT_FALSE(end.torchOn);
    EXPECT_EQ(end.queued, 0u);
    EXPECT_NEAR(end.position[2], kSafeZ, 0.01f);
}

// A dialog's title bar is dark blue; a program drawn over the table is filled
// blue-grey, lighter, which a looser test takes for a title bar.
namespace {
// One pixel decides, within a colour distance of 25, so x and y must lie on the bar clear of its
// caption text.
bool TitleBarAt(const Screenshot& s, int x, int y) { return ColourDistance(s.At(x, y), Pixel{15, 30, 61}) < 25; }
}  // namespace

bool CuttingSession::LoadDialogShown(const Screenshot& s) { return TitleBarAt(s, 650, 104); }

bool CuttingSession::ReferenceDialogShown(const Screenshot& s) {
    // The title, and the dialog's grey under the axis rows.
    return TitleBarAt(s, 650, 279) && ColourDistance(s.At(650, 420), Pixel{37, 37, 37}) < 20;
}

// For the first row the area is x 538 to 818, y 308 to 328, and at least 20 green pixels must be
// in it. One row short of that gives false.
bool CuttingSession::EveryAxisReferenced(const Screenshot& s) {
    // Each row's word "referenced", green, right of its tick box.
    for (int row = 0; row < 3; ++row) {
        const int y = kAxisTickY + row * kAxisRowHeight;
        if (s.Count(kAxisTickX + 20, y - 10, kAxisTickX + 300, y + 10,
                    [](const Pixel& p) { return p.g > 150 && p.r < 80 && p.b < 80; }) < 20) {
            return false;
        }
    }
    return true;
}

// The button must stand out both from black, which the bare table shows, and from the pixel at
// 650, 100 above the window.
bool CuttingSession::StartOptionsShown(const Screenshot& s) {
    const Pixel button = s.At(kFirstOptionX, kFirstOptionY);
    return ColourDistance(button, Pixel{0, 0, 0}) > 60 && ColourDistance(button, s.At(650, 100)) > 60;
}

// The blue of a title bar, 15, 30, 61, passes this test as well, so a dialog whose bar lies
// between y 150 and 630 must be closed before looking.
bool CuttingSession::ProgramDrawn(const Screenshot& s) {
    return s.Count(300, 150, 930, 630, [](const Pixel& p) { return p.b > p.r + 30 && p.b > 60; }) > 2000;
}

bool CuttingSession::MessageShown(const Screenshot& s) {
    return s.Count(290, 345, 470, 400, [](const Pixel& p) { return p.r > 200 && p.g > 180 && p.b < 80; }) > 100;
}

// Red must lead green by more than 50, which keeps yellow out, and blue must be low, which keeps
// out white and grey.
bool CuttingSession::Ticked(const Screenshot& s, int x, int y) {
    return s.Count(x - 10, y - 10, x + 10, y + 10,
                   [](const Pixel& p) { return p.r > 180 && p.b < 100 && p.r > p.g + 50; }) > 5;
}

void TwoSquaresSession::SetUp() {
    CuttingSession::SetUp();
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(PlaceProgram("main/two-squares.nc", "two-squares.nc"));
}

// The area starts at x 480, right of the one MessageShown counts in, which ends at 470: a
// message's sign there is not taken for this warning.
bool TwoSquaresSession::LeaveWarningShown(const Screenshot& s) {
    return s.Count(480, 320, 870, 440, [](const Pixel& p) { return p.r > 200 && p.g > 200 && p.b < 80; }) > 150;
}

// The board is slowed only after ReadyToCut, so that homing is not slowed too, and before Start,
// so that the whole cut is. At 0.3, three seconds of the board's clock take ten real ones. It
// returns with the cut still running.
void TwoSquaresSession::CuttingWithTheTorchLit() {
    ASSERT_NO_FATAL_FAILURE(ReadyToCut());
    simulator->SetTimeScale(0.3);
    ASSERT_NO_FATAL_FAILURE(StartCutting());
    ASSERT_TRUE(WaitUntil([&] { return simulator->Snapshot().torchOn; }, std::chrono::seconds(60)))
        << "the torch was never lit" << Evidence("torch-lit");
}
