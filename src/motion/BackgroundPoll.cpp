// The controller's background poll: every turn it notices a lost link, reads
// the board's status into the parameter set, reports finished cut profiles,
// reacts to new stop faults, lets the current state see the board's idle
// transitions and applies the encoder knobs.

#include <algorithm>
#include <array>
#include <cstring>

#include "core/Log.h"
#include "motion/MotionController.h"
#include "motion/ParameterBuffer.h"
#include "motion/StatusParameters.h"
#include "motion/ZuInterface.h"
#include "params/MachineParameters.h"

void MotionController::BackgroundLoop() {
    int32_t previousFault = 0;
    while (!stopFlag_) {
        if (timing_.onTurn)
            timing_.onTurn();
        {
            auto hold = Lock();
            DoAsks();
            PollTurn(previousFault);
            TopUpRun();
            PublishSnapshot();
        }
        // A lost link, a stop fault or a program's end seen this turn is on
        // disk before the next.
        ZuInterface::FlushLog();
        // Relative: the period is the turn plus this sleep; late turns are not
        // made up. An ask of the window's cuts the sleep short.
        std::unique_lock<std::mutex> asking(askLock_);
        askWake_.wait_for(asking, timing_.pollSleep, [this] { return stopFlag_.load() || asksNew_; });
        asksNew_ = false;
    }
}

void MotionController::PollTurn(int32_t& previousFault) {
    ZuInterface* link = Link();
    // Whether every queued command had reached the board before this turn's
    // status poll. Nothing can be queued during the turn (it holds the lock),
    // so then no send run can report the board idle from a poll made before
    // its last burst, and the board's idle bit read below is the truth.
    const bool allSent = link != nullptr && link->IsQueueEmpty() && !link->IsSendRunning();

    // Link loss: this turn's status unanswered, or another thread's since
    // the last turn. The link has sent the board its Stop already.
    const uint32_t silences = link != nullptr ? link->Silences() : 0;
    const bool silentMeanwhile = silences != silencesSeen_;
    if (CurrentStateId() > MotionStates::Disconnected && link != nullptr && link->IsConnected() &&
        (silentMeanwhile || !link->GetStatus(nullptr, nullptr, nullptr))) {
        params_.StopFault.Set(static_cast<uint32_t>(StopFaults::sfCommError));
        EnterDisconnected();
    }
    if (link != nullptr)
        silencesSeen_ = link->Silences();

    if (CurrentStateId() == MotionStates::Disconnected && link != nullptr)
        SeekLostBoard();

    bool statusRead = false;
    if (CurrentStateId() > MotionStates::Disconnected && link != nullptr && link->IsLinkOk()) {
        link->StartSendThread();
        statusRead = ReadStatus();
        ConfigureRestartedBoard();
        AskOwedStop();
        StopJogsAtTheEdge();
        params_.Distance.Set(params_.CurrentPosition.Get() - params_.DistanceOrigin.Get());
        TraceStatus();
    } else {
        params_.HomeMultipleDoneCount.SetValue(kHomingCountUnknown, false);
        params_.HomingDoneCount.SetValue(kHomingCountUnknown, false);
    }

    const uint32_t fault = params_.StopFault.Get();
    if (fault != 0 && static_cast<int32_t>(fault) != previousFault) {
        HandleNewStopFault(fault);
    } else if (link != nullptr) {
        // A jog ends on the board's own idle bit, whatever waits in the
        // queue: nothing queued in Jog moves (a jog starts from Idle, where
        // no motion is queued, and queues none), while a torch or an output
        // switched by hand before may wait there, refused by the board, for
        // as long as it likes.
        const bool idleNow = CurrentStateId() == MotionStates::Jog ? link->IsBoardIdle() : allSent && link->IsIdle();
        const int bits = (previousIdleBit_ ? 2 : 0) + (idleNow ? 1 : 0);
        BackgroundProc(bits);
        previousIdleBit_ = allSent && link->IsIdle();
    }
    if (statusRead)
        PutOutWhatAStopLeftLit();

    ApplyKnobReadings();
    previousFault = static_cast<int32_t>(params_.StopFault.Get());
    // Counted once the state has followed the read.
    if (statusRead)
        statusReads_.fetch_add(1);
}

