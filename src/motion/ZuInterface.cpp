#include "motion/ZuInterface.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <stdexcept>
#include <thread>

#include "core/Log.h"
#include "motion/CrashStop.h"
#include "motion/LinkLog.h"

namespace {

// A command that moves the machine or switches the torch or an output on;
// stops and switching off are not.
bool MovesOrLights(const CommandMessage& m) {
    switch (m.Code()) {
        case CommandCode::Resume:
        case CommandCode::JogOn:
        case CommandCode::Home:
        case CommandCode::MoveTo:
        case CommandCode::ProbeTo:
        case CommandCode::ProbeToWithFeed:
        case CommandCode::ArcTo:
        case CommandCode::SetProgramControl:
        case CommandCode::ThcJog:
            return true;
        case CommandCode::JogAxes:  // all speeds 0 is the pad's stop
            for (size_t axis = 0; axis < 6; ++axis) {
                if (m.GetF32(8 + 4 * axis) != 0.0f) {
                    return true;
                }
            }
            return false;
        case CommandCode::Spindle:
            return m.GetU8(9) != 0;
        case CommandCode::SetOutput:
            return m.GetU8(12) != 0;
        case CommandCode::SetOutputs:
            return m.GetU32(8) != 0;
        default:
            return false;
    }
}

}  // namespace

ZuInterface::ZuInterface(InterfaceTimings interfaceTimings)
    : timings(std::move(interfaceTimings)), link(timings.link) {
    // The controller opened and checked the log already: failing again must
    // not fail the connect.
    (void)LinkLog::Instance().Open();
}

ZuInterface::~ZuInterface() {
    closing.store(true);
    {
        std::lock_guard<std::mutex> guard(sendThreadLock);
        if (sendThread.joinable()) {
            sendThread.join();
        }
    }
    std::jthread stopper;
    {
        std::lock_guard<std::mutex> guard(stopLock);
        stopper = std::move(stopThread);
    }
    if (stopper.joinable()) {
        stopper.join();
    }
}

// ---- Link log

void ZuInterface::OpenLog() {
    if (!LinkLog::Instance().Open()) {
        throw std::runtime_error("Unable to open ZuInterface.log");
    }
}

void ZuInterface::Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LinkLog::Instance().Write(format, args);
    va_end(args);
}

void ZuInterface::FlushLog() { LinkLog::Instance().Flush(); }

void ZuInterface::CloseLogs() { LinkLog::Instance().Close(); }

// ---- Connection

bool ZuInterface::Connect(const std::string& host) {
    std::lock_guard<std::mutex> guard(requestLock);
    std::lock_guard<std::mutex> wire(wireLock);
    if (link.Open(host, kBoardPort) != 0) {
        return false;
    }
    connects.fetch_add(1);
    connected.store(true);
    return true;
}

void ZuInterface::Disconnect() {
    connected.store(false);
    // Under the request lock, so that no exchange of another thread uses the
    // socket as it closes.
    std::lock_guard<std::mutex> guard(requestLock);
    std::lock_guard<std::mutex> wire(wireLock);
    link.Close();
}

bool ZuInterface::IsIdle() const { return linkOk.load() && queue.Empty() && boardIdle.load(); }

uint32_t ZuInterface::ArcWait() const { return linkOk.load() ? arcWait.load() : 0u; }

// ---- Status

void ZuInterface::ApplyStatus(uint32_t statusWord) {
    const bool idle = (statusWord & 1u) != 0;
    boardIdle.store(idle);
    const uint32_t waiting = (statusWord & ~0xFFu) != 0 ? 1u : 0u;
    if (arcWait.load() != waiting) {
        DebugTrace("ArcWait changed from %d to %d\n", static_cast<int>(arcWait.load()), static_cast<int>(waiting));
    }
    arcWait.store(statusWord >> 8);
    linkOk.store(true);
    if (!lastStatusIdle.load() && idle) {
        idleEvents.fetch_add(1);
    }
    lastStatusIdle.store(idle);
}

