#pragma once
// The command layer of the controller link: the motion controller's
// vocabulary towards the board. Each command builds one CommandMessage and
// sends it at once (direct: true when the board answers with status 0),
// queues it for the send thread (queued: true once queued), or sends it and
// waits until the board starts moving (the jog starts). The layer keeps what
// the last status request said about the board (idle flag, ArcWait value,
// whether the link answers, the count of idle events) and owns the link
// (UdpLink), the send queue, the send thread and the stop thread, which puts
// a Stop ahead of everything (RequestStop).
//
// Thread rule: the controller's threads (its poll, and any thread that runs
// one of its operations, each under the controller's lock), the send thread,
// the stop thread and readers of the status and the queue (the window's leave
// dialog) use one object at the same time; RequestStop may come from any of
// them or the window. Exchanges are serialised by the request lock; the queue
// has its own lock; the status fields are atomics; the stop's record has the
// stop lock. The send and stop threads belong to the object: each runs one
// run at a time, never takes the controller's lock, and is joined by the
// destructor. Failure rule: commands report failure as false; nothing here
// throws except OpenLog.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/GeometryTypes.h"
#include "core/JogDirection.h"
#include "motion/SendQueue.h"
#include "motion/UdpLink.h"
#include "protocol/CommandMessage.h"

// Pauses and bounds of the command layer. The defaults are the real values;
// tests shorten them where that does not change what is tested.
struct InterfaceTimings {
    LinkTimings link;            // attempts and time-outs of one exchange; link.pause serves all pauses
    int nackPauseMs = 200;       // before sending again after a NACK
    int maxNackRounds = 50;      // NACK answers before the exchange fails
    int resetSettleMs = 500;     // after Reset, before the first status poll
    int resetPollPauseMs = 100;  // between failed status polls of the reset
    int resetPolls = 4;
    int motionPollPauseMs = 50;  // between the status polls of a jog start
    int motionPolls = 4;
    int sendRunMs = 50;          // a send run sends for about this long
    // How long each sending of a Stop waits for its answer, at most
    // link.receiveTimeoutMs: a board on a local network answers in a few
    // milliseconds, and a lost Stop goes again this soon.
    int stopAttemptMs = 50;
    // Answered status reads (GetStatus, GetParameters) are not written one by
    // one (about a hundred a second would fill the link log in an hour):
    // their count is written once this often. Every command, and every read
    // that failed, was NACKed or refused, is still written whole.
    int routineSummaryMs = 60000;
};

class ZuInterface {
public:
    // Opens the link log; one that cannot be opened stays closed and fails no
    // connect.
    explicit ZuInterface(InterfaceTimings timings = {});
    // Joins the send and stop threads. Neither disconnects nor closes the log.
    virtual ~ZuInterface();
    ZuInterface(const ZuInterface&) = delete;
    ZuInterface& operator=(const ZuInterface&) = delete;

    // ---- The eight operations of the controller's view of the link
    // Opens the link to host:8888 (a name or dotted IPv4 address); does not
    // talk to the board.
    virtual bool Connect(const std::string& host);
    virtual void Disconnect();
    virtual bool IsConnected() const { return connected.load(); }
    virtual bool IsLinkOk() const { return linkOk.load(); }
    // Link OK, queue empty and the board idle.
    virtual bool IsIdle() const;
    // Link OK and the board idle, whatever waits in the queue.
    bool IsBoardIdle() const { return linkOk.load() && boardIdle.load(); }
    // Rising edges of the board's idle bit; -1 after the link was lost.
    virtual int32_t IdleEventCount() const { return idleEvents.load(); }
    // The ArcWait value of the last status while the link is OK, else 0.
    virtual uint32_t ArcWait() const;
    // Command 34 with the flag.
    virtual bool UpdateConfig(bool flag);