void MotionController::HandleNewStopFault(uint32_t fault) {
    // A fault stops the board and puts the torch out, not the gases.
    torchOutOwed_ = true;
    if (ZuInterface* link = Link(); link != nullptr && link->IsLinkOk())
        (void)CutOutputsOff();
    // Only a run of the program leaves a point to resume from: a fault in a
    // rapid, a manual cut, a jog or at rest keeps the last run's.
    if (ProgramRunUnderway()) {
        params_.StopPosition.Set(params_.CurrentPosition.Get());
        switch (static_cast<StopFaults>(fault)) {
            case StopFaults::sfCollision:
                params_.StopPositionState.Set(StopPositionStates::Colission);
                break;
            case StopFaults::sfArcLost:
                params_.StopPositionState.Set(StopPositionStates::ArcLost);
                break;
            default:
                params_.StopPositionState.Set(StopPositionStates::None);
                break;
        }
    }
    switch (static_cast<StopFaults>(fault)) {
        case StopFaults::sfSoftLimit:
        case StopFaults::sfCommError:
            break;
        case StopFaults::sfArcLost:
            (void)Reset();  // the current state decides what a reset does
            break;
        default:
            EmergencyStop();
            break;
    }
}

void MotionController::PutOutWhatAStopLeftLit() {
    if (!torchOutOwed_)
        return;
    // Only a board at rest: a run, a rise, a jog or a homing is followed by
    // its own state, and the stop that ended it may not have landed yet.
    const MotionStates state = CurrentStateId();
    if (state != MotionStates::Idle && state != MotionStates::EmergencyStop)
        return;
    if (TorchLitByHand()) {
        torchOutOwed_ = false;
        return;
    }
    if (!BoardTorchLit()) {
        if (torchLeftLitTold_)
            DebugTrace("After the stop the board reports the torch and the cut outputs off\n");
        torchOutOwed_ = false;
        torchLeftLitTold_ = false;
        return;
    }
    // Each off is an exchange under the lock: not every turn.
    const auto now = std::chrono::steady_clock::now();
    if (now < nextTorchOff_)
        return;
    nextTorchOff_ = now + std::chrono::milliseconds(250);
    if (!torchLeftLitTold_) {
        torchLeftLitTold_ = true;
        DebugTrace("After the stop the board still reports the torch or a cut output on: their off sent again "
                   "until it reports them off\n");
        NoteEvent(BoardEvent{BoardEvent::Kind::TorchLeftLit, {}});
    }
    torchOffsResent_.fetch_add(1);
    if (!TorchOffNow())
        DebugTrace("The torch-off or an output's off was not taken: sent again\n");
}

void MotionController::SeekLostBoard() {
    if (lostBoardStopped_)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now < nextSeek_)
        return;
    // A silent board costs a whole exchange's time-outs, under the lock: not
    // every turn.
    nextSeek_ = now + std::chrono::seconds(1);
    ZuInterface* link = Link();
    if (!link->IsConnected() && !link->Connect(params_.DeviceName.Get()))
        return;
    if (!link->GetStatus(nullptr, nullptr, nullptr))
        return;
    // The board answers again after running on unwatched (it may have cut on
    // through its queue, or stand with the torch lit): before anything else
    // it is stopped, the torch put out and the gases switched off; the
    // operator resets to go on. A stop it refuses is asked again, then made
    // good by the jogs' stops and a reset (SendStop): asked alone once a
    // second, a board that kept refusing it jogged on. A reset taken there
    // settles the stop: none is owed.
    const bool stopped = SendStop() || !stopOwed_;
    const bool out = TorchOffNow();
    if (!stopped || !out)
        return;  // tried again at the next seek
    lostBoardStopped_ = true;
    linkReturns_.fetch_add(1);
    NoteEvent(BoardEvent{BoardEvent::Kind::LinkReturned, {}});
    DebugTrace("The board answers again: stopped, torch and cut outputs off\n");
}

