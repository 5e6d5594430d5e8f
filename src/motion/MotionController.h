#pragma once
// The motion controller: the one object through which the program runs the
// machine. It implements the motion interface: every operation does what the
// acceptance table (McState.h) gives for the current state. It owns the
// loaded cutting program, the eight states, the link to the board (created by
// the first connect) and the background thread that polls the board every
// turn (BackgroundPoll.cpp).
//
// Thread rule. The poll thread, the controller's own, lives while the
// controller is fully built. Each turn it holds the controller's lock
// (`lock_`) but for its sleep: it does the asks queued since the last turn,
// reads the board's status, queues the next piece of a run and publishes the
// snapshot. Every board command the window gives is such an ask: the window's
// thread (the owner's, SetWindowThread) reaches the controller only through
// its door (ControllerDoor.h), which offers only what never waits for the
// board. The lock is kept off that thread: the poll holds it through its
// exchanges with the board, seconds at a time on a link that loses datagrams.
// In builds with assertions Lock counts each take there (WindowLockTakes),
// and tests of a start, a run, a program put in place, a rewind and a close
// find none. The poll alone holds the loaded program (one shared pointer,
// swapped, never replaced under a reader): a load's, a program made again's,
// a restore's and a close's program is made beside the window and asked of
// the poll (asks::TakeProgram), as are a rewind and a path of the parts
// ticked (asks::RewindProgram, asks::TakeCutPath); the window reads the one
// the snapshot published. The presenter's background line reads and writes
// files and makes a start's path, holding the lock at most to copy a few
// settings. Any other thread (the tests) may call the operations directly:
// each holds the lock for its whole run and may talk to the board. The link's
// send thread (ZuInterface) never takes the lock: its check before each
// queued command (BoardKeptItsConfiguration) reads atomics and asks the
// board. So every state change is whole, and the state, the program, the
// status buffer, the jog directions and the flags are never used by two
// threads at once. Each group's heading (----) below gives its members'
// thread rule; a member's comment gives one only where it differs.
//
// Failure rule: nothing throws but the constructor, which throws the link
// log's std::runtime_error when the log cannot be opened.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "core/Geometry.h"
#include "core/MotionTypes.h"
#include "motion/ControllerAsks.h"
#include "motion/McState.h"
#include "motion/WorkFile.h"
#include "motion/ZuInterface.h"
#include "motion/ZuMotionInterface.h"
#include "params/ParameterValues.h"
#include "parts/CncProgram.h"
#include "parts/CncProgramFile.h"
#include "parts/WorkOptions.h"

class MachineParameters;
class ParameterBase;
class ParameterBuffer;

// Called by the poll thread, with 0, when the board reports the end of a cut
// profile, under the controller's lock: must not wait for the window's
// thread, which may be waiting for that lock.
using ChangeListener = std::function<void(int32_t)>;

// Saved work read beside the window (MotionController::ReadWork), made a
// ProgramSwap to be put in place (asks::TakeProgram).
struct WorkRead {
    WorkJob job;
    CncProgram program;
    bool read = false;
    std::string failure;  // why the file was not read, in the log's words
};

// What the window reads of the controller's state, as the controller last
// published it (MotionController::Snapshot).
struct ControllerSnapshot {
    MotionStates state = MotionStates::Init;
    // A run of the loaded program is in Execute or held (ProgramRunUnderway).
    bool programRunUnderway = false;
    // The parts (an outline or open contour with its holes) the last run of
    // the program to end left with a contour of its cut path still to cut,
    // counted as it ended: of the program that ran.
    size_t partsLeftUncut = 0;
    // The loaded program's cut path as picking reads it: the one in place
    // when the snapshot was published, kept whole while the reader holds it.
    PickablePathPtr cutPath = std::make_shared<const PickablePath>();
    // The loaded program: the one in place when the snapshot was published,
    // kept alive while the reader holds it. The poll puts another in its
    // place (asks::TakeProgram); in place it changes only its cursor, its cut
    // path (made again of its parts, which stay as they are), its parts'
    // enabled flags (atomics) and, when a program remade of it takes its
    // place, its document, which that one takes (the asker reads no document
    // while it waits).
    std::shared_ptr<CncProgram> program;
};

// A program made beside the window to take the loaded one's place
// (asks::TakeProgram): a load's, a program made again's (a kerf, an
// alignment), a restore's or a close's (an empty one). Once the ask is done
// program holds the one it replaced, for the asker to free beside the window.
struct ProgramSwap {
    enum class Kind : uint8_t { Load, Remake, Close, Restore };
    Kind kind = Kind::Load;
    std::shared_ptr<CncProgram> program;
    // A remake's: the program it was made of (it takes that one's document);
    // refused once another is in place.
    std::shared_ptr<CncProgram> madeOf;
    CncProgram::EstimatePlan plan;  // program's estimate, planned apart
    std::string path;     // a load's file
    WorkOptions options;  // a load's settings, its file header's when options.present
    WorkJob job;          // a restore's settings and origin
    // Set by the poll: program is in place (a restore's upload may yet have
    // been refused), or refused for a run of the program underway.
    bool adopted = false;
    bool runUnderway = false;
};

// Periods of the controller and of the link it creates. Tests shorten them
// where that changes nothing they test.
struct ControllerTiming {
    std::chrono::milliseconds pollSleep{10};  // between two poll turns
    InterfaceTimings link;                    // the link's attempts, time-outs and pauses
    // Called on the poll thread at the start of every turn, for measurements.
    std::function<void()> onTurn;
};

class MotionController : public ZuMotionInterface {
public:
    // Both start the poll thread last. Uses the process-wide parameter set.
    explicit MotionController(ControllerTiming timing = {});
    // Uses the given set (tests give each controller a set of its own).
    explicit MotionController(MachineParameters& parameters, ControllerTiming timing = {});
    MotionController(const MotionController&) = delete;
    MotionController& operator=(const MotionController&) = delete;
    // Stops and joins the background thread first, then closes the link.
    ~MotionController();

    // ---- The motion interface: each does its current state's action
    // (StateOperations.cpp). Any thread but the window's: each holds the lock
    // for its whole run and may wait for the board for seconds; SetParameter
    // and GetParameter take no lock. The window calls none of them: the poll
    // does them for its asks (its rewind is asks::RewindProgram, its close
    // asks::TakeProgram).
    bool SetParameter(int32_t id, const void* value) override;
    bool GetParameter(int32_t id, void* buffer, const size_t* size) override;
    bool UpdateParameters() override;
    bool Connect() override;
    bool Reset() override;
    bool Reserved5() override;
    bool LoadProgram(const std::string& path, bool loaderFlag, ProgramLoadMessages& errors) override;
    bool SaveProgram(const std::string& path) override;
    bool ClearProgram() override;
    bool RewindProgram() override;
    bool Stop() override;
    bool Hold() override;
    bool Execute() override;
    bool ExecuteFromPosition(const Position& point) override;
    bool Home(const std::vector<int32_t>& axes) override;
    bool StartIHS() override;
    bool Jog(int32_t axis, JogDirection direction, float speed) override;
    bool JogAxes(uint32_t mask, const float factors[6]) override;
    bool JogOff(int32_t axis) override;
    bool ProgramJogOn(bool backwards) override;
    bool ProgramJogOff() override;
    bool RapidTo(const Position& target) override;
    bool SetOutputs(uint32_t outputs) override;
    bool SetTorch(bool on) override;
    bool SetFeedOverride(float percent) override;
    bool SetProgramOffset(const Position& offset) override;
    bool SetStoredFlag(bool flag) override;
    bool SetUseCuttingFeedRate(bool on) override;
    bool Reserved28() override;
    bool Reserved29() override;
    bool SetKerf(float kerf) override;
    bool SetRotation(float angle) override;
    bool ReprocessProgram() override;
    // The program's run-time estimate, seconds; the same in every state. Any
    // thread, no lock: the total of the last plan finished.
    virtual float EstimatedTime();
    // Seconds the program still needs, never below 0: the estimate of the
    // parts not yet cut, and during a run of the program the current part's
    // estimate counted down from when it began. 0 once every part is cut. Any
    // thread, no lock: it reads atomics.
    float RemainingTime();