    // ---- Commands (true: accepted by the board, or queued)
    bool Reset();  // purge, Reset, settle, status polls
    // Purge, then a Stop through RequestStop, waited for as long as one
    // exchange's attempts last; refused as for JogOn. False also when no
    // answer came in that time: the stop thread goes on sending it. A board
    // that took a Stop and has been sent nothing that moves or lights since
    // is not sent another.
    bool Stop(bool* refused = nullptr);
    bool Hold();
    bool Resume(bool* refused = nullptr);  // refused: as for JogOn below
    bool UpdateConfig();
    bool SetFirmwareUpdateMode();
    bool Reboot();
    // The status request and the status rule shared by every status poll.
    // Optional out-values; subCode is written only with stopFault.
    bool GetStatus(uint32_t* stopFault = nullptr, uint32_t* stopFaultSubCode = nullptr,
                   uint32_t* statusWord = nullptr);
    bool Setposition(const Position& position);
    bool FeedOverride(float percent);
    bool SpindleSpeedOverride(float value);
    // length record bytes (at most 256) at records.
    bool SetParameters(uint32_t length, const uint8_t* records, bool queued);
    // Replaces the length record bytes at records with the board's values;
    // the reply must carry the same records (ids and lengths) in the same
    // order, else records stay unchanged and false.
    bool GetParameters(uint32_t length, uint8_t* records);
    // refused, when given, is set when the board answered and refused the
    // command (it did not take it), as against no answer at all.
    bool JogOn(int32_t axis, float speed, JogDirection direction, bool* refused = nullptr);
    bool JogAxes(uint32_t axes, const std::array<float, 6>& speeds, bool* refused = nullptr);
    bool JogOff(int32_t axis);
    bool Command18(uint32_t first, uint32_t second);
    // count axis indices (0 to 6) at axes, referenced in that order; refused
    // as for JogOn.
    bool Home(int32_t line, int32_t count, const int32_t* axes, bool* refused = nullptr);
    bool MoveTo(int32_t line, const Position& target, float feed, bool pathFlag, bool queued);
    bool ProbeTo(int32_t line, const Position& target, bool probeFlag, bool queued);
    bool ProbeTo(int32_t line, const Position& target, float feed, bool queued);
    bool ArcTo(int32_t line, const Position& end, const Vector3& centre, const Vector3& normal, float feed,
               bool pathFlag, bool queued);
    bool Delay(int32_t line, uint32_t milliseconds, int32_t kind, bool queued);
    bool Spindle(int32_t line, bool on, float speed, bool queued);
    bool SpindleSpeed(int32_t line, uint32_t speed, bool queued);  // always queued
    bool SetOutput(int32_t line, uint16_t pin, bool polarity, bool value, bool queued);
    bool SetOutputs(int32_t line, uint32_t outputs, bool queued);
    // length data bytes (at most 256) at data.
    bool LoadProgramSegment(uint32_t index, uint32_t offset, const void* data, uint32_t length);
    bool SetProgramControl(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth);
    bool ThcControl(int32_t line, int32_t function);  // always queued
    bool ThcJog(int32_t direction);

    // ---- Send paths
    // One exchange under the request lock: status 0, the next command
    // sequence number, then the reply written over message. NACK answers are
    // waited out and the original request sent again, at most maxNackRounds
    // times. True when the board answered with status 0.
    // *replyPayloadLength, when given, receives the reply's payload size.
    bool SendRequest(CommandMessage& message, int payloadLength, int* replyPayloadLength = nullptr);
    // Appends the message to the send queue; always true.
    bool QueueRequest(const CommandMessage& message, int payloadLength);
    bool IsQueueEmpty() const { return queue.Empty(); }
    size_t QueueSize() const { return queue.Size(); }
    uint64_t QueuePurges() const { return queue.Purges(); }
    // Starts a send run on the send thread when commands wait and no run is
    // under way; otherwise nothing. Any thread; the controller's poll calls
    // it each turn.
    void StartSendThread();
    // One send run: status poll, then queued commands in order for about
    // sendRunMs. The send thread's body; tests may call it directly while no
    // send thread runs.
    void SendData();
    // Calls send, then polls the status until the board leaves idle; true
    // when it did.
    bool SendAndWaitMotion(std::function<bool()> send);
    // Removes every queued command unsent.
    void PurgeQueue();
    // Asked before each queued command goes out (by the send run, again
    // before each resend after a NACK or an unanswered attempt) and before a
    // direct command that moves or lights goes out again after an unanswered
    // attempt or a NACK: false when the board may no longer be the one the
    // command was meant for (it may have started over since the last status
    // read). The run then ends and the commands stay queued for whoever finds
    // out; the direct command fails as unanswered, or as refused after a
    // NACK. Set once, before the first send run; the check runs on the send
    // thread and on the thread of the direct command.
    void SetSendCheck(std::function<bool()> check) { sendCheck = std::move(check); }
    // The program's request to stop, set by its signal handler (non-zero once
    // made). From then on no queued command goes out until a Stop has been
    // sent: what was queued for the run is dropped by that Stop, and what is
    // queued after it goes as usual. Null: never held.
    void HoldQueuedCommandsOn(const std::atomic<int>* request) { stopRequest.store(request); }