bool MotionController::EmergencyStop() {
    auto hold = Lock();
    if (CurrentStateId() == MotionStates::Init)
        return true;
    params_.EmergencyStopPosition.Set(ToolPosition());
    EnterEmergency();
    CloseTrace();
    return true;
}

bool MotionController::ReadStatus() {
    auto hold = Lock();
    ZuInterface* link = Link();
    if (link == nullptr)
        return false;
    ParameterBuffer& buffer = *statusBuffer_;
    unsigned char value[256];

    buffer.Clear();
    size_t first = 0;  // the first parameter whose record is in the buffer
    // Adds the record at place `at` of the exchange order; a full buffer is
    // exchanged first.
    const auto add = [&](size_t at, uint32_t id, const void* data, size_t length) {
        if (buffer.Add(id, data, length))
            return true;
        if (!ExchangeStatus(buffer, first, at))
            return false;
        buffer.Clear();
        first = at;
        return buffer.Add(id, data, length);
    };
    for (size_t i = 0; i < statusParameters_.size(); ++i) {
        ParameterBase& p = *statusParameters_[i];
        if (!p.CopyTo(value, sizeof value))
            return false;
        if (!add(i, static_cast<uint32_t>(p.id), value, p.Size()))
            return false;
    }
    // The configuration mark rides with the last records: telling a restart
    // that no counter shows costs no exchange of its own.
    const bool asksMark = markKnown_.load();
    uint32_t mark = 0;
    if (asksMark) {
        const uint32_t question = MarkQuestion();
        const auto id = static_cast<uint32_t>(ConfigurationMark().id);
        if (!add(statusParameters_.size(), id, &question, sizeof question))
            return false;
        mark = question;
    }
    if (buffer.Count() > 0 &&
        !ExchangeStatus(buffer, first, statusParameters_.size(), asksMark ? &mark : nullptr))
        return false;

    params_.UpdateDerived();
    NoteBoardCounters(!asksMark || mark == configuredMark_.load());

    const auto line = static_cast<int32_t>(params_.CurrentLineNumber.Get());
    if (lastReportedLine_ == kNoLineSeen) {
        lastReportedLine_ = line;
        return true;
    }
    if (line == lastReportedLine_)
        return true;
    lastReportedLine_ = line;
    NotifyLine(line);
    ItemTrace("line %u\n", static_cast<unsigned>(line));
    return true;
}

void MotionController::NoteBoardCounters(bool keptMark) {
    const uint32_t done = params_.HomingDoneCount.Get();
    const uint32_t runs = params_.HomeMultipleDoneCount.Get();
    // A count the board did not answer keeps the request's "not known".
    const bool countsKnown = done != kHomingCountUnknown && runs != kHomingCountUnknown;
    // The board only ever counts these up while it runs; its restart sets
    // them all to 0. The distance and the torch starts tell a restart before
    // the first homing, or a second one before the axes were homed again. A
    // board that has done none of these since power-on has no counter to set
    // back: the configured value it lost tells.
    const std::array<uint32_t, 4> counts = {done, runs, params_.TotalDistance.Get(),
                                            params_.RirovoStartCount.Get()};
    bool wentBack = !keptMark;
    for (size_t i = 0; countsKnown && i < counts.size(); ++i) {
        wentBack = wentBack || (knownCounters_[i] && counts[i] < *knownCounters_[i]);
        knownCounters_[i] = counts[i];
    }
    if (wentBack) {
        boardNeedsConfig_ = true;
        NoteReferencesLost();
        // The origin was set on the board's old coordinates, which the
        // restart lost: kept, it would shift every position read out and
        // every move made before the operator sets it again.
        params_.ProgramOffset.Set(Position{});
        // The board's torch went out with its memory.
        torchOn = false;
        torchLitByHand = false;
        // Nothing queued for the board it was may reach the board it is now,
        // before its reset and configuration.
        if (ZuInterface* link = Link())
            link->PurgeQueue();
        boardRestarts_.fetch_add(1);
        NoteEvent(BoardEvent{BoardEvent::Kind::Restarted, {}});
        // A restart that falls between the exchanges of one status read gives
        // old counters beside new ones, and the next read would take the old
        // ones for a second restart. The counters are known again from the
        // next read; until then the configuration mark tells.
        knownCounters_.fill(std::nullopt);
        DebugTrace("Board started over: counters %u, %u, %u, %u, configuration %s\n", counts[0], counts[1],
                   counts[2], counts[3], keptMark ? "kept" : "lost");
    }
    // After the purge: until then the send thread's check keeps holding back
    // what was queued for the board before its restart.
    for (size_t i = 0; countsKnown && i < counts.size(); ++i)
        counterFloor_[i].store(counts[i]);
}

