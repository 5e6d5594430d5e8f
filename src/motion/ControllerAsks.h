#pragma once
// What the window asks of the controller: one payload type per ask, holding
// exactly its arguments, and beside them, in one place, what the ask's line
// makes of it:
// - Row(): the row of the acceptance table (McState.h) that refuses it as it
//   is queued, when nothing waits ahead of it; none: it is queued in any
//   state and only the poll decides.
// - IsStart(): a press that starts motion or lights the torch. A stop, a
//   reset or a connect asked while it waits drops it, and once the program is
//   leaving (RefuseStarts) it is refused.
// What the poll does with each is the controller's Carry overload for it
// (ControllerAsks.cpp).
//
// MotionController::Ask takes the payloads of Followed (outcome kept) or
// Unfollowed (none kept). The others are queued by their own entries, which
// do a step on the caller's thread first (AskStop, AskFinishStart,
// AskSetMachineMode).
//
// Plain values: any thread may make one; the line's lock guards them once
// queued.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "core/GeometryTypes.h"
#include "core/JogDirection.h"
#include "motion/McState.h"
#include "params/ParameterValues.h"

class ParameterBase;
struct PreparedStart;  // MotionController.h
struct CutPathChange;  // MotionController.h
struct ProgramSwap;    // MotionController.h

// A value for a parameter that the status read writes back from the board
// (the drives, the counters), written under the controller's lock just before
// the upload that carries it: no status read in between puts the board's old
// one back. Made by MotionController::ValueFor.
struct AskedValue {
    ParameterBase* parameter = nullptr;
    std::array<unsigned char, 8> raw{};  // the value's raw form
};