    // A move refused for leaving the table or a soft limit: the axis (0 X to
    // 5 C) and the limit it would pass, mm in machine coordinates.
    struct MoveRefusal {
        int32_t axis = 0;
        float limit = 0.0f;
    };

    // ---- The window's board commands (ControllerAsks.cpp): its jogs, stop,
    // hold, resume, moves, touch-off, manual cut, torch and output switches,
    // its settings uploads and feed override. Any thread, no lock, no board
    // talk: the ask joins a line that the poll thread works through in order
    // at the start of its next turn (woken at once), each as the operation
    // its payload names would do it (see ControllerAsks.h). So a release
    // asked while its press still waits is done after the press. An ask is
    // refused at once, nothing queued, when the line is empty and the current
    // state refuses its row outright (no board, or a stop that cannot reach
    // it); a start, when the program is leaving (RefuseStarts).
    //
    // A jog, a jog's release, a program jog's start and end, the torch height
    // jog and a status lamp keep no outcome: what came of them is read from
    // the controller's state and jog records, never waited for. True when
    // queued.
    bool Ask(asks::Unfollowed ask);
    // Every other ask keeps its outcome: the ticket for TakeAskOutcome (0:
    // refused at once, nothing queued). An upload asked while another of its
    // kind still waits in the line is folded into that one, whose ticket it
    // returns: a burst of changes (a slider dragged) makes one exchange, not
    // one a frame. An upload the board did not take is logged; the parameters
    // it carried stay marked modified, so the next one sends them again.
    uint32_t Ask(asks::Followed ask);
    // Asks not yet done (queued or being done).
    size_t PendingAsks() const;

    enum class AskOutcome {
        Done,     // the controller took it (GoToOrigin: every step)
        Refused,  // the state or the board refused it; nothing more is done
        Dropped,  // given up before it was done: a stop or the leave came first
    };
    // What became of one ask, with the reason of a refusal where the
    // controller knows more than that the state or the board refused it.
    struct AskRecord {
        uint32_t ticket = 0;
        AskOutcome outcome = AskOutcome::Done;
        std::optional<MoveRefusal> limit;  // a move refused at a limit before it went out
    };
    // The operator's stop, done as Stop at the poll's next turn (woken at
    // once), ahead of every ask queued and dropping the presses among them. 0
    // when nothing is queued and the current state refuses a stop. A stop
    // asked with nothing under way and overtaken by a start (see asks::Stop)
    // is Dropped.
    uint32_t AskStop();
    // What became of the ask, once: empty while it is still to be done (or
    // for a ticket already taken or never given). The oldest records not
    // taken are forgotten past kKeptOutcomes. Takes only the asks' own lock.
    std::optional<AskRecord> TakeAskOutcome(uint32_t ticket);

    // Made by ValueFor: see AskedValue (ControllerAsks.h).
    using AskedValue = ::AskedValue;
    template <class P>
    static AskedValue ValueFor(P& parameter, typename P::ValueType value) {
        static_assert(sizeof value <= sizeof(AskedValue::raw));
        AskedValue asked;
        asked.parameter = &parameter;
        std::memcpy(asked.raw.data(), &value, sizeof value);
        return asked;
    }
    // The machine mode set now (marked modified even when unchanged); then
    // the modified parameters uploaded in any state and the estimate planned.
    uint32_t AskSetMachineMode(int32_t mode);
    // The simulation mode set now (marked only when it changes); the upload
    // done as asks::UpdateParameters.
    uint32_t AskSetSimulationMode(bool on);
    // Where the operator's stop of a program run is taken up again: with a
    // radius above 0, the nearest point of the cut path within it (state
    // UserStop), or the tool's position with nothing to resume from (state
    // None) when the path lies farther; so also for a stop of a run that was
    // refused. With 0 (as built), the tool's position. The point is recorded
    // by the poll as the run ends, so it never waits for a frame.
    void SetStopPointSnap(float radiusMm) { stopPointSnapMm_.store(radiusMm); }

    // The loaded program as the snapshot published it.
    std::shared_ptr<CncProgram> LoadedProgram() const;

    // A run is queued a piece at a time as the board takes it: the send queue
    // holds this many of its commands at most, and the commands of one
    // segment more.
    static constexpr size_t kRunQueueDepth = 1000;

    // ---- A start of the program's run in three steps, so that on a large
    // program the linear work (the cut path of the parts left, its bounds,
    // for a start from a point the search for it and the copy of the rest)
    // runs beside the window while the poll goes on. Execute and
    // ExecuteFromPosition do all three on the caller's thread.
    using PreparedStart = ::PreparedStart;  // below
    // Window thread (the owner's), no lock: the checks that need no path (the
    // state, the references, starts refused). False: refused at once, nothing
    // changed. True: the start is prepared from here; nothing goes to the
    // board before FinishStart.
    bool BeginStart(PreparedStart& start);
    // Any thread: makes what the start needs of the program (the path, its
    // index, bounds, cut lengths and estimate), holding the lock only to copy
    // the estimate's speeds. Only reads the program, whose parts nobody may
    // change meanwhile but through their enabled flags (a change gives the
    // start up, see GiveUpStart). Then waits until the poll has done (or
    // dropped) every ask asked before BeginStart, or until the start is given
    // up or cancelled: an upload asked before the press reaches the board
    // before the run's first command. So it must not be called with the
    // controller's lock held while asks wait. Every step looks at cancel
    // every few thousand segments: a cancel ends it at once, with nothing
    // made (start.cancelled), and the start then sends nothing.
    void PrepareStart(PreparedStart& start, const std::atomic<bool>& cancel) const;
    // Any thread but the window's (the poll, for AskFinishStart), under the
    // lock for a time that does not grow with the program: puts the prepared
    // path and estimate in place and queues the run's first piece, as
    // Execute. False, nothing sent, when the start was given up since
    // BeginStart (start.givenUp) or a check refuses it (a limit).
    bool FinishStart(PreparedStart& start);
    // FinishStart done on the poll thread in its turn, behind what was asked
    // before, so the window never waits for the lock. Any thread, no lock.
    // The ticket is for TakeAskOutcome: Done once the run is under way;
    // Refused when the start was refused or given up (start.givenUp then
    // tells which); Dropped when a stop came first. 0, nothing queued, when
    // the start was given up already (start.givenUp set) or the state refuses
    // it now. The poll keeps no hold on start once the outcome is recorded:
    // its owner frees what is left of it (the path the run replaced).
    uint32_t AskFinishStart(std::shared_ptr<PreparedStart> start);
    // The start being prepared, if any, is given up: its FinishStart is
    // refused. A stop, a reset, a connect, a state change and a change of the
    // program do it. Any thread, no lock.
    void GiveUpStart() { startTicket_.fetch_add(1); }