void ZuInterface::ApplyStatusFailure() {
    if (linkOk.load()) {
        idleEvents.store(-1);
    }
    linkOk.store(false);
}

bool ZuInterface::StopForSilence(uint32_t askedOn) {
    // Under the request lock, which Connect and Disconnect take: the
    // connection looked at is the one the Stop goes out on and the silence is
    // counted against. Another thread's request can fail on a link a connect
    // has just closed and not yet opened again (nothing goes out), or on the
    // connection it has replaced: the board of the new one was never asked.
    std::lock_guard<std::mutex> guard(requestLock);
    if (!connected.load() || connects.load() != askedOn) {
        return false;
    }
    Log("Status unanswered: stop sent\n");
    (void)RequestStop();
    silences.fetch_add(1);
    return true;
}

bool ZuInterface::GetStatus(uint32_t* stopFault, uint32_t* stopFaultSubCode, uint32_t* statusWord) {
    const uint32_t askedOn = connects.load();
    CommandMessage message(CommandCode::GetStatus);
    int replyLength = 0;
    const Outcome outcome = Exchange(message, 0, &replyLength, nullptr);
    if (outcome != Outcome::Accepted || replyLength < payload_size::kStatusReply) {
        ApplyStatusFailure();
        // A board that answered none of the attempts may be cutting on
        // unwatched: stopped now, not when the owner finds out.
        if (outcome == Outcome::NoAnswer && stopWhenSilent.load()) {
            (void)StopForSilence(askedOn);
        }
        return false;
    }
    const uint32_t word = message.GetU32(8);
    ApplyStatus(word);
    if (statusWord != nullptr) {
        *statusWord = word;
    }
    if (stopFault != nullptr) {
        *stopFault = message.GetU32(0);
        if (stopFaultSubCode != nullptr) {
            *stopFaultSubCode = message.GetU32(4);
        }
    }
    return true;
}

bool ZuInterface::Reset() {
    Log("Reset\n");
    PurgeQueue();
    CommandMessage message(CommandCode::Reset);
    if (!SendRequest(message, 0)) {
        return false;
    }
    // The board's reset stops it as a Stop does.
    ReleaseStopHolds();
    link.Pause(timings.resetSettleMs);
    for (int poll = 0; poll < timings.resetPolls; ++poll) {
        if (GetStatus()) {
            return true;
        }
        link.Pause(timings.resetPollPauseMs);
    }
    return false;
}

// ---- Send paths

bool ZuInterface::SendRequest(CommandMessage& message, int payloadLength, int* replyPayloadLength) {
    return Exchange(message, payloadLength, replyPayloadLength, nullptr) == Outcome::Accepted;
}