    // ---- The Stop ahead of everything
    // Purges the queue and has the stop thread put a Stop on the wire at
    // once, whatever is under way: the attempt of any other exchange is cut
    // short and every exchange waits (each waiting attempt counted as
    // unanswered) until the board has answered the Stop, which goes again
    // every stopAttemptMs. From then on, what moves or lights, queued or
    // direct, is held (a queued command stays queued, a direct one is
    // refused) until the hold is released: by ReleaseStopHold with this
    // number or a later one, by a Stop answered or a Reset taken. Any thread;
    // never waits for the board. Returns the request's number.
    uint64_t RequestStop();
    void ReleaseStopHold(uint64_t request);
    // A Stop on the wire, not yet answered.
    bool StopOnTheWire() const { return stopOnTheWire.load(); }
    // Armed (the controller drives the board), a status request that gets no
    // answer at any attempt requests a Stop at once (RequestStop) and is
    // counted in Silences, so that the owner finds the link lost. Only while
    // the connection it was asked on is still the open one: a request made on
    // a closed link, or on one a Connect has replaced since, says nothing of
    // the board the open link talks to.
    void StopWhenSilent(bool armed) { stopWhenSilent.store(armed); }
    uint32_t Silences() const { return silences.load(); }

    // ---- Link log (process-wide)
    // Opens "ZuInterface.log" as a new empty file; throws std::runtime_error
    // "Unable to open ZuInterface.log" when it cannot.
    static void OpenLog();
    static void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Writes the log's buffered lines to the file.
    static void FlushLog();
    static void CloseLogs();

    // ---- For the controller's diagnostics and the tests
    uint32_t CommandSequence() const { return commandSequence.load(); }
    int32_t LastResult() const { return lastResult.load(); }
    bool MovementStarted() const { return queue.movementStarted.load(); }
    bool IsSendRunning() const { return sendRunning.load(); }
    // The transport, for its packet trace and counters. Use only while no
    // exchange runs.
    UdpLink& Link() { return link; }

private:
    // How an exchange ended. Withdrawn: a queued command purged before it
    // went out. Held: a queued command not sent, the send check having failed
    // or the program stopping.
    enum class Outcome { Accepted, Refused, NoAnswer, Withdrawn, Held };
    // The packet and command sequence numbers an exchange went out under.
    struct ExchangeNumbers {
        uint32_t packet = 0;   // 0: new numbers
        uint32_t command = 0;
    };
    // SendRequest's body. numbers, when given, may name the numbers of an
    // unanswered earlier exchange of the same message to send it again under
    // them; it receives the numbers used. ticket, when not 0, is the queued
    // entry the message copies: it goes out only while that entry is still
    // the queue's front, checked under the request lock, so a command purged
    // by a Stop or a Reset is never sent after it.
    Outcome Exchange(CommandMessage& message, int payloadLength, int* replyPayloadLength, ExchangeNumbers* numbers,
                     uint64_t ticket = 0);
    // One attempt of original under the exchange's numbers (new ones at its
    // first), the reply into message; the caller holds the wire lock. A
    // result as UdpLink::Attempt's.
    int AttemptOnTheWire(CommandMessage& message, const CommandMessage& original, int length, ExchangeNumbers& used,
                         int attempt, int timeoutMs, const std::atomic<bool>* interrupt, int* replyLength,
                         bool* sent);
    // SendData's body; start is the run's start (link clock, ms).
    void SendRun(int64_t start);
    // SendRequest that also tells, in *refused when given, whether the board
    // refused it.
    bool SendNotingRefusal(CommandMessage& message, int payloadLength, bool* refused);
    bool Dispatch(CommandMessage& message, int payloadLength, bool queued);
    void ApplyStatus(uint32_t statusWord);
    void ApplyStatusFailure();
    // A status asked on connection `askedOn` (a value of connects) went
    // unanswered: when that connection is still the open one, the board is
    // sent its Stop, the silence counted, and true.
    bool StopForSilence(uint32_t askedOn);

    // A request to stop made and no Stop sent since.
    bool StoppingUnstopped() const;