    // From now on every start of a run is refused, and one being queued is
    // given up and the board stopped: the program is leaving. So are the jog
    // and program jog starts and torch lightings asked and not yet taken by
    // the poll, and every later one. Any thread, no lock (a stop request's
    // thread calls it while the owner's may be inside a start).
    void RefuseStarts();
    // The program's request to stop (set by its signal handler): from the
    // moment it is made, nothing queued goes out before the board's Stop (see
    // ZuInterface::HoldQueuedCommandsOn). Set once, on the owner's thread
    // before its first frame and the first connect; it takes the lock.
    void HoldQueuedCommandsOn(const std::atomic<int>* request);

    // ---- The controller's own operations, by the same table, called as the
    // motion interface's (any thread but the window's, under the lock) unless
    // said otherwise.
    // The torch height jog during a cut: 0 off, 1 up, 2 down.
    bool ThcJog(int32_t direction);
    bool ManualCut(const Position& target);
    bool SetPosition(const Position& position);
    bool SetOutputPin(const OutputPin& pin, bool on, bool immediate);
    bool LoadProgramData(uint32_t target, const void* data, uint32_t size);
    bool Spindle(int32_t line, int32_t state, uint8_t speed);
    // Stores speed into SpindleRPM (marked modified) before forwarding.
    bool SpindleSpeed(int32_t line, uint32_t speed, bool third);
    bool SpindleSpeedOverride(float percent);
    bool SetProgramControl(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth);
    // A held program runs on from where it was held.
    bool Resume();
    bool SaveWork(const std::string& path);
    // Why a save was not made: refused by the state (a program runs, no
    // board), or the write's reason (a full disk, a folder that cannot be
    // written).
    struct SaveFailure {
        bool refused = false;
        // The write's reason; when refused, empty for the state's refusal, or
        // the caller's own (a load under way).
        std::string reason;
        WorkSaveFault fault = WorkSaveFault::None;  // of a work save that was not written
    };
    // ---- A save of the work in two halves, so that a large job is written
    // off the GUI thread: PrepareWorkSave takes, where the state allows a
    // save, what the file keeps besides the program (false: refused);
    // WriteWork encodes the program and writes the file, and on false says
    // why in failure (may be null). Neither takes the lock: PrepareWorkSave
    // reads the state and the settings as they are (each whole; nothing of
    // the poll's changes them but asks the window made), WriteWork reads the
    // program, which the caller keeps unchanged until it returns. SaveWork
    // does both on the caller's thread under the lock. The window calls
    // PrepareWorkSave, its line WriteWork.
    bool PrepareWorkSave(WorkJob& job);
    // giveUp (may be null): set, the save ends at the next piece of the file.
    bool WriteWork(const std::string& path, const WorkJob& job, SaveFailure* failure = nullptr,
                   const std::atomic<bool>* giveUp = nullptr);
    // ---- A save of the program in the same two halves: PrepareProgramSave
    // takes the state's consent and the file header's settings, WriteProgram
    // writes the program; neither takes the lock, as for the work.
    // SaveProgram does both on the caller's thread; the window and its line
    // split them as a save of the work.
    bool PrepareProgramSave(WorkOptions& options);
    bool WriteProgram(const std::string& path, const WorkOptions& options, SaveFailure* failure = nullptr);
    // ---- A restore of saved work in two halves, as a program load: ReadWork
    // reads the work file into a WorkRead, RestoreWork puts it in place.
    // Any thread, without the lock: reads and checks the whole file. On false
    // the reason is logged and work.read stays false. giveUp (may be null):
    // set, the read ends at the next piece of the file.
    static bool ReadWork(const std::string& path, WorkRead& work, const std::atomic<bool>* giveUp = nullptr);
    // Where the state allows a restore: done as asks::TakeProgram does the
    // window's; true when the board took the settings and origin. The read
    // program's segment index is taken as it is: it must be indexed (made by
    // a reorder or UpdateBounds).
    bool RestoreWork(WorkRead& work);
    // Both halves at once, on the caller's thread.
    bool RestoreWork(const std::string& path);
    // ---- A program load in two halves, so that a long one runs off the GUI
    // thread while the poll goes on: ReadProgram reads the file into a
    // program of its own, which the window asks the poll to put in place
    // (asks::TakeProgram).
    struct ProgramRead {
        CncProgram program;
        WorkOptions options;  // the cut settings, the file's header's when options.present
        std::string path;
        bool loaded = false;
        bool cancelled = false;
        ProgramLoadMessages errors;
    };
    // Any thread. Holds the lock only to copy the settings a load keeps from
    // the loaded program; the file is read, its parts built, kerfed and
    // indexed without it. cancel (may be null) stops the read early; the
    // result is then marked cancelled.
    void ReadProgram(const std::string& path, bool loaderFlag, ProgramRead& read,
                     const std::atomic<bool>* cancel);

    // ---- Queries and settings that bypass the state: any thread, no lock,
    // unless said otherwise.
    // Above Disconnected, a link exists and its last status poll was
    // answered.
    bool IsConnected() const;
    // MotionState is not Disconnected, Home, Jog or Execute and the board
    // reports idle.
    bool IsIdle() const;
    int32_t ArcWait() const;
    int32_t IdleEventCount() const;
    // The torch was lit by hand and nothing has put it out since (see
    // torchLitByHand): what a torch switch follows when no output pin reports
    // the torch.
    bool TorchLitByHand() const;
    Position ToolPosition() const;  // MachineCoordinate minus ProgramOffset
    // Seconds since the running program started; 0 outside Execute.
    float ElapsedTime();
    // A run of the loaded program is in Execute or held; a rapid, a manual
    // cut or a torch or height sequence is none. Takes the lock: the window
    // reads Snapshot().programRunUnderway instead.
    bool ProgramRunUnderway();
    // The state as the controller last published it: at the end of every poll
    // turn, after each ask the poll has done and at every change of state,
    // each time under the lock. Takes only the snapshot's own lock, which no
    // exchange with the board ever holds, so the window reads it without
    // waiting for the board.
    ControllerSnapshot Snapshot() const;
    Position CurrentPosition() const;
    Position ProgramOffset() const;
    // Sent to the board at once, without the lock: not on the window's
    // thread, which asks it (asks::UpdateConfig).
    bool UpdateConfig(bool flag);
    // Polls IsIdle every millisecond, counting 10 ms off the budget per poll;
    // true when idle was seen within it. Must not be called with the lock
    // held, nor on the window's thread.
    bool WaitIdle(float seconds);

    // The poll calls it (see ChangeListener). The owner adds its own right
    // after construction.
    void AddLineListener(ChangeListener listener);
    // Stops and joins the background thread; the owner may call it before it
    // destroys what its listeners use. Idempotent. On the poll thread itself
    // (a listener) it only ends the loop.
    void StopBackground();
    // StopBackground was called: no status is read any more.
    bool BackgroundStopped() const { return stopFlag_.load(); }
    // Plans the loaded program's run-time estimate again in place, without
    // the lock: the caller holds it or no upload can run meanwhile (the
    // presenter's start-up, before the first connect).
    void UpdateTimeEstimate();
    // Copies the speeds the loaded program plans its estimate with, holding
    // the lock only for that (the poll changes them under it when it
    // configures a board that started over). With them a path made beside the
    // window is planned there too (CncProgram::PlanApart) and the plan put in
    // place later (TakePlan).
    void CopyPlanSpeeds(CncProgram::EstimatePlan& plan) const;

    // The last refusal of a move's bounds by an operation called on the
    // caller's own thread (an ask's is in its record, a start's in the
    // PreparedStart), forgotten by the call.
    std::optional<MoveRefusal> TakeMoveRefusal();

