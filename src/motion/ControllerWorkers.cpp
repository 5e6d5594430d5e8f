// The controller's workers for bringing the board up and for the manual
// operations that run no program: connect, reset, homing, axis jogging,
// parameter upload and setting the machine position. They run under the
// controller's lock and send every command directly.

#include <cmath>

#include "core/Log.h"
#include "motion/MotionController.h"
#include "motion/ParameterBuffer.h"
#include "motion/ZuInterface.h"
#include "params/MachineParameters.h"
#include "platform/Clock.h"
#include "platform/SecureRandom.h"

namespace {

constexpr int32_t kAxisCount = MachineParameters::kAxisCount;

}  // namespace

void MotionController::HoldQueuedCommandsOn(const std::atomic<int>* request) {
    auto hold = Lock();
    stopRequest_ = request;
    if (ZuInterface* link = Link())
        link->HoldQueuedCommandsOn(request);
}

bool MotionController::DoConnect() {
    auto hold = Lock();
    params_.StopFault.Set(0u);
    if (Link() == nullptr) {
        linkOwner_ = std::make_unique<ZuInterface>(timing_.link);
        linkOwner_->SetSendCheck([this] { return BoardKeptItsConfiguration(); });
        linkOwner_->HoldQueuedCommandsOn(stopRequest_);
        link_ = linkOwner_.get();
    }
    ZuInterface& link = *Link();
    if (link.IsConnected())
        link.Disconnect();
    // A status the replaced connection left unanswered, and the poll has not
    // looked at yet, does not make the new one lost: this connect resets,
    // stops and configures the board anew, or fails. Taken while the link is
    // closed, when none can be counted: every later one is the new
    // connection's.
    silencesSeen_ = link.Silences();
    // A board that did not answer the connect may still run what it was given
    // before (by an earlier run of the program): it is sought as after a lost
    // link, and stopped and put out at its first answer. So is one that
    // StartBoard could not start: a restart its own status read saw is
    // settled there, which configures the board again until the whole
    // configuration holds.
    if (!link.Connect(params_.DeviceName.Get()) || !StartBoard()) {
        EnterDisconnected();
        return false;
    }
    return EnterIdle();
}

bool MotionController::StartBoard() {
    auto hold = Lock();
    ZuInterface& link = *Link();
    // The board is reset and put out below: an output word kept from before
    // (saved while the torch burned) must not switch one on.
    params_.OutputsState.SetValue(0u, false);
    // The knobs count from the board's first reading after this connect.
    knobReading_ = {};
    knobApplied_ = {};

    // A board that starts over during its configuration keeps only what came
    // after its restart: the mark, uploaded first and read back last, tells,
    // and the whole sequence is made again.
    constexpr int kConfigureRounds = 3;
    for (int round = 0; round < kConfigureRounds; ++round) {
        if (!link.Reset())
            break;
        stopOwed_ = false;  // the board's reset stops it
        // The board's reset keeps its outputs: gases or a torch left on by
        // a run that ended while the link was down stay on through it.
        if (!TorchOffNow())
            break;
        boardNeedsConfig_ = false;
        bool configured = UploadParameters(false);
        if (configured) {
            Position machine = params_.MachineCoordinate.Get();
            for (int axis = 0; axis < Position::kAxes; ++axis) {
                if (std::isnan(machine[axis]))
                    machine[axis] = 0.0f;
            }
            params_.MachineCoordinate.SetValue(machine, params_.MachineCoordinate.modified.load());
            configured = ReadStatus();
        }
        if (configured && !boardNeedsConfig_)
            return true;
        // The status read may have seen counters set back by a restart
        // before this configuration (the board was switched off and on while
        // the link was down): the mark read now tells whether one came since.
        const std::optional<bool> held = BoardHoldsMark();
        if (!held)
            break;
        if (*held) {
            if (!configured)
                break;
            boardNeedsConfig_ = false;
            return true;
        }
        DebugTrace("Board started over during its configuration: configured again\n");
    }
    if (link.IsConnected())
        link.Disconnect();
    return false;
}

bool MotionController::DoReset() {
    auto hold = Lock();
    ZuInterface* link = Link();
    DebugTrace("Reset\n");
    if (link == nullptr || !link->Reset())
        return false;
    stopOwed_ = false;  // the board's reset stops it
    torchLitByHand = false;
    // The board's reset keeps the outputs.
    (void)CutOutputsOff();
    DebugTrace("Reset done\n");
    uint32_t fault = 0;
    uint32_t subCode = 0;
    uint32_t word = 0;
    if (!link->GetStatus(&fault, &subCode, &word))
        return false;
    params_.StopFault.Set(fault);
    params_.StopFaultSubCode.Set(fault != 0 ? subCode : 0u);
    return fault != 0 ? EnterEmergency() : EnterIdle();
}

