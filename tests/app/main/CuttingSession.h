#pragma once
// A ProgramSession set up to cut: the database holds a known cut process
// (pierce height and time, cut height, safe height, no plate sensing) and
// the board references in a moment. The steps every cutting flow takes are
// here: the status line, the load dialog, referencing all axes, the origin
// where the torch stands, Start; and the board's record read back as the
// cuts it executed.
//
// Thread rule: one test thread, as ProgramSession.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/main/ProgramSession.h"

// One cut as the board executed it: from the torch lit to the torch out.
struct Cut {
    float pierceX = 0.0f, pierceY = 0.0f;  // where the torch was lit
    float pierceZ = -1.0f;                 // the height it was lit at
    uint32_t pierceMs = 0;                 // the delay after lighting
    float cutZ = -1.0f;                    // the height it then went down to
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;  // the cut's moves
    bool finished = false;                 // the torch went out on the board
};

// The cuts in the order the board executed them. Only records that ran to
// their end count: a stop drops what was queued.
std::vector<Cut> ExecutedCuts(const std::vector<boardsim::BoardRecord>& records);

// Where a program file lights the torch, in its own coordinates: the X and Y
// reached before each line that is only "M3" (or "M03"), in file order.
// Absolute millimetre programs only, as the program's writers make them.
struct PiercePoint {
    float x = 0.0f, y = 0.0f;
};
std::vector<PiercePoint> PiercePoints(const std::string& program);

// A command that moves the machine or is queued with its moves (the torch).
bool IsMotion(const boardsim::BoardRecord& record);

class CuttingSession : public ProgramSession {
protected:
    // The cut process of the day: pierce after 400 ms at 3.5 mm, cut at
    // 1.25 mm, lifting to 20 mm between parts. Sensing the plate is off, so
    // that the pierce height is a move the record shows.
    static constexpr float kPierceTimeS = 0.4f;
    static constexpr float kPierceHeight = 3.5f;
    static constexpr float kCutHeight = 1.25f;
    static constexpr float kSafeZ = 20.0f;
    static constexpr uint32_t kPierceMs = 400;
    // A time scale for the board while it cuts a program through, when the
    // record is checked and not the clock.
    static constexpr double kFastBoard = 20.0;

    // Where the main screen puts things at 1300 x 768. The command row fills
    // y 695..760 in nine buttons, 142.6 apart from x 81: Start, Stop, Manual,
    // Go to origin, Set origin, Align, Programs, Reference, Reset.
    static constexpr int kCommandY = 727;
    static int CommandX(int index) { return 81 + 1141 * index / 8; }
    enum Command { kStart = 0, kStop = 1, kSetOrigin = 4, kAlign = 5, kPrograms = 6, kReference = 7, kReset = 8 };

    // ProgramSession's, then the cut process written to the database and a
    // quick homing on the board.
    void SetUp() override;

    // Started, connected, the line asking for a reference.
    void Connected();
    // Programs button and the first row of the load dialog, chosen.
    void ChooseTheFirstProgram();
    // Then OK: the program is loaded and drawn over the table.
    void LoadThroughTheDialog();
    // Reference dialog: every axis ticked, Start, the homing done, OK.
    void ReferenceAllAxes();
    // Set origin where the torch stands; kept in originX, originY.
    void SetOriginHere();
    // The usual morning: connected, the first program of the folder loaded,
    // the axes referenced and the origin set where the torch stands.
    void ReadyToCut();
    // Start from the command row, without a stop to resume from.
    void StartCutting();
    // Start, and wait until the program is cut and the board idle.
    void CutToTheEnd(std::chrono::milliseconds bound = std::chrono::seconds(60));
    // With a program loaded: every axis referenced, the origin set, the
    // program cut to its end; then the board's record holds one finished
    // cut for each pierce of the program file, in the file's order, each lit
    // where the file lights it, at the pierce height, held the pierce time
    // and lowered to the cut height. The cuts, for more checks.
    std::vector<Cut> CutAsLoaded(const std::string& programText);
    // At the end of a cut program: the torch out, nothing queued, Z at the
    // safe height.
    void ExpectBoardAtRest();

    // The board's tool position relative to the origin set.
    float ToolX() { return simulator->Snapshot().position[0] - originX; }
    float ToolY() { return simulator->Snapshot().position[1] - originY; }

    static bool LoadDialogShown(const Screenshot& s);
    static bool ReferenceDialogShown(const Screenshot& s);
    // The reference dialog marks each of its three axes referenced.
    static bool EveryAxisReferenced(const Screenshot& s);
    // The start options, a dark window over the middle of the table with a
    // button row in it.
    static bool StartOptionsShown(const Screenshot& s);
    // Parts filled blue-grey over the black table.
    static bool ProgramDrawn(const Screenshot& s);
    // A message over the table: its yellow warning sign.
    static bool MessageShown(const Screenshot& s);
    // A tick box's mark: orange pixels inside the box.
    static bool Ticked(const Screenshot& s, int x, int y);

    static constexpr int kFirstRowX = 412, kFirstRowY = 256;
    static constexpr int kLoadOkX = 811, kLoadOkY = 651;
    static constexpr int kAxisTickX = 518, kAxisTickY = 318, kAxisRowHeight = 36;
    // With the homing done, OK alone stands where Cancel stood.
    static constexpr int kReferenceStartX = 651, kReferenceOkX = 755, kReferenceButtonY = 476;
    // The start options: 480 x 400 in the middle, a caption, then 64 high buttons.
    static constexpr int kFirstOptionX = 627, kFirstOptionY = 282;

    float originX = 0.0f, originY = 0.0f;
};

// A CuttingSession whose program folder holds the two squares of
// main/two-squares.nc, the program the load dialog lists first.
class TwoSquaresSession : public CuttingSession {
protected:
    void SetUp() override;

    // The leave dialog with its warning, 460 x 230 in the middle of the
    // window: the yellow warning text under "Sair do programa?", right of
    // where a message box puts its warning sign.
    static bool LeaveWarningShown(const Screenshot& s);

    // Cutting slowly, the torch lit: a long way still to go when the link
    // fails or the operator leaves.
    void CuttingWithTheTorchLit();
};