    // The loaded program, for the threads that call the operations directly
    // (the tests), under the lock. The window and the jobs of its line read
    // the one the snapshot published.
    CncProgram& Program() { return *program_; }
    // Null before the first connect; then the same object until destruction.
    ZuInterface* Link() const { return link_.load(); }
    MotionStates CurrentStateId() const { return current_.load()->Id(); }
    // What the current state does with the operation (the table's cell).
    McAction ActionFor(McOp op) const { return McActionFor(op, CurrentStateId()); }
    // The controller's lock: see the thread rule above.
    std::unique_lock<std::recursive_mutex> Lock() const {
        NoteLockTaken();
        return std::unique_lock(lock_);
    }
    // The thread the window's frames run on: its owner's. Set once, by the
    // owner, before the first frame.
    void SetWindowThread(std::thread::id id) { windowThread_.store(id); }
    // The lock's takes on the window's thread (0 in builds without assertions).
    uint32_t WindowLockTakes() const { return windowLockTakes_.load(); }
    // ---- Counters (since construction) and records.
    int64_t StartTime() const { return startTime_.load(); }
    // How often the board was seen to have started over (switched off and
    // on): a status read gave a counter lower than the one before, and the
    // board only ever counts them up while it runs. Its position and
    // references are then not the ones the program knew.
    uint32_t BoardRestarts() const { return boardRestarts_.load(); }
    // How often a board lost by the link answered again and was stopped, its
    // torch and cut outputs switched off; the controller stays Disconnected
    // until the operator resets.
    uint32_t LinkReturns() const { return linkReturns_.load(); }
    // Why the torch a stop left at cutting height was not raised to SafeZ
    // (RaisesSkipped).
    enum class RaiseSkip : uint8_t {
        None = 0,
        TorchNotOut = 1,  // at rest, the board still reports the torch or a cut output on
        NoLink = 2,       // the board stopped answering before the rise was over
        Fault = 3,        // a fault (or another order) ended the run first
        Refused = 4,      // the board refused the rise: it stays where it rested
        Restart = 5,      // the board started over during the run: its references are gone
    };
    // Each also comes as a RiseSkipped event.
    uint32_t RaisesSkipped() const { return raisesSkipped_.load(); }
    RaiseSkip LastRaiseSkip() const { return lastRaiseSkip_.load(); }
    // How often a rise after a stop went out to the board; the run lasts
    // until the board rests.
    uint32_t RisesStarted() const { return risesStarted_.load(); }
    // How often the poll sent the torch-off and the cut outputs' off again to
    // a board that, at rest after a stop, still reported the torch or a cut
    // output on.
    uint32_t TorchOffsResent() const { return torchOffsResent_.load(); }
    // How often a poll turn read the board's status whole and looked at it:
    // what the controller reports after the count moved rests on a read made
    // after the moment the count was taken.
    uint32_t StatusReads() const { return statusReads_.load(); }
    // The board's last status reports the torch lit or a cut output on.
    bool BoardTorchLit() const;
    // What the board did that answers no ask, for the window to tell.
    struct BoardEvent {
        enum class Kind : uint8_t {
            Restarted,     // counted in BoardRestarts
            LinkReturned,  // counted in LinkReturns
            JogAtEdge,     // the poll stopped a jog at the table's edge, at edge
            RiseSkipped,   // counted in RaisesSkipped, why in rise
            TorchLeftLit,  // at rest after a stop the board reports the torch or a cut output on (once a stop)
        };
        Kind kind = Kind::Restarted;
        MoveRefusal edge;
        RaiseSkip rise = RaiseSkip::None;
    };
    // The events since the last call, oldest first; past kKeptEvents the
    // oldest are forgotten (nobody takes them).
    std::vector<BoardEvent> TakeBoardEvents();
    static constexpr size_t kKeptEvents = 64;
    // Axes (bit n for axis n) whose reference a board restart took and no
    // homing has made again; while any is left, runs, rapids, manual cuts and
    // a new origin are refused.
    uint32_t UnreferencedAxes() const { return unreferencedAxes_.load(); }
    // The axis (0 X to 5 C) is referenced as the board confirmed it: a homing
    // of it was counted done and neither a board restart nor a new homing of
    // it has taken that since. Never while the board does not answer.
    bool IsAxisReferenced(int32_t axis) const;
    // Operations the states have refused (diagnostics).
    uint32_t RefusedOperations() const { return refusals_.load(); }

private:
    // The operations are carried out through the workers below, the poll's
    // steps and the state it keeps under the lock; tests reach what they need
    // of them through the one test seam.
    friend struct MotionControllerTestAccess;

    // Per axis (0 X to 5 C), the direction of its jog, none at rest.
    using AxisJogs = std::array<std::optional<JogDirection>, 6>;

    // ---- The states' own steps (StateOperations.cpp), under the lock.
    // The state-change protocol's calls for the state left and the state
    // entered: false cancels the change.
    bool OnExit(MotionStates state);
    bool OnEnter(MotionStates state);
    // The current state's step, once per poll turn without a new stop fault.
    // bits: bit 0 = the link reports the board idle now, bit 1 = it did at
    // the previous call.
    void BackgroundProc(int bits);
    // The table refuses the operation in this state: false, nothing done.
    bool Refused();
    // The current state's action for op is action; otherwise refused.
    bool Accepts(McOp op, McAction action);
    // The link, where the state's action for op is action and a link exists;
    // otherwise refused, and null.
    ZuInterface* AcceptedLink(McOp op, McAction action);
    // A board that restarted has lost its references: what starts a program
    // or a move to a position waits until they are made again. True (counted
    // as a refusal) while an axis is unreferenced.
    bool RefusedUnreferenced();
    // The operator stopped a run of the program: the point to resume from is
    // where the machine stands.
    void RecordUserStop();

    // ---- The background poll (BackgroundPoll.cpp). Under the lock: the
    // poll's turns, and a connect's StartBoard on the connecting thread.
    // The poll thread's body: a turn under the lock (the asks, PollTurn,
    // TopUpRun, PublishSnapshot), then a sleep without it that an ask cuts
    // short.
    void BackgroundLoop();
    void PollTurn(int32_t& previousFault);
    void HandleNewStopFault(uint32_t fault);
    // At rest after a stop, a board that still reports the torch or a cut
    // output on is sent their off again (TorchOffNow), a few times a second,
    // until it reports them off; a torch the operator lit since is his.
    void PutOutWhatAStopLeftLit();
    // While Disconnected with a link: asks the board for its status now and
    // then, and stops a board that answers again (see LinkReturns).
    void SeekLostBoard();
    // Compares the counters of a whole status read that only a restart sets
    // back (homing, homing runs, distance, torch starts) with the ones the
    // board gave before and counts a restart when one went back, or when the
    // board lost the configured value it was given (keptMark false).
    void NoteBoardCounters(bool keptMark);
    // A board that started over between two polls has lost the configuration
    // the connect gave it: it is given again before anything else.
    void ConfigureRestartedBoard();
    void ApplyKnobReadings();
    // Exchanges the buffer holding the records of statusParameters_[first,
    // end), followed, with mark, by the configuration mark's record, whose
    // answer goes there.
    bool ExchangeStatus(ParameterBuffer& buffer, size_t first, size_t end, uint32_t* mark = nullptr);
    bool ReadStatus();
    void NotifyLine(int32_t line);
    void EncoderKnobs(int knob, int32_t delta);
    bool EmergencyStop();
    bool WaitIdleEvent(int32_t count);