bool MotionController::DoHome(const std::vector<int32_t>& axes) {
    auto hold = Lock();
    // The command carries at most six axes; an axis the board does not have
    // is refused, not sent.
    if (axes.empty() || axes.size() > static_cast<size_t>(kAxisCount))
        return false;
    for (int32_t axis : axes) {
        if (axis < 0 || axis >= kAxisCount)
            return false;
    }
    if (!BoardKeptItsConfiguration())
        return OnCommandFailed();
    if (!EnterHome())
        return false;
    home_.axisCount = static_cast<uint32_t>(axes.size());
    home_.axisMask = 0;
    for (size_t i = 0; i < axes.size(); ++i) {
        home_.order[i] = axes[i];
        home_.axisMask |= 1u << axes[i];
    }
    ZuInterface* link = Link();
    if (link == nullptr) {
        EnterIdle();
        return false;
    }
    bool refused = false;
    if (link->Home(-1, static_cast<int32_t>(axes.size()), axes.data(), &refused)) {
        homedAxes_ &= ~home_.axisMask;  // each is referenced again once the board counts it
        return true;
    }
    // A Home whose answer was lost may have been taken: the controller stays
    // in Home, which ends when the board has homed, unless the board says
    // now, or at the poll's first status read, that it stands at rest (it did
    // not take the order).
    if (refused || (link->GetStatus(nullptr, nullptr, nullptr) && link->IsIdle())) {
        EnterIdle();
    } else {
        homedAxes_ &= ~home_.axisMask;
        home_.unanswered = true;
    }
    return OnCommandFailed();
}

bool MotionController::DoJogAxis(int32_t axis, std::optional<JogDirection> direction, float percent) {
    auto hold = Lock();
    if (axis < 0 || axis >= kAxisCount)
        return false;
    ZuInterface* link = Link();
    if (link == nullptr)
        return OnCommandFailed();
    const std::optional<JogDirection> previous = AxisJogDirection(axis);
    if (direction && direction == previous)
        return true;
    // A release sends the stop whatever the record says: a start whose
    // confirmation was lost may still move the axis, and a second stop does
    // no harm.
    if (!direction || previous) {
        if (!SendJogOff(axis))
            return OnCommandFailed();
        SetJogDirection(axis, std::nullopt);
    }
    if (!direction)
        return true;
    // Never faster than the axis: a stored percent may say anything.
    const float speedMmPerS =
        ClampJogSpeedPercent(percent) / 100.0f * params_.Axes[static_cast<size_t>(axis)].Velocity.Get();
    // An axis at the edge it would jog to is not started at all.
    if (const std::optional<MoveRefusal> edge = JogReachesEdge(axis, direction, speedMmPerS)) {
        NoteMoveRefusal(*edge);
        EndJogIfAtRest();
        return false;
    }
    // Recorded before the send: the board may take the start and move even
    // when the status read that should confirm it fails, and the release must
    // then still stop the axis.
    SetJogDirection(axis, direction);
    SetJogSpeed(axis, speedMmPerS);
    // Not sent at all to a board that may have started over: as refused.
    const bool known = BoardKeptItsConfiguration();
    bool refused = !known;
    if (!known || !link->JogOn(axis, speedMmPerS * 60.0f, *direction, &refused)) {
        if (refused) {
            // The board did not take the start: nothing of it moves.
            SetJogDirection(axis, std::nullopt);
            EndJogIfAtRest();
        }
        return OnCommandFailed();
    }
    // Taken and confirmed: the board read back moving. Should it stop before
    // the poll's first look (a limit reached while the poll ran late), its
    // rest ends the jog, as one the poll saw.
    jog_.seenMoving = true;
    return true;
}

void MotionController::EndJogIfAtRest() {
    auto hold = Lock();
    ZuInterface* link = Link();
    if (CurrentStateId() != MotionStates::Jog || AnyAxisJogging() || link == nullptr)
        return;
    // Asked now: the poll ends a jog only as the board comes to rest, and a
    // board that never started stays at rest.
    if (link->GetStatus(nullptr, nullptr, nullptr) && link->IsIdle())
        EnterIdle();
}

bool MotionController::SendJogOff(int32_t axis) {
    auto hold = Lock();
    ZuInterface* link = Link();
    if (link == nullptr)
        return false;
    if (link->JogOff(axis))
        return true;
    // An axis the board would not stop must not run on: the machine is
    // stopped instead.
    if (!link->IsConnected())
        return false;
    if (!SendStop()) {
        EnterEmergency();
        return false;
    }
    ClearJogDirections();
    return true;
}

bool MotionController::PadStopByAxis(uint32_t mask, const AxisJogs& before) {
    auto hold = Lock();
    for (int32_t axis = 0; axis < kAxisCount; ++axis) {
        if (((mask >> axis) & 1u) == 0 && !before[static_cast<size_t>(axis)])
            continue;
        if (!SendJogOff(axis))
            return OnCommandFailed();
        SetJogDirection(axis, std::nullopt);
    }
    return true;
}