    // How a Stop ended for the one who waits for it.
    enum class StopAnswer { Accepted, Refused, NoAnswer };
    // The stop thread's body: sends Stops until every request is answered,
    // the link is closed or the object closing.
    void StopRun();
    // Sends one Stop (again at every attempt) until the board answers it;
    // false when the link closed or the object is closing first.
    bool SendStopUntilAnswered();
    // Waits until a Stop answered covers request, the stop thread gives up,
    // or as long as one exchange's attempts last.
    StopAnswer AwaitStop(uint64_t request);
    // A hold for a stop open: see RequestStop.
    bool StopHeld() const;
    // Releases every hold made so far.
    void ReleaseStopHolds();
    // Waits while a Stop is on the wire, at most ms. Never with the wire lock
    // held.
    void WaitForTheStop(int ms);
    InterfaceTimings timings;
    std::function<bool()> sendCheck;
    std::atomic<const std::atomic<int>*> stopRequest{nullptr};  // see HoldQueuedCommandsOn
    std::atomic<bool> stopSentOnRequest{false};                 // a Stop went out after the request
    UdpLink link;
    SendQueue queue;

    std::atomic<bool> connected{false};
    // Connects made so far: the number of the open connection. Written under
    // the request lock.
    std::atomic<uint32_t> connects{0};
    std::atomic<uint32_t> commandSequence{0};
    std::atomic<int32_t> lastResult{0};
    std::atomic<bool> boardIdle{true};
    std::atomic<uint32_t> arcWait{0};
    std::atomic<bool> linkOk{false};
    std::atomic<int32_t> idleEvents{0};
    // The idle bit of the last successful status, to find rising edges.
    std::atomic<bool> lastStatusIdle{false};

    // Held for one request/reply exchange (all attempts of one link request,
    // or one attempt at a time where resends are checked first) and by
    // Connect and Disconnect; any thread that sends a request takes it, but
    // the stop thread.
    std::mutex requestLock;
    // Held for one attempt (the datagram out and the wait for its answer) and
    // by Connect and Disconnect, after the request lock: the stop thread
    // takes only this one, between the attempts of the exchange under way.
    std::mutex wireLock;

    // The Stop ahead of everything. The lock guards the counts and the stop
    // thread's start and join; the condition tells the waiters of a Stop
    // answered and of the wire free. Requests are numbered from 1; a Stop
    // answered covers every request made before its answer came, as nothing
    // else went to the board meanwhile.
    mutable std::mutex stopLock;
    std::condition_variable stopChanged;
    uint64_t stopRequests = 0;    // the last request's number
    uint64_t stopsAnswered = 0;   // the last request covered by an answered Stop
    StopAnswer lastStopAnswer = StopAnswer::NoAnswer;
    uint64_t stopHeldBy = 0;      // the last request that holds
    uint64_t stopReleased = 0;    // holds up to this request released
    std::jthread stopThread;
    bool stopRunning = false;     // under stopLock: the stop thread has work
    // Set from a request until every request is answered (or the stop thread
    // gives up): the exchange under way cuts its attempt short.
    std::atomic<bool> stopOnTheWire{false};
    // Since the last Stop the board accepted, something that moves or lights
    // went out (or none was accepted yet).
    std::atomic<bool> movedSinceStop{true};
    std::atomic<bool> stopWhenSilent{false};
    std::atomic<uint32_t> silences{0};

    // Held while a send thread is started or joined.
    std::mutex sendThreadLock;
    std::jthread sendThread;
    // Set by StartSendThread before the thread starts, cleared by the thread
    // as its last act: at most one run at a time.
    std::atomic<bool> sendRunning{false};
    // Set by the destructor: a run under way ends at its next step.
    std::atomic<bool> closing{false};
    // Answered status reads not yet counted in the link log, and when the
    // count began (ms of the link clock; -1: not yet).
    std::atomic<int32_t> routineReads{0};
    std::atomic<int64_t> routineSince{-1};
    // Counts an answered status read; writes the count when the summary is
    // due (or at once when force).
    void NoteRoutineReads(int32_t answered, bool force);
    // The queued command whose last exchange got no valid answer, and the
    // numbers it went out under: the next run sends it again under them, so a
    // board that took it and lost the answer does not carry it out twice.
    // Touched only by the send run (one at a time).
    uint64_t unansweredTicket = 0;
    ExchangeNumbers unansweredNumbers;
};