ParameterBase& MotionController::ConfigurationMark() const { return params_.Free26; }

std::array<const ParameterBase*, 4> MotionController::RestartCounters() const {
    return {&params_.HomingDoneCount, &params_.HomeMultipleDoneCount, &params_.TotalDistance,
            &params_.RirovoStartCount};
}

bool MotionController::BoardKeptItsConfiguration() {
    ZuInterface* link = Link();
    const std::array<const ParameterBase*, 4> counters = RestartCounters();
    ParameterBuffer buffer;
    const uint32_t zero = 0;
    for (const ParameterBase* p : counters) {
        if (!buffer.Add(static_cast<uint32_t>(p->id), &zero, sizeof zero))
            return false;
    }
    const bool asksMark = markKnown_.load();
    const uint32_t question = MarkQuestion();
    if (asksMark && !buffer.Add(static_cast<uint32_t>(ConfigurationMark().id), &question, sizeof question))
        return false;
    if (link == nullptr || !link->GetParameters(static_cast<uint32_t>(buffer.Count()), buffer.Area()))
        return false;
    buffer.Rewind();
    // GetParameters has checked the records' ids and lengths.
    for (size_t i = 0; i < counters.size(); ++i) {
        uint32_t id = 0;
        uint32_t count = 0;
        size_t length = sizeof count;
        if (!buffer.Next(&id, &count, &length) || count < counterFloor_[i].load())
            return false;
    }
    uint32_t id = 0;
    uint32_t mark = 0;
    size_t length = sizeof mark;
    return !asksMark || (buffer.Next(&id, &mark, &length) && mark == configuredMark_.load());
}

void MotionController::NoteReferencesLost() {
    // Before any homing, X, Y and Z are the axes a start needs referenced.
    constexpr uint32_t kXyz = 0b111;
    const uint32_t referenced = referencedAxes_.load();
    unreferencedAxes_ = referenced != 0 ? referenced : kXyz;
    homedAxes_ = 0;
}

void MotionController::NoteAxesReferenced(uint32_t mask) {
    referencedAxes_ |= mask;
    unreferencedAxes_ &= ~mask;
    homedAxes_ |= mask;
}

bool MotionController::IsAxisReferenced(int32_t axis) const {
    if (axis < 0 || axis >= MachineParameters::kAxisCount)
        return false;
    return IsConnected() && (homedAxes_.load() & (1u << axis)) != 0;
}

void MotionController::ConfigureRestartedBoard() {
    if (!boardNeedsConfig_)
        return;
    boardNeedsConfig_ = false;
    DebugTrace("Board started over: configuration sent again\n");
    if (!StartBoard()) {
        // As a failed connect: no motion until the operator connects again.
        params_.StopFault.Set(static_cast<uint32_t>(StopFaults::sfCommError));
        EnterDisconnected();
        return;
    }
    // Whatever the board was doing went with its memory; an emergency stays
    // for the operator to acknowledge.
    const MotionStates state = CurrentStateId();
    if (state != MotionStates::EmergencyStop && state != MotionStates::Idle)
        EnterIdle();
}