    // ---- Workers of connection, reset, homing, jogging and upload
    // (ControllerWorkers.cpp). Called by the states under the lock.
    bool DoConnect();
    bool DoReset();
    bool DoHome(const std::vector<int32_t>& axes);
    // No direction: stop; percent of the axis's Velocity.
    bool DoJogAxis(int32_t axis, std::optional<JogDirection> direction, float percent);
    // Stops one axis's jog; when the board refuses that, stops the machine
    // (every jog ends). False when neither was taken: with the link open that
    // is a fault (the emergency state), since the axis may still run.
    bool SendJogOff(int32_t axis);
    // The pad's stop the board did not take: SendJogOff for each axis the pad
    // named or that jogged before it (directions as they were then). False,
    // after OnCommandFailed, when one was not stopped.
    bool PadStopByAxis(uint32_t mask, const AxisJogs& before);
    // Outside a jog: a link whose last status read was answered, so a jog
    // stop can reach the board without holding the window for time-outs.
    bool CanSendJogOff() const;
    // One axis's JogOff, sent directly; its direction is cleared once taken.
    bool JogOffDirect(int32_t axis);
    // After a jog start the board refused: in Jog with no axis recorded
    // jogging and the board reporting idle now, the controller goes Idle.
    void EndJogIfAtRest();
    bool UploadParameters(bool modifiedOnly);
    bool DoSetPosition(const Position& position);

    // ---- Program workers (defined in the program-run files).
    bool DoLoadProgram(const std::string& path, bool loaderFlag, ProgramLoadMessages& errors);
    bool DoClearProgram();
    bool DoRewind();
    bool MotionStop();
    // Sends the board's Stop, asked again while refused (a few times); true
    // once taken. Leaves the state and the records as they are, but notes a
    // stop not taken over an open link as owed (see AskOwedStop).
    bool SendStop();
    // After a stop the board answered but did not take: the torch and the cut
    // outputs are switched off and every axis's jog stopped, each sent
    // directly, and the board is reset; a reset taken settles the owed stop.
    void EndWhatAStopLeft();
    // Poll thread, just after the board answered: in the emergency state with
    // a stop owed, asks it once more (SendStop); once taken, the jogs and the
    // cut outputs end as after a stop.
    void AskOwedStop();
    // Under the lock: the point a stopped program run is taken up from, the
    // tool's position as SetStopPointSnap says.
    void RecordStopPoint();
    bool DoHold();
    bool DoResume();
    // The table's answer allows the start, from the beginning or a point.
    bool StartAllowed(const PreparedStart& start) const;
    // The three steps of a start on the caller's thread.
    bool StartHere(PreparedStart& start);
    bool DoExecute(PreparedStart& start);
    // A prepared start from a point; one whose path no longer serves is made
    // here by DoExecuteFromPosition.
    bool DoExecuteFrom(PreparedStart& start);
    bool DoExecuteFromPosition(const Point& point);
    bool DoStartIHS();
    bool MotionProgramJogOn(bool backwards);
    bool DoRapidTo(const Position& target);
    bool DoSetTorch(bool on);
    // Puts the torch out and switches the cut outputs off, sent directly in
    // any state with a link; false when the board did not take all of it.
    bool TorchOffNow();
    // The outputs a cut switches on besides the torch (the oxy-fuel pierce
    // and cutting oxygen), those configured.
    std::vector<OutputPin> CutOutputs() const;
    // Switches the cut outputs off, sent directly; false when one was not taken.
    bool CutOutputsOff();
    // Runs a torch or height-sensing sequence outside a program in Execute,
    // so nothing else moves the machine until the board is done with it.
    // `queue` queues the sequence; when it fails, the board is stopped.
    bool RunSequence(const std::function<bool()>& queue);
    // Queues the rise straight up to the safe height when the tool is below it.
    bool RiseToSafeZ();
    // Poll thread, at the board's rest in Execute: queues the rise a stop
    // that ended a cut owes, if any. True when the run goes on for it.
    bool RaiseAfterStop();
    // The rise owed or under way will not be made: says why (RaisesSkipped).
    void SkipRaise(RaiseSkip why);
    bool DoReprocessProgram();
    void TakeWorkJob(WorkJob& job);
    // A restored job's settings and origin to the board; false when it did
    // not take them, and then previousOrigin is back unless an upload since
    // the restore took the restored origin.
    bool UploadRestored(const Position& previousOrigin);
    bool DoManualCut(const Position& target);
    bool DoSetOutputPin(const OutputPin& pin, bool on, bool immediate);
    bool DoLoadProgramData(uint32_t target, const void* data, uint32_t size);
    bool DoSpindle(int32_t line, int32_t state, float speed);
    // Records this poll turn's values in the run's signal trace.
    void TraceStatus();
    // Closes the run's signal trace (end of a run, stop fault).
    void CloseTrace();

    // The run of a cut path (ProgramRun.cpp, TorchSequence.cpp). MotionStart
    // queues the start of the path (from start, when given) and enters
    // Execute; the poll queues the rest (TopUpRun). It checks first whatever
    // could refuse the run, and drops what it queued when the run still
    // fails, so a refused run leaves nothing queued and the state as it was.
    // The run takes the path's segments (a Profile's copy would clone them
    // all). pathBox: the path's X-Y box (PathBox), and cutLengths its
    // Profile::CutLengths, when they were found already.
    bool MotionStart(Profile& path, std::optional<Point> start, std::optional<Rect> pathBox = std::nullopt,
                     std::optional<std::vector<float>> cutLengths = std::nullopt);
    // As MotionStart, for a run of the whole program's cut path from its
    // first segment: the run reads the program's path in place of a copy. A
    // change of the program waits for the run's end (the presenter's
    // rebuilds, loads and resets are refused while ProgramRunUnderway).
    // pathBox and cutLengths are those of that path (PathBox,
    // Profile::CutLengths).
    bool MotionStartProgram(const Rect& pathBox, std::vector<float> cutLengths);
    // The X-Y box the path covers, program coordinates; an arc's holds the
    // bulge between its ends. With boxes Current (every segment's box made
    // already, as a path made of copies has them) the path is only read.
    static Rect PathBox(Profile::SegmentList& path, SegmentBoxes boxes = SegmentBoxes::Stale);
    // The path's box, from the start point when given, placed at the origin:
    // machine coordinates.
    Rect MachineExtent(Rect box, const std::optional<Point>& start) const;
    // Queues a move to a point in program coordinates.
    bool MoveTo(int32_t line, const Position& point, float feed, bool pathFlag);
    // The height of a feed move: SafeZ in a program jog, the cutting height
    // of the machine mode while the torch is on, else as programmed.
    void ApplyTorchHeight(Position& point) const;
    // Queues the torch-on or torch-off sequence at the point; cutLength (mm)
    // is the cut the torch makes before it goes off, 0 when unknown.
    bool MoveZSafe(int32_t line, const Position& point, bool on, float cutLength);
    // Seconds as whole milliseconds, truncated; 0 for a negative time.
    static uint32_t Milliseconds(float seconds);
    // ---- End of the program workers.

    std::atomic<bool> probedValid{false};  // probedPoint holds the last sensed plate point
    Point probedPoint;                     // program x, y; under the lock