namespace asks {

// ---- Asked without an outcome kept (see MotionController::Ask): the kept
// outcomes of the presses of a jog key held down would push the followed ones
// out of the few kept.

// A jog key's press: the axis (0 X to 5 C) in a direction at speed, percent
// of the axis's Velocity (0: its JogSpeedPercent).
struct Jog {
    int32_t axis = 0;
    JogDirection direction = JogDirection::Plus;
    float speed = 0.0f;
    static constexpr std::optional<McOp> Row() { return McOp::Jog; }
    static constexpr bool IsStart() { return true; }
};

// The jog pad: the axes of mask (bit i: axis i) at their factors; all 0 is
// the pad's release.
struct JogAxes {
    uint32_t mask = 0;
    std::array<float, 6> factors{};
    static constexpr std::optional<McOp> Row() { return McOp::JogAxes; }
    static constexpr bool IsStart() { return true; }
};

// A jog key's release.
struct JogOff {
    int32_t axis = 0;
    static constexpr std::optional<McOp> Row() { return McOp::JogOff; }
    static constexpr bool IsStart() { return false; }
};

// A program jog's start along the cut path.
struct ProgramJogOn {
    bool backwards = false;
    static constexpr std::optional<McOp> Row() { return McOp::ProgramJogOn; }
    static constexpr bool IsStart() { return true; }
};

// A program jog's end; one that ran leaves a user stop to resume from, and
// what is asked after it waits a moment for the board to rest.
struct ProgramJogOff {
    static constexpr std::optional<McOp> Row() { return McOp::ProgramJogOff; }
    static constexpr bool IsStart() { return false; }
};

// The torch height jog during a cut: 0 off, 1 up, 2 down.
struct ThcJog {
    int32_t direction = 0;
    static constexpr std::optional<McOp> Row() { return McOp::ThcJog; }
    bool IsStart() const { return direction != 0; }
};

// ---- Asked with a ticket whose outcome is kept (TakeAskOutcome).

// The torch switched by hand, done as SetTorch; its lighting is refused at
// once where the state only takes the torch's off.
struct SetTorch {
    bool on = false;
    static constexpr std::optional<McOp> Row() { return McOp::SetTorch; }
    bool IsStart() const { return on; }
};

// An output switched, done as SetOutputPin: asked Followed when the operator
// switched it, Unfollowed for a status lamp, which nobody follows (either
// variant takes it).
struct SwitchOutput {
    OutputPin pin{};
    bool on = false;
    bool immediate = false;  // not queued behind the motion
    static constexpr std::optional<McOp> Row() { return McOp::SetOutputPin; }
    static constexpr bool IsStart() { return false; }
};

// Done as Reset and Connect; each drops the starts queued before it, ending
// what they would start.
struct Reset {
    static constexpr std::optional<McOp> Row() { return McOp::Reset; }
    static constexpr bool IsStart() { return false; }
};
struct Connect {
    static constexpr std::optional<McOp> Row() { return McOp::Connect; }
    static constexpr bool IsStart() { return false; }
};

// A homing of the axes, in order, done as Home.
struct Home {
    std::vector<int32_t> axes;
    static constexpr std::optional<McOp> Row() { return McOp::Home; }
    static constexpr bool IsStart() { return true; }
};

// The tool to the program's origin: once idle, straight up to the safe
// height, and once at rest there, the rapid to the origin at that height,
// each step a RapidTo. Each step waits at the line's front for the board to
// rest (at most kSettle for a rest that is not the rise's own end), where a
// stop asked meanwhile drops it. As it waits for the machine, only no board
// at all refuses it as it is queued, whatever waits ahead.
struct GoToOrigin {
    static constexpr std::chrono::seconds kSettle{1};
    // The poll's progress: the step it waits to take (0 the rise, 1 the
    // rapid), and until when a rest that is not the rise's end is waited for
    // (the first, from when it was asked).
    int step = 0;
    std::chrono::steady_clock::time_point settleUntil = std::chrono::steady_clock::now() + kSettle;
    static constexpr std::optional<McOp> Row() { return std::nullopt; }
    static constexpr bool IsStart() { return true; }
};

// A running program held where it is, done as Hold. Not a start, yet a stop,
// reset or connect asked before it is done drops it: they end what it would
// hold.
struct Hold {
    static constexpr std::optional<McOp> Row() { return McOp::Hold; }
    static constexpr bool IsStart() { return false; }
};

// A held program run on, done as Resume.
struct Resume {
    static constexpr std::optional<McOp> Row() { return McOp::Resume; }
    static constexpr bool IsStart() { return true; }
};

// The tool to target (program coordinates), done as RapidTo.
struct MoveTo {
    Position target;
    static constexpr std::optional<McOp> Row() { return McOp::RapidTo; }
    static constexpr bool IsStart() { return true; }
};

// Height sensing at the tool, done as StartIHS; a stop asked before the poll
// gets to it drops it, so the torch never lights for what the operator
// stopped. So for a manual cut.
struct StartIHS {
    static constexpr std::optional<McOp> Row() { return McOp::StartIHS; }
    static constexpr bool IsStart() { return true; }
};

// A straight cut from the tool to target (program coordinates), done as
// ManualCut.
struct ManualCut {
    Position target;
    static constexpr std::optional<McOp> Row() { return McOp::ManualCut; }
    static constexpr bool IsStart() { return true; }
};

// The program's origin on the axes of mask (bit i: axis i) set to those of
// origin, on the other axes kept as the asks before left it; done as
// SetProgramOffset. Once the origin moved (taken, or sent and not confirmed)
// the point to resume from is forgotten: it lay in the old program
// coordinates. A refusal keeps it.
struct SetProgramOffset {
    Position origin;
    uint32_t mask = 0;
    static constexpr std::optional<McOp> Row() { return McOp::SetProgramOffset; }
    static constexpr bool IsStart() { return false; }
};

// The settings uploaded, done as UpdateParameters after writing values (as
// ParameterBase::Set). With replan the estimate is planned again afterwards
// whatever the state made of the upload: such an ask is queued in every
// state. Folded into one that waits, as MotionController::Ask says.
struct UpdateParameters {
    std::vector<AskedValue> values;
    bool replan = false;
    std::optional<McOp> Row() const {
        return replan ? std::nullopt : std::optional<McOp>(McOp::UpdateParameters);
    }
    static constexpr bool IsStart() { return false; }
};

// The feed override, percent, done as SetFeedOverride. Folded only into one
// that waits at the line's end, so it is never sent ahead of an ask made
// before it.
struct FeedOverride {
    float percent = 100.0f;
    static constexpr std::optional<McOp> Row() { return McOp::SetFeedOverride; }
    static constexpr bool IsStart() { return false; }
};

// The board's UpdateConfig with its flag (a preheat let go on), in any state.
struct UpdateConfig {
    bool flag = false;
    static constexpr std::optional<McOp> Row() { return std::nullopt; }
    static constexpr bool IsStart() { return false; }
};

// The program's cursor back to its beginning (RewindProgram); refused too
// with no program loaded.
struct RewindProgram {
    static constexpr std::optional<McOp> Row() { return McOp::RewindProgram; }
    static constexpr bool IsStart() { return false; }
};

// A cut path made beside the window from the parts' flags (a part ticked or
// reset), with its index and estimate, put in place of the loaded program's
// as it is; the one it replaces goes into the change, for its asker to free.
// Refused while a run of the program is underway (the run cuts the path it
// has), and once another program than the one it was made of is in place.
struct TakeCutPath {
    std::shared_ptr<CutPathChange> change;
    static constexpr std::optional<McOp> Row() { return std::nullopt; }
    static constexpr bool IsStart() { return false; }
};

// A program made beside the window put in place of the loaded one (see
// ProgramSwap). Refused, changing nothing, while a run of the program is
// underway or the state takes no load (a restore: no restore), as is a remake
// once another program is in place. A restore's settings and origin then go
// to the board, never folded into another upload: Done when the board took
// them; Refused when it did not, and then the origin is the one the board
// holds (logged), the program in place all the same (ProgramSwap::adopted).
struct TakeProgram {
    std::shared_ptr<ProgramSwap> swap;
    static constexpr std::optional<McOp> Row() { return std::nullopt; }
    static constexpr bool IsStart() { return false; }
};

// ---- Queued by their own entries only (see above).

// The operator's stop (AskStop), ahead of every ask queued. Asked with the
// controller idle (idleWhenAsked) it is for nothing started after it: when a
// start has entered since (startsEntered went past startsBefore) it is
// dropped. The board's Stop went out when asked (linkStop: the link's number
// of that request, 0 without a link); its hold ends as the ask is done.
struct Stop {
    bool idleWhenAsked = false;
    uint32_t startsBefore = 0;
    uint64_t linkStop = 0;
    static constexpr std::optional<McOp> Row() { return McOp::Stop; }
    static constexpr bool IsStart() { return false; }
};

// A prepared start's last step (AskFinishStart), checked against the row of
// the start it is.
struct FinishStart {
    std::shared_ptr<PreparedStart> start;
    bool fromPoint = false;  // as ExecuteFromPosition; else as Execute
    std::optional<McOp> Row() const { return fromPoint ? McOp::ExecuteFromPosition : McOp::Execute; }
    static constexpr bool IsStart() { return true; }
};

// AskSetMachineMode's upload: the modified parameters in any state, then the
// estimate planned.
struct UploadModified {
    static constexpr std::optional<McOp> Row() { return std::nullopt; }
    static constexpr bool IsStart() { return false; }
};

using Unfollowed = std::variant<Jog, JogAxes, JogOff, ProgramJogOn, ProgramJogOff, ThcJog, SwitchOutput>;
using Followed =
    std::variant<SetTorch, SwitchOutput, Reset, Connect, Home, GoToOrigin, Hold, Resume, MoveTo, StartIHS,
                 ManualCut, SetProgramOffset, UpdateParameters, FeedOverride, UpdateConfig, RewindProgram,
                 TakeCutPath, TakeProgram>;
// Every ask the line holds.
using Payload = std::variant<Jog, JogAxes, JogOff, ProgramJogOn, ProgramJogOff, ThcJog, SetTorch, SwitchOutput,
                             Reset, Connect, Home, GoToOrigin, Hold, Resume, MoveTo, StartIHS, ManualCut,
                             SetProgramOffset, UpdateParameters, FeedOverride, UpdateConfig, RewindProgram,
                             TakeCutPath, TakeProgram, Stop, FinishStart, UploadModified>;

inline bool IsStart(const Payload& ask) {
    return std::visit([](const auto& a) { return a.IsStart(); }, ask);
}
inline std::optional<McOp> Row(const Payload& ask) {
    return std::visit([](const auto& a) { return a.Row(); }, ask);
}

}  // namespace asks