ZuInterface::Outcome ZuInterface::Exchange(CommandMessage& message, int payloadLength, int* replyPayloadLength,
                                           ExchangeNumbers* numbers, uint64_t ticket) {
    const CommandCode code = message.Code();
    const bool routine = code == CommandCode::GetStatus || code == CommandCode::GetParameters;
    if (!routine) {
        Log("SendRequest\n");
    }
    if (payloadLength < 0 || payloadLength > static_cast<int>(CommandMessage::kMaxPayload)) {
        lastResult.store(1);
        if (routine) {
            NoteRoutineReads(0, true);
            Log("SendRequest\n");
        }
        Log("SendRequest end %d\n", UdpLink::kInvalidAnswer);
        return Outcome::Refused;
    }
    const int length = static_cast<int>(CommandMessage::kHeaderSize) + payloadLength;
    // A NACK may carry a payload that the link copies over the message: every
    // round sends the request as the caller built it.
    const CommandMessage original = message;
    ExchangeNumbers used = numbers != nullptr ? *numbers : ExchangeNumbers{};
    int result = UdpLink::kNack;
    int replyLength = 0;
    int rounds = 0;
    // The numbers used so far go to the caller on every way out (as at the
    // end below), so that a command sent and left unanswered is sent again
    // under them.
    const auto leave = [&](Outcome outcome) {
        if (numbers != nullptr) {
            *numbers = used;
        }
        return outcome;
    };
    // A queued command, or a direct one that moves or lights, goes out again
    // after an unanswered attempt only once the board is known not to have
    // started over meanwhile: the link's attempts last long enough for a
    // board to be switched off and on and take the resend as new.
    const bool movesOrLights = MovesOrLights(original);
    const bool checkResends = sendCheck && (ticket != 0 || movesOrLights);
    const int attempts = std::max(timings.link.retryCount, 1);
    const int callsPerRound = checkResends ? attempts : 1;
    for (int round = 0; round < timings.maxNackRounds; ++round) {
        rounds = round + 1;
        if (round > 0) {
            link.Pause(timings.nackPauseMs);
            used = ExchangeNumbers{};  // a NACKed request was not taken: new numbers
        }
        // Before every round of a queued command, not once a run: a board
        // that starts over between two commands (or in the pause after a
        // NACK) must get nothing queued for the board it was. It costs one
        // exchange a command; what it cannot see is a restart in the moment
        // between its answer and the command, as for a direct command.
        if (ticket != 0 && sendCheck && !sendCheck()) {
            Log("Queued commands held: the board may have started over\n");
            return leave(Outcome::Held);
        }
        // A direct command that moves or lights is checked by its caller
        // before its first round; the board may start over in the pause after
        // a NACK as well. The NACK says it was not taken: it is refused, as
        // one the board turned down.
        if (ticket == 0 && round > 0 && checkResends && !sendCheck()) {
            Log("Resend held: the board may have started over\n");
            lastResult.store(1);
            return leave(Outcome::Refused);
        }
        for (int call = 0; call < callsPerRound; ++call) {
            if (call > 0 && !sendCheck()) {
                Log("Resend held: the board may have started over\n");
                return leave(Outcome::Held);
            }
            std::lock_guard<std::mutex> guard(requestLock);
            const int first = checkResends ? call : 0;
            const int end = checkResends ? call + 1 : attempts;
            for (int attempt = first; attempt < end; ++attempt) {
                if (ticket != 0 && !queue.IsFront(ticket)) {
                    Log("Queued command withdrawn\n");
                    return leave(Outcome::Withdrawn);
                }
                // Checked just before it goes: a request to stop that came
                // while the command waited its turn keeps it back.
                if (ticket != 0 && StoppingUnstopped()) {
                    Log("Queued commands held: the program is stopping\n");
                    return leave(Outcome::Held);
                }
                // Nothing that moves or lights goes out after a Stop asked
                // and not yet taken up, sent again under its numbers least of
                // all: a board that lost it would carry it out now.
                if ((ticket != 0 || movesOrLights) && StopHeld()) {
                    if (ticket != 0) {
                        Log("Queued commands held: a stop is on its way\n");
                        return leave(Outcome::Held);
                    }
                    Log("Command held: a stop is on its way\n");
                    lastResult.store(1);
                    return leave(Outcome::Refused);
                }
                bool sent = true;
                bool yielded = false;
                {
                    std::lock_guard<std::mutex> wire(wireLock);
                    yielded = stopOnTheWire.load();
                    if (!yielded) {
                        if (ticket != 0 || movesOrLights) {
                            movedSinceStop.store(true);
                        }
                        result = AttemptOnTheWire(message, original, length, used, attempt,
                                                  timings.link.receiveTimeoutMs, &stopOnTheWire, &replyLength, &sent);
                    }
                }
                if (yielded || result == UdpLink::kInterrupted) {
                    // The Stop's attempt, not this exchange's: it counts as
                    // one left unanswered, so that a board silent to the Stop
                    // too fails the exchange in its usual time.
                    WaitForTheStop(timings.link.receiveTimeoutMs);
                    result = ETIMEDOUT;
                    continue;
                }
                if (result == 0 || result == UdpLink::kNack || closing.load()) {
                    break;
                }
                if (!sent) {
                    link.Pause(timings.link.sendErrorPauseMs);
                }
                // None after the last attempt: its failure is known now, and
                // a board silent to it is stopped the sooner.
                if (attempt + 1 < attempts) {
                    link.Pause(timings.link.attemptPauseStepMs * attempt);
                }
            }
            if (result == 0 || result == UdpLink::kNack || closing.load()) {
                break;
            }
        }
        if (result != UdpLink::kNack || closing.load()) {
            break;
        }
    }
    if (numbers != nullptr) {
        *numbers = used;
    }
    if (result == 0 && replyLength < static_cast<int>(CommandMessage::kHeaderSize)) {
        result = UdpLink::kInvalidAnswer;  // an ACK too short to hold a status
    }
    Outcome outcome = Outcome::NoAnswer;
    int logged = result;
    if (result == 0) {
        lastResult.store(message.Status());
        outcome = message.Status() == 0 ? Outcome::Accepted : Outcome::Refused;
        logged = message.Status() == 0 ? 0 : 1;
        if (replyPayloadLength != nullptr) {
            *replyPayloadLength = replyLength - static_cast<int>(CommandMessage::kHeaderSize);
        }
    } else if (result == UdpLink::kInvalidAnswer || result == UdpLink::kNack) {
        lastResult.store(1);
    } else {
        lastResult.store(-result);
    }
    if (routine) {
        if (logged == 0 && rounds == 1) {
            NoteRoutineReads(1, false);
            return outcome;
        }
        // A read that failed or was NACKed is written whole, after the count
        // of the answered ones before it.
        NoteRoutineReads(0, true);
        Log("SendRequest\n");
        Log("%s%s\n", code == CommandCode::GetStatus ? "Get Status" : "Get Parameters", rounds > 1 ? " NACKed" : "");
    }
    Log("SendRequest end %d\n", logged);
    return outcome;
}