    // ---- State changes (the protocol: old Exit, new Enter, MotionState).
    bool EnterIdle();
    bool EnterHold();
    bool EnterHome();
    bool EnterJog();
    // programRun: a run of the loaded program, which alone owns the stop
    // point (see McStateExecute::programRun).
    bool EnterExecute(bool programRun);
    bool EnterDisconnected();
    bool EnterEmergency();
    bool ChangeState(McState& target);
    // The protocol's steps after the extra steps of an EnterX operation.
    bool ChangeStateLocked(McState& target);
    // The state object of the id, for a change to it. Under the lock.
    McState& State(MotionStates id);
    // A board command of an accepted operation failed. When the link is no
    // longer open the board is lost: StopFault CommError and Disconnected,
    // nothing left queued. Always false.
    bool OnCommandFailed();

    // ---- The bounds of every move the program starts (MoveBounds.cpp).
    // True when the machine point lies on the table (X, Y) and, with soft
    // limits on, inside the limits of every axis that has them (an axis whose
    // lower limit is not below its upper one has none). Otherwise records the
    // refusal for TakeMoveRefusal and false. Under the lock.
    bool WithinBounds(const Position& machine);
    // The same for both corners of an X-Y box in machine coordinates.
    bool WithinBounds(const Rect& machineBox);
    // The same check of a point no move goes to (a restored origin): no
    // refusal recorded, no lock (the limits are settings, each read whole).
    bool OnTableWithinLimits(const Position& machine) const;
    // One axis of WithinBounds.
    bool AxisWithinBounds(int axis, float value);
    // The table's edges and, with soft limits on, the axis's soft limits, mm
    // in machine coordinates: low and high.
    std::pair<float, float> AxisLimits(int axis) const;
    // The check on the send thread before each queued command (no lock), and
    // before each direct command that moves the machine or switches the torch
    // or an output on (under the lock): one exchange reads back the counters
    // only a restart sets back and the configured value a restart loses (see
    // ConfigurationMark), and compares them with the poll's last read and the
    // last upload. False when a counter went back or the configuration is
    // gone (the board started over since the poll last looked: it runs on its
    // defaults and is sent nothing that moves or lights until the poll has
    // reset and configured it) or the board did not answer.
    bool BoardKeptItsConfiguration();

    // ---- Jogs at the table's edge (MoveBounds.cpp), under the lock.
    // The limit (the table's edge or a soft limit) an axis jogging in a
    // direction (none: at rest) at a speed, mm/s, would reach before a stop
    // from the next poll turn could bring it to rest.
    std::optional<MoveRefusal> JogReachesEdge(int32_t axis, std::optional<JogDirection> direction,
                                              float speedMmPerS);
    // The poll's, each turn: stops every jog that would pass the table's edge
    // before the next turn.
    void StopJogsAtTheEdge();

    // ---- What the operations and workers use.
    // Jog direction of an axis, none at rest. A direction set while no axis
    // jogs is a start from rest: the jog state waits to see the board move
    // before its rest can end the jog. Under the lock.
    std::optional<JogDirection> AxisJogDirection(int32_t axis) const;
    void SetJogDirection(int32_t axis, std::optional<JogDirection> direction);
    // The speed of the axis's jog, mm/s, for the stop at the edge.
    void SetJogSpeed(int32_t axis, float mmPerS);
    bool AnyAxisJogging() const;
    void ClearJogDirections();
    void CountRefusal() { refusals_.fetch_add(1); }
    void SetStartTime(int64_t seconds) { startTime_.store(seconds); }

    // ---- Flags (atomics: written under the lock, read by queries too).
    std::atomic<bool> storedFlag{true};       // no controller operation reads it
    std::atomic<bool> useCuttingFeed{false};  // every segment runs at CuttingFeedRate
    std::atomic<bool> torchOn{false};         // switched on by hand or by a sequence
    // The torch as the operator last switched it by hand: lit from an
    // accepted SetTorch(true) until SetTorch(false) (once the board took the
    // off, see handOffQueued_), a stop, reset, fault, lost link, or a run or
    // manual cut taking the torch over; each ends with the board's torch out.
    std::atomic<bool> torchLitByHand{false};
    // SetTorch(false) queued the off behind what waits in the send queue: the
    // torch counts as lit by hand until the board has taken it.
    std::atomic<bool> handOffQueued_{false};
    std::atomic<bool> programJog{false};      // a program jog is under way
    std::atomic<bool> timedRun_{false};       // the last run started cuts the program (no jog, no manual cut)

    void Construct();
    // A homing of these axes ran to its end.
    void NoteAxesReferenced(uint32_t mask);
    // The board counted these axes of a homing under way done.
    void NoteAxesHomed(uint32_t mask) { homedAxes_ |= mask; }
    // The configured value read back to tell a restart: a board parameter
    // nothing else uses, which a whole upload gives a new value first (the
    // mark) and a restart takes back to the board's own default.
    ParameterBase& ConfigurationMark() const;
    // A new mark: no power-on default can equal it, nor the last one.
    uint32_t NewMark();
    // Reads the mark back: whether the board still holds the last one
    // uploaded; nothing when it did not answer or none was uploaded yet.
    std::optional<bool> BoardHoldsMark();
    // The record that asks the board for it: the last uploaded value with
    // every bit inverted, so that no answer but the board's own configured
    // value can match.
    uint32_t MarkQuestion() const { return ~configuredMark_.load(); }
    // On an open link: resets the board, puts the torch and the cut outputs
    // out, uploads the configuration and reads the status, as a connect does;
    // again while the board starts over during it (a few times at most).
    // False closes the link.
    bool StartBoard();
    // Sends the upload buffer; mark, when set, rode in it and is what the
    // board holds once the buffer was taken (then it is cleared).
    bool SendUploadBuffer(std::vector<ParameterBase*>& pending, std::optional<uint32_t>& mark);

    MachineParameters& params_;
    const ControllerTiming timing_;
    // Held by every operation and each poll turn. Recursive: an operation may
    // call another (SetProgramOffset uploads through UpdateParameters, the
    // poll's ArcLost reset calls Reset).
    mutable std::recursive_mutex lock_;
    // See Lock and SetWindowThread.
    void NoteLockTaken() const;
    std::atomic<std::thread::id> windowThread_{};
    mutable std::atomic<uint32_t> windowLockTakes_{0};

    // The loaded program, swapped by the poll under the lock; other threads
    // read the snapshot's.
    std::shared_ptr<CncProgram> program_ = std::make_shared<CncProgram>();
    McStateInit init_;
    McStateIdle idle_;
    McStateHome home_;
    McStateJog jog_;
    McStateExecute execute_;
    McStateHold hold_;
    McStateEmergency emergency_;
    McStateDisconnected disconnected_;
    std::atomic<McState*> current_{&init_};