bool MotionController::ExchangeStatus(ParameterBuffer& buffer, size_t first, size_t end, uint32_t* mark) {
    ZuInterface* link = Link();
    if (link == nullptr || !link->GetParameters(static_cast<uint32_t>(buffer.Count()), buffer.Area())) {
        return false;
    }
    buffer.Rewind();
    unsigned char value[256];
    uint32_t id = 0;
    size_t length = sizeof value;
    // The board answers with the records it was asked for, in the same order;
    // a record that is not the one asked for at its place is not stored, so
    // a wrong reply cannot write parameters outside the status list.
    for (size_t i = first; buffer.Next(&id, value, &length); ++i, length = sizeof value) {
        if (i >= end) {
            if (mark != nullptr && i == end && length == sizeof *mark)
                std::memcpy(mark, value, sizeof *mark);
            break;
        }
        ParameterBase& p = *statusParameters_[i];
        if (id != static_cast<uint32_t>(p.id) || length != p.Size())
            continue;
        p.SetValue(value, false);
        for (size_t k = 0; k < 2; ++k) {
            if (p.id == kEncoderIds[k]) {
                uint32_t count = 0;
                std::memcpy(&count, value, sizeof count);
                knobReading_[k] = count;
            }
        }
    }
    return true;
}

void MotionController::NotifyLine(int32_t line) {
    auto hold = Lock();
    // The profiles finished by this report: those whose torch-off the run has
    // passed since the last report (a status read lost on the network must
    // not leave a cut part to be cut again), or, for a line the run did not
    // queue, the one whose torch-off this line is.
    std::vector<int32_t> finished;
    const auto from = runLines_.begin() + static_cast<std::ptrdiff_t>(runLinesReached_);
    const auto at = line > 0 ? std::find(from, runLines_.end(), line) : runLines_.end();
    if (at != runLines_.end()) {
        for (auto passed = from; passed <= at; ++passed) {
            if (*passed % 10 != 0)
                finished.push_back(*passed / 10);
        }
        runLinesReached_ = static_cast<size_t>(at - runLines_.begin()) + 1;
    } else if (line % 10 != 0) {
        finished.push_back(line / 10);
    }
    for (const int32_t profile : finished) {
        std::vector<ChangeListener> listeners;
        {
            std::lock_guard<std::mutex> guard(listenerLock_);
            program_->SetProfileEnabled(profile, false);
            listeners = lineListeners_;
        }
        // Called without the listener lock, so that a listener may add another.
        for (ChangeListener& listener : listeners) {
            if (listener)
                listener(0);
        }
    }
}

void MotionController::AddLineListener(ChangeListener listener) {
    std::lock_guard<std::mutex> guard(listenerLock_);
    lineListeners_.push_back(std::move(listener));
}

void MotionController::ApplyKnobReadings() {
    for (size_t k = 0; k < 2; ++k) {
        if (!knobReading_[k])
            continue;  // the board said nothing new this turn
        const uint32_t count = *knobReading_[k];
        knobReading_[k].reset();
        const std::optional<uint32_t> previous = std::exchange(knobApplied_[k], count);
        if (!previous)
            continue;  // the first reading is where the knob stands, not a turn
        const auto delta = static_cast<int32_t>(count - *previous);  // a wrap is one step
        if (delta != 0)
            EncoderKnobs(static_cast<int>(k), delta);
    }
}

void MotionController::EncoderKnobs(int knob, int32_t delta) {
    std::lock_guard<std::mutex> guard(encoderLock_);
    if (knob == 0) {
        const float v = static_cast<float>(delta) * params_.Encoder0Scale.Get() + params_.SetPointVoltage.Get();
        params_.SetPointVoltage.Set(ClampSetPointVoltage(v));  // stored and marked only when it changes
    } else {
        const float v = static_cast<float>(delta) * params_.Encoder1Scale.Get() +
                        static_cast<float>(params_.FeedRateOverride.Get());
        params_.FeedRateOverride.Set(static_cast<uint32_t>(ClampFeedOverride(v)));
    }
}

bool MotionController::WaitIdleEvent(int32_t count) {
    DebugTrace("WaitIdleEvent %d\n", count);
    ZuInterface* link = Link();
    if (link == nullptr)
        return true;
    while (link->IdleEventCount() == count) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        DebugTrace("WaitIdleEvent %d\n", link->IdleEventCount());
    }
    DebugTrace("Idle event %d\n", link->IdleEventCount());
    return true;
}