void ZuInterface::NoteRoutineReads(int32_t answered, bool force) {
    const int64_t now = ElapsedMilliseconds();
    int64_t since = routineSince.load();
    if (since < 0 && routineSince.compare_exchange_strong(since, now)) {
        since = now;
    }
    routineReads.fetch_add(answered);
    if (!force && now - since < timings.routineSummaryMs) {
        return;
    }
    // One thread writes the count of a period: the one that moves its start.
    if (!routineSince.compare_exchange_strong(since, now)) {
        return;
    }
    const int32_t count = routineReads.exchange(0);
    if (count > 0) {
        Log("%d status reads answered in %d ms\n", static_cast<int>(count), static_cast<int>(now - since));
    }
}

bool ZuInterface::QueueRequest(const CommandMessage& message, int payloadLength) {
    queue.Push(message, payloadLength);
    return true;
}

bool ZuInterface::Dispatch(CommandMessage& message, int payloadLength, bool queued) {
    return queued ? QueueRequest(message, payloadLength) : SendRequest(message, payloadLength);
}

void ZuInterface::PurgeQueue() { queue.Purge(); }

bool ZuInterface::StoppingUnstopped() const {
    const std::atomic<int>* request = stopRequest.load();
    return request != nullptr && request->load() != 0 && !stopSentOnRequest.load();
}

int ZuInterface::AttemptOnTheWire(CommandMessage& message, const CommandMessage& original, int length,
                                  ExchangeNumbers& used, int attempt, int timeoutMs,
                                  const std::atomic<bool>* interrupt, int* replyLength, bool* sent) {
    message = original;
    message.SetStatus(0);
    if (used.packet == 0) {
        used.command = commandSequence.fetch_add(1) + 1;
    }
    message.SetSequence(used.command);
    *replyLength = 0;
    const uint32_t resendOf = used.packet;
    if (resendOf == 0 && link.IsOpen()) {
        // A crash sends its stop under the numbers after this request's.
        PublishCrashDatagrams(CrashStopDatagrams(link.Board(), link.Sequence() + 2, used.command + 1));
    }
    const int result = link.Attempt(message.bytes.data(), length, message.bytes.data(),
                                    static_cast<int>(message.bytes.size()), replyLength, resendOf, attempt, timeoutMs,
                                    interrupt, sent);
    used.packet = resendOf != 0 ? resendOf : link.Sequence();
    return result;
}