    std::atomic<int64_t> startTime_{0};  // calendar seconds; Execute's elapsed time counts from it
    std::atomic<uint32_t> refusals_{0};
    // The last whole status read's counters (NoteBoardCounters), under the
    // lock; kept over a lost link (a board switched off and on comes back
    // with them at 0), empty until the first read.
    std::array<std::optional<uint32_t>, 4> knownCounters_{};
    // The same counters for the send thread's check; 0 where not known. A
    // restart's lower values are published only after the queue is purged.
    std::array<std::atomic<uint32_t>, 4> counterFloor_{};
    // The parameters of those counters, in knownCounters_'s order.
    std::array<const ParameterBase*, 4> RestartCounters() const;
    std::atomic<uint32_t> boardRestarts_{0};
    std::atomic<uint32_t> linkReturns_{0};
    std::atomic<uint32_t> raisesSkipped_{0};
    std::atomic<uint32_t> risesStarted_{0};
    std::atomic<uint32_t> statusReads_{0};
    std::atomic<RaiseSkip> lastRaiseSkip_{RaiseSkip::None};
    // The configuration mark's value the board last took, once an upload
    // carried it (markKnown_).
    std::atomic<uint32_t> configuredMark_{0};
    std::atomic<bool> markKnown_{false};
    // Since the last loss of the link: the board answered again and was
    // stopped; and when to ask it next. Under the lock.
    bool lostBoardStopped_ = false;
    std::chrono::steady_clock::time_point nextSeek_{};
    // The link's count of unanswered status requests when the poll last
    // looked. Under the lock.
    uint32_t silencesSeen_ = 0;
    // A stop was asked (or a fault stopped the board) and the board has not
    // reported the torch and the cut outputs off at rest since; whether this
    // stop's lit torch was told, and when its off may go out again. Under the
    // lock.
    bool torchOutOwed_ = false;
    bool torchLeftLitTold_ = false;
    std::chrono::steady_clock::time_point nextTorchOff_{};
    std::atomic<uint32_t> torchOffsResent_{0};
    // Axes referenced since construction, and those a restart has taken since.
    std::atomic<uint32_t> referencedAxes_{0};
    std::atomic<uint32_t> unreferencedAxes_{0};
    // Axes whose homing the board counted done, until a restart or a new
    // homing of the axis.
    std::atomic<uint32_t> homedAxes_{0};
    // What a board restart means for the references.
    void NoteReferencesLost();
    // A restart was noticed and the board still runs on its own defaults.
    // Under the lock.
    bool boardNeedsConfig_ = false;
    // The last stop sent over an open link was not taken, and no board reset
    // has stopped the board since: it may still move. Under the lock.
    bool stopOwed_ = false;
    AxisJogs jogDirections_{};
    std::array<float, 6> jogSpeedsMmPerS_{};

    std::unique_ptr<ZuInterface> linkOwner_;
    std::atomic<ZuInterface*> link_{nullptr};

    // The 31 status parameters in exchange order, resolved at construction.
    std::vector<ParameterBase*> statusParameters_;
    std::unique_ptr<ParameterBuffer> statusBuffer_;
    std::unique_ptr<ParameterBuffer> uploadBuffer_;

    // Line listeners. The lock guards the list and the profile change that
    // goes with a finished line; the listeners are called after it is
    // released.
    std::mutex listenerLock_;
    std::vector<ChangeListener> lineListeners_;
    int32_t lastReportedLine_ = kNoLineSeen;
    static constexpr int32_t kNoLineSeen = -12345678;  // matches no real line

    // Encoder knobs: the board's counts as the last status read gave them,
    // and the counts the last knob step applied (empty until the first
    // reading after construction or a connect, so that reading is no turn).
    std::array<std::optional<uint32_t>, 2> knobReading_{};
    std::array<std::optional<uint32_t>, 2> knobApplied_{};
    // Held while a knob change is applied.
    std::mutex encoderLock_;

    // ---- The window's line of asks (ControllerAsks.cpp). A ...Locked member
    // runs under askLock_.
    // One ask of the line: what is asked, and its place in the line.
    struct QueuedAsk {
        asks::Payload payload;
        uint32_t ticket = 0;  // not 0: its outcome is kept (TakeAskOutcome)
        uint64_t order = 0;   // when it was asked: later asks have higher ones
    };
    // Every entry's queueing: empty when refused, else the ticket given (0
    // when not ticketed).
    std::optional<uint32_t> Enqueue(asks::Payload ask, bool ticketed);
    // Under askLock_: the waiting upload or feed override that this one folds
    // into (its own added to it), or null.
    QueuedAsk* FoldInto(const asks::Payload& ask);
    // For a jog key's release, takes out the presses of its axis still
    // waiting; true if any.
    bool WithdrawPressesLocked(const asks::Payload& ask);
    // The state refuses the ask outright when nothing is ahead of it.
    bool RefusedOutright(const asks::Payload& ask) const;
    // Every ask asked up to order is done or dropped.
    bool AsksDoneLocked(uint64_t order) const;
    // See PrepareStart.
    void AwaitAsksBefore(const PreparedStart& start, const std::atomic<bool>& cancel) const;
    // Keeps the outcome of a ticketed ask for TakeAskOutcome.
    void RecordOutcomeLocked(const QueuedAsk& ask, AskOutcome outcome,
                             std::optional<MoveRefusal> limit = std::nullopt);
    // The next ticket (never 0).
    uint32_t NextTicketLocked();
    // Drops the starts and holds queued, recording their outcome.
    void DropStartsLocked();
    // What the poll does with each ask (poll thread, under the lock): the
    // outcome to record; a go-to-origin's is empty while it waits at the
    // line's front for the board to rest.
    AskOutcome Carry(asks::Jog& ask);
    AskOutcome Carry(asks::JogAxes& ask);
    AskOutcome Carry(asks::JogOff& ask);
    AskOutcome Carry(asks::ProgramJogOn& ask);
    AskOutcome Carry(asks::ProgramJogOff& ask);
    AskOutcome Carry(asks::ThcJog& ask);
    AskOutcome Carry(asks::SetTorch& ask);
    AskOutcome Carry(asks::SwitchOutput& ask);
    AskOutcome Carry(asks::Reset& ask);
    AskOutcome Carry(asks::Connect& ask);
    AskOutcome Carry(asks::Home& ask);
    std::optional<AskOutcome> Carry(asks::GoToOrigin& ask);
    AskOutcome Carry(asks::Hold& ask);
    AskOutcome Carry(asks::Resume& ask);
    AskOutcome Carry(asks::MoveTo& ask);
    AskOutcome Carry(asks::StartIHS& ask);
    AskOutcome Carry(asks::ManualCut& ask);
    AskOutcome Carry(asks::SetProgramOffset& ask);
    AskOutcome Carry(asks::UpdateParameters& ask);
    AskOutcome Carry(asks::FeedOverride& ask);
    AskOutcome Carry(asks::UpdateConfig& ask);
    AskOutcome Carry(asks::RewindProgram& ask);
    AskOutcome Carry(asks::TakeCutPath& ask);
    AskOutcome Carry(asks::Stop& ask);
    AskOutcome Carry(asks::FinishStart& ask);
    AskOutcome Carry(asks::UploadModified& ask);
    AskOutcome Carry(asks::TakeProgram& ask);
    // Connect and Reset without dropping the starts queued: an asked reset
    // dropped those queued before it, and those after it stand.
    bool ConnectNow();
    bool ResetNow();
    // Poll thread, under the lock: does the asks queued so far, in order.
    void DoAsks();
    // A restore's settings and origin taken before its program is put in
    // place: false, nothing changed, when its origin lies off the table.
    bool AdoptRestoredJob(const WorkJob& job);
    // Forgets the presses still queued (asks::IsStart), so that no start the
    // window did not see follows its stop, reset or connect. Releases stay: a
    // second stop does no harm.
    void DropQueuedStarts();
    // A Stop the window asked for is queued, not yet taken up by the poll:
    // its Stop may already have reached the board.
    bool StopAskWaiting() const;
    // Guards asks_, asksBusy_, asksNew_ and asksHeldUntil_; held only to
    // queue or take an ask, never over board talk. The poll's sleep waits on
    // askWake_ under it.
    mutable std::mutex askLock_;
    std::condition_variable askWake_;
    std::deque<QueuedAsk> asks_;
    size_t asksBusy_ = 0;   // taken off asks_, not yet done
    uint64_t busyOrder_ = 0;  // the order of the ask being done
    uint64_t lastOrder_ = 0;  // the order of the last ask queued
    // Notified each time an ask is done or dropped (see AwaitAsksBefore).
    mutable std::condition_variable asksDone_;
    bool asksNew_ = false;  // queued since the poll's last sleep began
    // After a program jog's end, what is asked after it waits, while Execute
    // lasts, until then: the board coming to rest ends Execute, and a jog
    // asked meanwhile then finds the controller idle.
    std::chrono::steady_clock::time_point asksHeldUntil_{};
    // Under askLock_: the last ticket given, and the outcomes not yet taken
    // (past kKeptOutcomes the oldest are forgotten: nobody asks for them).
    uint32_t lastTicket_ = 0;
    std::map<uint32_t, AskRecord> outcomes_;
    static constexpr size_t kKeptOutcomes = 64;
    // Runs, sequences and homings entered (EnterExecute, EnterHome): a stop
    // asked while idle is not done on one started after it.
    std::atomic<uint32_t> startsEntered_{0};
    // FinishStart is under way on the owner's thread (see AskStop).
    std::atomic<bool> startFinishing_{false};
    std::atomic<float> stopPointSnapMm_{0.0f};  // see SetStopPointSnap