bool MotionController::CanSendJogOff() const {
    const ZuInterface* link = Link();
    return link != nullptr && link->IsConnected() && link->IsLinkOk();
}

bool MotionController::JogOffDirect(int32_t axis) {
    auto hold = Lock();
    ZuInterface* link = Link();
    if (link == nullptr || !link->JogOff(axis))
        return false;
    SetJogDirection(axis, std::nullopt);
    return true;
}

bool MotionController::UploadParameters(bool modifiedOnly) {
    auto hold = Lock();
    ZuInterface* link = Link();
    if (link == nullptr)
        return false;
    params_.UpdateDerived();

    ParameterBuffer& buffer = *uploadBuffer_;
    buffer.Clear();
    // A whole configuration opens with a new mark: a board that starts over
    // at any point after it has lost the mark, whatever else it kept.
    const ParameterBase& markParameter = ConfigurationMark();
    std::optional<uint32_t> mark;
    if (!modifiedOnly) {
        mark = NewMark();
        if (!buffer.Add(static_cast<uint32_t>(markParameter.id), &*mark, sizeof *mark))
            return false;
    }
    // The parameters whose records wait in the buffer; their modified flags
    // are cleared only once the board has taken them.
    std::vector<ParameterBase*> pending;
    unsigned char value[256];
    for (ParameterBase* p : params_.ParameterList()) {
        if (p->scope == ApplicationScope || !p->IsPersistent() || (modifiedOnly && !p->modified.load()))
            continue;
        // The mark's parameter carries the mark, never a stored value.
        if (p == &markParameter)
            continue;
        if (!p->CopyTo(value, sizeof value))
            return false;
        if (!buffer.Add(static_cast<uint32_t>(p->id), value, p->Size())) {
            if (!SendUploadBuffer(pending, mark))
                return false;
            buffer.Clear();
            if (!buffer.Add(static_cast<uint32_t>(p->id), value, p->Size()))
                return false;
        }
        pending.push_back(p);
    }
    if (buffer.Count() > 0 && !SendUploadBuffer(pending, mark))
        return false;

    UpdateTimeEstimate();
    if (!link->UpdateConfig())
        return false;
    // Read back after everything: the board kept the mark, so it has not
    // started over since the first record and holds every later one.
    return modifiedOnly || BoardHoldsMark().value_or(false);
}

bool MotionController::SendUploadBuffer(std::vector<ParameterBase*>& pending, std::optional<uint32_t>& mark) {
    ZuInterface* link = Link();
    if (link == nullptr ||
        !link->SetParameters(static_cast<uint32_t>(uploadBuffer_->Count()), uploadBuffer_->Area(), false)) {
        return false;
    }
    for (ParameterBase* p : pending)
        p->modified = false;
    pending.clear();
    // The mark rode in this buffer: what the board now holds of it.
    if (mark) {
        configuredMark_.store(*mark);
        markKnown_.store(true);
        mark.reset();
    }
    return true;
}

uint32_t MotionController::NewMark() {
    // The mark's value is a float's bit pattern below the normal range
    // (exponent 0, fraction not 0): no board's power-on default is such a
    // number, and 24 random bits make it new at every configuration.
    constexpr uint32_t kSignAndFraction = 0x807FFFFFu;
    uint32_t bits = 0;
    if (!platform::FillRandomBytes(&bits, sizeof bits))
        bits = static_cast<uint32_t>(platform::MonotonicMs()) * 2654435761u;
    constexpr uint32_t kFraction = 0x007FFFFFu;
    bits &= kSignAndFraction;
    // Never the mark the board held before, and never a fraction of 0 (a zero).
    if ((bits & kFraction) == 0 || bits == configuredMark_.load())
        bits = (bits & ~kFraction) | ((bits & kFraction) % kFraction + 1u);
    return bits;
}

std::optional<bool> MotionController::BoardHoldsMark() {
    ZuInterface* link = Link();
    if (link == nullptr || !markKnown_.load())
        return std::nullopt;
    ParameterBuffer buffer;
    const uint32_t question = MarkQuestion();
    if (!buffer.Add(static_cast<uint32_t>(ConfigurationMark().id), &question, sizeof question) ||
        !link->GetParameters(static_cast<uint32_t>(buffer.Count()), buffer.Area()))
        return std::nullopt;
    buffer.Rewind();
    uint32_t id = 0;
    uint32_t mark = 0;
    size_t length = sizeof mark;
    return buffer.Next(&id, &mark, &length) && mark == configuredMark_.load();
}

bool MotionController::DoSetPosition(const Position& position) {
    auto hold = Lock();
    ZuInterface* link = Link();
    return link != nullptr && link->Setposition(position);
}