uint64_t ZuInterface::RequestStop() {
    boardIdle.store(false);
    PurgeQueue();
    std::lock_guard<std::mutex> guard(stopLock);
    const uint64_t request = ++stopRequests;
    stopHeldBy = request;
    stopOnTheWire.store(true);
    if (!stopRunning && !closing.load()) {
        // The last run has ended or is ending: it found nothing left to send
        // under this lock and ends without taking it again.
        if (stopThread.joinable()) {
            stopThread.join();
        }
        stopRunning = true;
        stopThread = std::jthread([this] { StopRun(); });
    }
    return request;
}

void ZuInterface::ReleaseStopHold(uint64_t request) {
    std::lock_guard<std::mutex> guard(stopLock);
    stopReleased = std::max(stopReleased, request);
}

void ZuInterface::ReleaseStopHolds() {
    std::lock_guard<std::mutex> guard(stopLock);
    stopReleased = stopRequests;
}

bool ZuInterface::StopHeld() const {
    std::lock_guard<std::mutex> guard(stopLock);
    return stopHeldBy > stopReleased;
}

void ZuInterface::WaitForTheStop(int ms) {
    std::unique_lock<std::mutex> guard(stopLock);
    stopChanged.wait_for(guard, std::chrono::milliseconds(ms), [this] { return !stopOnTheWire.load(); });
}

void ZuInterface::StopRun() {
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(stopLock);
            if (stopsAnswered >= stopRequests || closing.load() || !connected.load()) {
                // What cannot be sent now is not waited for: the link closed.
                stopOnTheWire.store(false);
                stopRunning = false;
                stopChanged.notify_all();
                return;
            }
        }
        // Answered, or the link closed or the object closing: the top of the
        // loop tells which.
        (void)SendStopUntilAnswered();
    }
}

bool ZuInterface::SendStopUntilAnswered() {
    Log("SendRequest\n");
    const CommandMessage original(CommandCode::Stop);
    const int length = static_cast<int>(CommandMessage::kHeaderSize);
    const int wait = std::max(1, std::min(timings.stopAttemptMs, timings.link.receiveTimeoutMs));
    ExchangeNumbers used;
    int busy = 0;
    for (int attempt = 0; !closing.load() && connected.load(); ++attempt) {
        CommandMessage message = original;
        int replyLength = 0;
        bool sent = false;
        int result = 0;
        {
            std::lock_guard<std::mutex> wire(wireLock);
            result = AttemptOnTheWire(message, original, length, used, attempt, wait, nullptr, &replyLength, &sent);
        }
        const bool answered = result == 0 && replyLength >= static_cast<int>(CommandMessage::kHeaderSize);
        if (answered || (result == UdpLink::kNack && ++busy >= timings.maxNackRounds)) {
            // A board that keeps answering busy is taken to refuse it.
            const bool accepted = answered && message.Status() == 0;
            lastResult.store(answered ? message.Status() : 1);
            if (accepted) {
                movedSinceStop.store(false);
            }
            Log("SendRequest end %d\n", accepted ? 0 : 1);
            {
                std::lock_guard<std::mutex> guard(stopLock);
                stopsAnswered = stopRequests;
                lastStopAnswer = accepted ? StopAnswer::Accepted : StopAnswer::Refused;
                stopOnTheWire.store(false);
                stopChanged.notify_all();
            }
            return true;
        }
        if (result == UdpLink::kNack) {
            used = ExchangeNumbers{};  // not taken: new numbers
        }
        if (!sent || result == UdpLink::kNack) {
            // Nothing waited for an answer: not at once again.
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        }
    }
    Log("SendRequest end %d\n", ETIMEDOUT);
    return false;
}