    // MotionStart's and MotionStartProgram's; with programPath, path is the
    // program's cut path, which the run reads and leaves in place.
    bool StartRun(Profile& path, bool programPath, std::optional<Point> start, std::optional<Rect> pathBox,
                  std::optional<std::vector<float>> cutLengths = std::nullopt);
    // Queues a run's rise and approach and its first piece of segments; the
    // rest of the path waits in runFeed_ for the poll to queue it.
    bool QueueRun(Profile& path, bool programPath, const std::optional<Point>& start,
                  const ProfileSegment* firstSwitch, float lengthToFirstSwitch,
                  std::optional<std::vector<float>> cutLengths);
    // A run's segments not yet queued and what their queueing goes on from:
    // the board's queue is topped up from it a piece at a time (FeedRun), so
    // a large program never holds the lock for its whole length.
    struct RunFeed {
        // What the run cuts: owned, or the program's cut path, which the run
        // only reads (then owned stays empty).
        const Profile::SegmentList* path = nullptr;
        Profile owned;    // the run's own segments, each freed once queued
        size_t pathSize = 0;  // path's length when the run began
        size_t next = 0;  // the first segment not yet queued
        std::vector<float> cutLengths;  // mm, each torch-on's cut in path order
        size_t nextCut = 0;
        Position offset;
        float safeZ = 0.0f;
        float traverse = 0.0f;
        float referenceFeed = 0.0f;  // the modal feed so far
        bool cuttingFeedOnly = false;
        uint64_t purges = 0;  // the send queue's purge count when the run began
    };
    // Queues the fed run's segments until the send queue holds kRunQueueDepth
    // commands or the path is all queued (runFeed_ then freed). False when a
    // command was not queued or starts refused.
    bool FeedRun();
    // Poll thread, under the lock, each turn: tops the queue up from the fed
    // run. A stop, purge or state change since ends the feed; starts refused
    // or a command not queued stop the run.
    void TopUpRun();
    // The run has segments still to queue, and no purge has dropped them: it
    // is not over when the board rests (it has caught up with the queue).
    bool RunBeingFed() const;
    std::unique_ptr<RunFeed> runFeed_;  // under the lock; null when nothing is left to queue
    bool runGuard_ = false;        // a run is being queued
    std::atomic<bool> startsRefused_{false};  // see RefuseStarts
    const std::atomic<int>* stopRequest_ = nullptr;  // see HoldQueuedCommandsOn
    // Counts the starts begun and given up: a start whose ticket is no longer
    // the count was given up (GiveUpStart) or followed by another.
    std::atomic<uint64_t> startTicket_{0};
    // The line numbers the last run queued, in queue order, each stretch of
    // one number kept once, and how many of them the board has reached. A
    // part is finished once the board reports a line after its torch-off,
    // whether or not a status read saw the torch-off's own line. Kept until
    // the next run is queued; under the lock.
    std::vector<int32_t> runLines_;
    size_t runLinesReached_ = 0;
    void NoteRunLine(int32_t line);
    bool manualCutGuard_ = false;  // a manual cut is being queued

    // Under the lock: publishes the snapshot (see Snapshot), counting the
    // parts left when a run of the program has ended since the last.
    void PublishSnapshot();
    // The parts with a contour of the program's cut path still enabled.
    static size_t PartsLeftUncut(CncProgram& program);
    // Guards snapshot_ only; taken inside the controller's lock, never around
    // it.
    mutable std::mutex snapshotLock_;
    ControllerSnapshot snapshot_;

    // Taken by other threads than the one that notes them: under their own
    // lock, which no exchange with the board holds, taken (if at all) inside
    // the controller's lock, never around it.
    std::mutex refusalLock_;
    // The last move refused at a limit; an ask or a start takes its own from
    // here into its record.
    std::optional<MoveRefusal> moveRefusal_;  // under refusalLock_
    void NoteMoveRefusal(const MoveRefusal& refusal);
    void ForgetMoveRefusal() { (void)TakeMoveRefusal(); }
    std::deque<BoardEvent> events_;  // under refusalLock_
    void NoteEvent(const BoardEvent& event);
    bool previousIdleBit_ = true;  // the link's idle answer after the previous state call
    std::atomic<bool> stopFlag_{false};
    std::thread background_;  // started last in construction
};

// A start of the program's run being made (MotionController::BeginStart,
// PrepareStart, FinishStart). Its owner keeps it; the poll holds it only
// while it finishes it.
struct PreparedStart {
    // Set before BeginStart for a start from this point (program X-Y), as
    // ExecuteFromPosition; empty: from the beginning, as Execute.
    std::optional<Point> from;
    uint64_t ticket = 0;           // BeginStart's; a start given up since has another
    uint64_t flagChanges = 0;      // the program's enabled-flag changes when it began
    // The loaded program when it began: the one the path is made of. One put
    // in its place since leaves the start unprepared.
    std::shared_ptr<CncProgram> program;
    Profile::SegmentList cutPath;  // the parts left, to be put in place
    PickablePathPtr index;
    Rect box;                       // the X-Y box of what the run cuts, program coordinates
    std::vector<float> cutLengths;  // what the run cuts: cutPath's or run's, Profile::CutLengths
    CncProgram::EstimatePlan plan;  // cutPath's estimate
    // From a point: the cut-path segment the run begins on (-1: none near
    // enough, the first), where it begins, and the copy of the path from that
    // segment on, which the run takes.
    int segment = -1;
    Point startPoint;
    Profile run;
    // The last ask asked before BeginStart: the settings and commands the
    // operator gave before the press reach the board before the run.
    uint64_t asksBefore = 0;
    bool prepared = false;   // PrepareStart ran to its end
    bool cancelled = false;  // PrepareStart was cancelled: FinishStart gives the start up
    bool givenUp = false;    // set by FinishStart: given up, not refused
    std::optional<MotionController::MoveRefusal> limit;  // set by FinishStart: refused at a limit
};

// A cut path made beside the window as CncProgram::MakeCutPathApart makes it,
// and planned apart, for asks::TakeCutPath, which leaves in it the path,
// index and plan it replaced.
struct CutPathChange {
    // The program the path was made of: refused once another is in place.
    std::shared_ptr<CncProgram> madeOf;
    Profile::SegmentList path;
    PickablePathPtr index;
    CncProgram::EstimatePlan plan;
};