ZuInterface::StopAnswer ZuInterface::AwaitStop(uint64_t request) {
    // As long as one exchange's attempts and pauses last.
    int budgetMs = 0;
    for (int attempt = 0; attempt < std::max(timings.link.retryCount, 1); ++attempt) {
        budgetMs += timings.link.receiveTimeoutMs + timings.link.attemptPauseStepMs * attempt;
    }
    std::unique_lock<std::mutex> guard(stopLock);
    const bool over = stopChanged.wait_for(guard, std::chrono::milliseconds(budgetMs),
                                           [&] { return stopsAnswered >= request || !stopRunning; });
    if (!over || stopsAnswered < request) {
        return StopAnswer::NoAnswer;
    }
    return lastStopAnswer;
}

void ZuInterface::StartSendThread() {
    if (queue.Empty() || sendRunning.load()) {
        return;
    }
    std::lock_guard<std::mutex> guard(sendThreadLock);
    if (sendRunning.load() || closing.load()) {
        return;
    }
    if (sendThread.joinable()) {
        sendThread.join();  // the previous run has ended: it cleared sendRunning as its last act
    }
    sendRunning.store(true);
    sendThread = std::jthread([this] {
        SendData();
        sendRunning.store(false);
    });
}

void ZuInterface::SendData() {
    SendRun(ElapsedMilliseconds());
    Log("SendData exit\n");
}

void ZuInterface::SendRun(int64_t start) {
    if (!GetStatus()) {
        return;
    }
    if (!queue.movementStarted.load()) {
        if (queue.Empty()) {
            return;
        }
        Log("sendMovementStarted Queued = %d\n", static_cast<int>(queue.Size()));
        queue.movementStarted.store(true);
    } else if (queue.Empty()) {
        if (IsIdle()) {
            queue.movementStarted.store(false);
            Log("sendMovementStopped\n");
        }
        return;
    }
    int sent = 0;
    while (!closing.load()) {
        const std::optional<QueuedCommand> entry = queue.Front();
        if (!entry) {
            break;
        }
        CommandMessage message;
        std::copy(entry->message.begin(), entry->message.end(), message.bytes.begin());
        ItemTrace("send %d\n", static_cast<int>(message.Code()));
        ExchangeNumbers numbers;
        if (unansweredTicket == entry->ticket) {
            numbers = unansweredNumbers;
        }
        const Outcome outcome = Exchange(message, entry->payloadLength, nullptr, &numbers, entry->ticket);
        if (outcome == Outcome::Withdrawn) {
            break;
        }
        if (outcome != Outcome::Accepted) {
            // The entry stays at the front for the next run. Held, it waits
            // for the poll: a restart it sees purges the queue. One sent
            // before the check failed may have been taken: it goes again
            // under its numbers, as one left unanswered.
            const bool again = outcome == Outcome::Held ? numbers.packet != 0 : outcome == Outcome::NoAnswer;
            unansweredTicket = again ? entry->ticket : 0;
            unansweredNumbers = numbers;
            return;
        }
        unansweredTicket = 0;
        // Only the entry sent: after a purge the front is a newer command.
        queue.PopFront(entry->ticket);
        ++sent;
        if (ElapsedMilliseconds() - start > timings.sendRunMs || queue.Empty()) {
            break;
        }
    }
    Log("%d messages sent\n", sent);
}

bool ZuInterface::SendAndWaitMotion(std::function<bool()> send) {
    // Taken over here and destroyed before returning, on every path.
    const std::function<bool()> sender = std::move(send);
    if (sender && !sender()) {
        return false;
    }
    if (!GetStatus()) {
        return false;
    }
    for (int poll = 0; poll < timings.motionPolls && boardIdle.load(); ++poll) {
        link.Pause(timings.motionPollPauseMs);
        if (!GetStatus()) {
            return false;
        }
    }
    return !boardIdle.load();
}
