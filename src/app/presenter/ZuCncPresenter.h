#pragma once
// The generic presenter. Views reach the machine only through it: it keeps
// the controller, what is drawn of the program and the settings store,
// reports every failure to the view by code, and each frame looks at the
// faults the board raised and at the buttons of the operator panel. The
// plasma presenter derives from it and supplies whether the panel may start a
// program.
//
// Thread rule: the window's thread, the one that builds it, but for
// StopMachineForExit, which the stop-request watch calls from its own thread.
// The controller's poll thread calls the change listeners themselves with a
// program's progress, never this object. The background line's jobs see only
// what they captured, and their install steps run on the window's thread.
// Every board command is asked of the poll thread, and the window's thread
// never takes the controller's lock: a finished load, change or restore and a
// close are programs made beside the window, which the poll puts in place in
// its turn (see AskProgram), and the window reads the program the snapshot
// published (see loaded). Nor does it wait for the line: a press that must
// follow a change, a restore or a save waits its turn in the frames (see
// pressesWaiting).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/presenter/BackgroundLine.h"
#include "app/presenter/ZuMainContract.h"
#include "core/ErrorCode.h"
#include "motion/ControllerDoor.h"
#include "motion/MotionController.h"
#include "parts/ProgramDisplayList.h"

class CncDb;
class MachineParameters;
struct KerfWarning;

class ZuCncPresenter : public virtual ZuMainContract::Presenter {
public:
    // The controller starts its background thread here. parameters: the set
    // the presenter and its controller share (the program passes the
    // process-wide one; tests a set of their own).
    explicit ZuCncPresenter(MachineParameters& parameters, ControllerTiming timing = {});
    virtual ~ZuCncPresenter();
    ZuCncPresenter(const ZuCncPresenter&) = delete;
    ZuCncPresenter& operator=(const ZuCncPresenter&) = delete;

    // Reports an error: the code's translated text goes to the view.
    virtual void ShowError(ErrorCode code);
    // The same, with the interpreter's message and the line it stopped at put
    // into the code's text where it has them (only ecLoadProgram's has).
    virtual void ShowError(ErrorCode code, const char* message, int line);
    virtual void LoadSettings(CncDb& db);
    virtual void SaveSettings(CncDb& db);
    // What the import thread does: the drawing's cut path written to target
    // as it is (no rename), target removed on any failure. False when the
    // drawing has no cut path, the file could not be written, or cancel was
    // found set; the reader's reason then goes to *reason when given (empty
    // when the program could not be written). Touches no presenter state.
    static bool WriteDxfProgram(const std::string& dxfPath, const std::string& target, int32_t units,
                                int32_t leadInType, int32_t leadOutType, float leadInLength,
                                float leadOutLength, const std::atomic<bool>* cancel,
                                std::string* reason = nullptr);
    virtual bool CanStartFromInput() = 0;
    virtual void OnProgramProgress(int32_t code);
    // The board was switched off and on: no axis counts as referenced any
    // more and the operator is told why. Called from Update.
    virtual void OnBoardRestarted();
    virtual void OpenDatabase(const std::string& path);

    void SetView(ZuMainContract::View* newView) override;
    void AddListener(const ChangeListener& listener) override;
    void Start() override;
    bool SaveParameters() override;
    void Update() override;
    void RefreshDisplay() override;
    int32_t GetLastErrorCode() override;
    void SetStatusLight(StatusLight light) override;                          // asked of the poll thread
    ReferenceState GetReferenceState() override;
    void SetReferenceState(ReferenceState state) override;
    bool IsAxisReferenced(int32_t axis) override;
    bool AreAxesReferenced() override;
    bool IsConnectPending() override;
    bool HasConfigPassword() override;
    // True when typed is the password exactly. A password stored as typed by
    // an older version is replaced by its hash the first time it matches.
    bool CheckConfigPassword(const std::string& typed) override;
    void SetConfigPassword(const std::string& password) override;
    std::vector<int32_t> GetHomeAxisOrder() override;
    const ContourList& GetContours() override;

    // Parameter queries and setters. A setter marked "asked of the poll
    // thread" sets the value at once and asks the upload (or the board
    // command) here; the poll thread carries it out in its turn with the
    // machine commands below, and a burst of uploads is folded into the one
    // still waiting. The rest never talk to the board.
    std::string GetProgramFileName() override;
    bool IsProbeInputActive() override;
    bool IsCollisionInputActive() override;
    bool GetArcOnState() override;
    bool IsTorchOn() override;
    bool IsLimitActive() override;
    bool IsEStopInputActive() override;
    bool GetThcEnabled() override;
    bool GetTouchSensorEnabled() override;
    bool GetLaserEnabled() override;
    float GetCuttingFeedRate() override;
    bool GetKerfEnable() override;
    bool GetServoOn() override;
    float GetKerf() override;
    bool GetTouchOptimizeEnable() override;
    float GetTouchMaximumDistance() override;
    int32_t GetStopPositionState() override;
    float GetPierceHeight() override;
    float GetCuttingHeight() override;
    float GetPierceTime() override;
    void SetPierceHeight(float value) override;
    void SetCuttingHeight(float value) override;
    void SetPierceTime(float value) override;
    float GetOxyCutPreHeatHeight() override;
    float GetOxyCutPierceHeight() override;
    float GetOxyCutCuttingHeight() override;
    float GetOxyCutPreHeatTime() override;
    float GetOxyCutPierceTime() override;
    float GetPlateTopZ() override;
    void SetOxyCutPreHeatHeight(float value) override;
    void SetOxyCutPierceHeight(float value) override;
    void SetOxyCutCuttingHeight(float value) override;
    void SetOxyCutPreHeatTime(float value) override;
    void SetOxyCutPierceTime(float value) override;
    void SetPlateTopZ(float value) override;
    Position GetStopPosition() override;
    Position GetToolPosition() override;
    float GetCurrentVoltage() override;
    float GetCurrentFeedRate() override;
    float GetFeedRateOverride() override;
    float GetAproximationHeight() override;
    int32_t GetMotionState() override;
    void GetMachineConfig(MachineConfig& config) override;
    void SetSetPointVoltage(float value) override;                            // asked of the poll thread
    float GetSetPointVoltage() override;
    void AdjustSetPointVoltage(float delta) override;                         // asked of the poll thread
    bool FindNearestPoint(const Point& point, Point& nearest, float radius) override;
    bool IsConnected() override;
    bool GetSimulationMode() override;
    bool IsIdle() override;
    Point GetLaserOffset() override;
    float GetSafeZ() override;
    float GetVersion() override;
    int32_t GetMachineMode() override;
    void SetMachineMode(int32_t mode) override;                               // asked of the poll thread
    // The preheat let go on; false when refused at once.
    bool UpdateConfig(bool flag) override;                                    // asked of the poll thread
    void SetJogSpeedPercent(float value) override;
    float GetJogSpeedPercent() override;
    std::string GetDROAxisList() override;
    uint64_t GetInputsState() override;
    uint32_t GetOutputsState() override;
    int32_t GetStopFault() override;
    int32_t GetStopFaultSubCode() override;
    void ApplyParameters() override;                                          // asked of the poll thread
    const LoadedParts* GetSourcePartList() override;
    PartList* GetProcessedPartList() override;
    const LoadedParts* GetSourcePartTree() override;
    float Reserved100() override;
    void SetThcEnabled(bool on) override;                                     // asked of the poll thread
    void SetKerfEnable(bool on) override;
    void SetTouchSensorEnabled(bool on) override;                             // asked of the poll thread
    void SetTouchOptimizeEnable(bool on) override;                            // asked of the poll thread
    void SetTouchMaximumDistance(float value) override;                       // asked of the poll thread
    // The laser pointer switched with the setting; a refusal is shown.
    void SetLaserEnabled(bool on) override;                                   // asked of the poll thread
    void SetStopPositionState(int32_t state) override;
    void SetCuttingFeedRate(float value) override;
    void SetKerf(float value) override;
    // The torch by hand, as CmdTorch; false with the reason shown when
    // refused at once.
    bool SetTorch(bool on) override;                                          // asked of the poll thread
    void SetSimulationMode(bool on) override;                                 // asked of the poll thread
    void SetServoOn(bool on) override;                                        // asked of the poll thread
    // An output switched by the operator; a refusal when done is shown.
    bool SetOutputPin(const OutputPin& pin, bool on, bool immediate) override;  // asked of the poll thread
    void SetMachineConfig(const MachineConfig& config, bool save) override;
    // Refused (false, nothing written) without a link; true once queued.
    bool SetFeedRateOverride(float percent) override;                         // asked of the poll thread
    int32_t GetOxyCutState() override;
    bool GetTouchScreen() override;
    uint32_t GetRirovoStartCount() override;
    void ResetRirovoStartCount() override;                                    // asked of the poll thread
    uint32_t GetTotalDistance() override;
    void ResetTotalDistance() override;                                       // asked of the poll thread
    float GetElapsedTime() override;
    float GetEstimatedTime() override;
    float GetRemainingTime() override;

    bool IsMachineActive() override;
    bool IsBoardUnreachable() override;
    // Leaving: the leave dialog follows the stop up each frame; the waiting
    // form is for the destructors, once the frames are over, and for the
    // stop-request watch (its own thread).
    ExitStop StartExitStop() override;                                        // asked of the poll thread
    void FollowExitStop(ExitStop& stop) override;                             // any thread, no board talk
    bool StopMachineForExit() override;                                       // no frame's; waits up to 3 s
    // The program leaves, once its frame loop has ended (window's thread): no
    // run starts any more, the work beside the window is cancelled and waited
    // for (a start being prepared gives up and sends nothing), and a moving
    // board is stopped, before the settings are saved and the objects freed.
    void EndForExit();
    // The program ends on a request to stop (the end of a desktop session),
    // not at the operator's word: a save of the work under way is given up at
    // its next piece, the file of before left whole, instead of being waited
    // for. Before EndForExit; any thread.
    void GiveUpSavesForExit() { savesGivenUp.store(true); }
    // Then, once the settings are saved: the poll is ended and the loaded
    // program (its document, parts, cut path and segment index) and its
    // drawing are taken out, leaving an empty program, and freed on a thread
    // of their own while the caller closes the window. On a large program the
    // freeing takes most of a second. The future gives its seconds; it waits
    // for the freeing (get, or its destruction) before the program ends.
    std::future<double> ReleaseProgramForExit();

    // Program files, folders and work. A save, a restore or a close pressed
    // while a change, a restore or a save is on the line waits its turn in
    // the frames (see pressesWaiting) and is then true.
    bool SaveProgram(const std::string& path) override;
    bool IsProgramSaveRunning() const;
    void LoadProgram(const std::string& path, int32_t loaderFlag) override;
    // Closed by the poll in its turn (see AskProgram), once what was asked
    // before is in place.
    void CloseProgram() override;
    void ImportDxf(const std::string& dxfPath, int32_t units, int32_t leadInType, int32_t leadOutType, float leadInLength, float leadOutLength) override;
    bool IsDxfImportRunning() override;
    void CancelDxfImport() override;
    bool IsProgramLoadRunning() override;
    void CancelProgramLoad() override;
    std::vector<std::string> GetProgramFolders() override;
    std::vector<std::string> ListFolders(const std::string& folder) override;
    std::vector<std::string> ListFiles(const std::string& folder, const std::set<std::string>& extensions) override;
    bool SaveWork() override;
    bool IsWorkSaveRunning() override;
    std::string SaveFailureText() override;
    // The work file read and drawn on the line, put in place by a frame; its
    // settings and origin then go to the board on the poll thread, and a
    // later frame says how the restore went.
    bool LoadWork() override;
    void GetSoftwareName(std::string& name, Position& colour) override;
    bool HasEnabledProfiles() override;
    // Every part ticked again once no save reads the flags; refused in a run.
    void ResetParts() override;
    // The G-code file a drawing is converted into: beside it, its extension
    // replaced by ".nc".
    static std::string ConvertedProgramPath(const std::string& dxfPath);
    // Where programs are kept when no folder is configured.
    static std::string DefaultProgramFolder();
    // Deletes the temporary files that saves killed half-way left beside the
    // work file, in the program folders and beside the last program file.
    void CleanStaleSaves();
    // The operator's text for the kerf step's warnings: a count, then part
    // and position of each place, one line each; empty when there is none.
    static std::string KerfWarningsText(const std::vector<KerfWarning>& warnings);
    // What the operator must know of a program that loaded: that it has
    // nothing to cut and why, or that its last part is not closed by M5 and
    // so runs to the end of the program; else empty.
    static std::string LoadNoticeText(const GcDOM& document, std::size_t cutPathSize);
    // The operator's text refusing a program of that many lines when only
    // availableBytes of memory can be had (it names the per-line budget);
    // empty when the program fits.
    static std::string ProgramBudgetRefusal(std::uint64_t lines, std::uint64_t availableBytes);

    // Machine commands. All but CmdCycleStart, CmdRewind and CmdAlign are
    // asked of the poll thread, which carries them out in the order asked (a
    // stop ahead of every press still waiting, which it drops): true means
    // asked, not done (false: refused at once, as by a state with no board).
    // What they did shows in the controller's state; a command whose end
    // matters (see Asked) is followed up by the frame that learns from its
    // record that it was done or refused, which shows the lamps, the
    // references, or the refusal and its reason (see IsBoardCommandPending).
    //
    // A start, from the program's beginning or from a point: checked at once
    // (a refusal changes nothing), its path (from a point: the nearest cut
    // left and the copy of the rest too) prepared on the background line and
    // handed by a later frame to the poll thread, which puts it in place and
    // queues the run's first piece. Until then the view's clearing of the
    // stop point and its busy lamp wait for the start's outcome. The
    // preparation also waits for whatever was asked of the poll thread before
    // the press (a settings upload): the run never reaches the board ahead of
    // it. A press while a change, a restore or a save is on the line waits
    // behind them, counted as being prepared (IsCycleStartPrepared), and is
    // checked again when it begins; a stop drops it, and so does a change
    // that could not be made or a restore refused.
    void CmdCycleStart(const Position* start) override;
    void CmdStop() override;
    // Refused at once where the state refuses a rewind or no program is
    // loaded; else the poll rewinds the program (asks::RewindProgram) once no
    // save reads the cursor and the presses before it are carried out.
    void CmdRewind() override;
    void CmdReference(const std::vector<int32_t>& axes) override;
    // Reset when connected, else connect.
    void CmdReset() override;
    bool CmdJog(int32_t axis, JogDirection direction, bool fast) override;
    bool CmdJogAxes(int32_t selector, const float factors[6]) override;
    bool CmdJogOff(int32_t axis) override;
    // Refused, and said so, while a change of the program is being made.
    bool CmdProgramJogOn(bool reverse) override;
    // The status lamp goes to idle at once; a jog that ran leaves a user stop.
    bool CmdProgramJogOff() override;
    void CmdTorch(bool on) override;
    // The machine position shown becomes the origin of the masked axes (or
    // they go back to machine zero) when the poll gets to it. A refusal
    // changes nothing and is shown by the frame that learns it; an origin
    // that moved forgets the point to resume from.
    void CmdSetProgramZero(AxisMask mask, bool set) override;
    // Rises to the safe height, then goes to the origin; a stop ends it.
    void CmdGoToOrigin() override;
    // The program turned as a change of the program; nothing goes to the board.
    void CmdAlign(bool clear) override;                                       // background line
    void CmdMoveTo(const Position& target) override;
    void CmdStartIHS() override;
    bool CmdThcJog(int32_t direction) override;
    // True when asked; a cut refused when done is told only when refused at a
    // limit (the manual-cut window shows nothing of its own).
    bool CmdManualCut(const Position& target) override;
    // Holds a running program where it is; lets a held one run on. Not in the
    // view contract; a refusal is shown like a stop's. A resume is refused,
    // and said so, while the program is being changed.
    void CmdHold();
    void CmdResume();

    // A change of the loaded program asked for (parts ticked or reset, a
    // kerf, an alignment) is made beside the window or waits its turn, or a
    // program, a close or a rewind asked of the poll is not yet followed up;
    // until then the program shown and installed is the old one.
    bool IsProgramRebuildPending() const;
    // A command asked of the poll thread has not been followed up yet (a
    // frame takes its record once it is done).
    bool IsBoardCommandPending() const;
    bool IsWorkRestoreRunning() const override;
    bool IsCycleStartPrepared() const override;
    // Waits for the start waiting or being prepared, if any, and puts it in
    // place now (started, refused or given up), as the next Updates would.
    void CompleteCycleStart();

    // The door, for the owner's set-up and leave (AppMain): a stop request's
    // hold and its refusal of starts.
    ControllerDoor& Door() { return door; }
    // The controller itself: the tests' seam, never the window's frames nor
    // the owner, which go through the door.
    MotionController& Controller() { return door.Controller(); }
    void NotifyListeners(int32_t code);
    void OnStopFault();
    void PollInputs();
    // The run ended with left parts still to cut: the operator is told.
    void ReportPartsLeftUncut(size_t left);
    // Logs why the torch a stop left at cutting height was not raised.
    void LogRiseSkipped(MotionController::RaiseSkip why);
    // The leave's stop is over with the board stopped and unlit: Stopped, or
    // NotRaised when a rise it owed was skipped.
    static void SettleExitStop(ExitStop& stop, const char* logLine);
    // The translation key of why a rise was skipped, for the leave dialog.
    static const char* RiseSkipKey(MotionController::RaiseSkip why);
    // A program runs, is held, or the axes move: a load now would pull the
    // program from under the board. Shows why when so.
    bool LoadRefusedWhileRunning();

    // Settings table access. A stored text that holds no usable number (a
    // damaged row) gives the default and is logged; a position keeps the
    // numbers read before the damage.
    static bool ReadBoolSetting(CncDb& db, const std::string& key, bool defaultValue);
    static float ReadFloatSetting(CncDb& db, const std::string& key, float defaultValue);
    static Position ReadPositionSetting(CncDb& db, const std::string& key, const Position& defaultValue);
    static bool WriteBoolSetting(CncDb& db, const std::string& key, bool value);
    static bool WriteFloatSetting(CncDb& db, const std::string& key, float value);
    static bool WritePositionSetting(CncDb& db, const std::string& key, const Position& value);

    // The error code a stop fault is shown with, and the lamp it switches
    // (-1: none); a fault outside the known ones has code -1.
    struct FaultReport {
        StatusLight light = -1;
        int32_t code = -1;
    };
    FaultReport ReportForFault(int32_t fault, int32_t subCode) const;

protected:
    MachineParameters& Parameters() { return *parameters; }
    // The view's error text for a code; "Erro <n>" for a number no text exists for.
    std::string ErrorText(int32_t code, const char* message, int line) const;
    void ShowErrorText(int32_t code, const std::string& text);
    // After a move the controller did not take: why, when it would have left
    // the table or passed a soft limit (limit: the axis and the limit), else
    // the controller's refusal.
    void ShowMoveRefused(const std::optional<MotionController::MoveRefusal>& limit);
    // A cycle start's outcome, once known: an accepted one lights the busy
    // lamp and counts as running; a refused one tells why, unless given up
    // while prepared (a stop, a program change).
    void FollowCycleStart(bool accepted, bool givenUp, const std::optional<MotionController::MoveRefusal>& limit);
    // The text of a move refused at a limit, or with key of another stop at
    // one; {axis} and {limit} filled in.
    static std::string MoveRefusalText(int32_t axis, float limit, const char* key = "msgMoveOutOfBounds");
    // A translation's text with each named place holder ("{line}") replaced
    // by its value: named, so a translation may put them in any order.
    static std::string FillIn(std::string text, std::initializer_list<std::pair<const char*, std::string>> values);
    // Tells the operator what the board did since the last frame that no ask
    // answers: a restart, a lost board that answers again, a jog stopped at
    // the table's edge.
    void ShowBoardEvents();
    // The memory a program load may still take, asked on the GUI thread as a
    // load starts; nullopt when unknown (nothing is refused then).
    virtual std::optional<std::uint64_t> AvailableMemoryBytes() const;
    // The display steps after a program came in or went, its contours in
    // place: notify, frame.
    void ShowProgramContours();
    // Shows the warnings of the last kerf step, if any, as one message.
    void ShowKerfWarnings();
    // Rebuilds the program with the kerf (0: none) and the display with it;
    // the warnings are shown when the kerf step ran again.
    void ApplyKerfToProgram(float kerf);
    void ResetReferenceCounters();
    // Marks the queued axes the board's homing counters report done, and the
    // whole homing; part of the per-frame update.
    void PollReferenceCounters();
    // Cancels every job on the line and waits for the running one; the line
    // takes no job after it.
    void EndBackgroundWork();
    // For the destructors: stops a moving board (StopMachineForExit), once,
    // then the controller's poll. The stop is done by the poll and confirmed
    // by what it reads, so a derived presenter that ends the poll early calls
    // this instead.
    void StopMachineAndPoll();

    std::vector<ChangeListener> listeners;
    MachineParameters* parameters;
    // The door to the motion controller, which it owns: all the window's
    // frames may use of it.
    ControllerDoor door;
    ProgramDisplayList displayList;
    ZuMainContract::View* view = nullptr;
    int32_t lastHomeMultipleDoneCount = -1;
    int32_t lastErrorCode = 0;
    // The axes of the homing under way the view has not yet been told are
    // done, in the order sent.
    std::vector<int32_t> referenceQueue;
    ReferenceState referenceState = kReferenceNone;
    using AskRecord = MotionController::AskRecord;
    using AskOutcome = MotionController::AskOutcome;
    // What a frame does with an ask's record once the poll thread is done
    // with the ask.
    using Then = std::function<void(const AskRecord&)>;
    // The kinds of command a frame follows up. Of a kind before Setting only
    // the one asked last is followed: the operator asked it again.
    enum class Asked : uint8_t {
        Reset,        // a reset or a connect
        Home,
        GoToOrigin,
        MoveTo,
        Hold,
        Resume,
        TouchOff,
        ManualCut,
        ProgramZero,
        Start,        // a prepared start put in place
        Restore,      // a restored job's settings and origin
        Rewind,
        Setting,      // a settings upload, feed override or preheat release
        Switch,       // a stop, torch or output switch
        CutPath,      // a change's path put in place
        Load,         // a load's program put in place
        Program,      // a remake's or a close's program put in place
    };
    // Asks what to do once the ask behind ticket is done: then runs in the
    // frame that takes its record, or at once, as refused, for ticket 0
    // (refused when asked, nothing queued).
    void Follow(Asked what, uint32_t ticket, Then then);
    // Follow-ups that tell a refusal: the controller's, or a move's with its
    // limit if it has one.
    Then ShowIfRefused();
    Then ShowMoveIfRefused();
    std::unique_ptr<CncDb> database;
    bool exitStopTried = false;  // StopMachineAndPoll ran its stop
    // Set by GiveUpSavesForExit; read by the save of the work on the line.
    std::atomic<bool> savesGivenUp{false};
    // The points where a job beside the window can be held, so a test can act
    // half-way through it.
    enum class JobStep {
        LoadDrawing,     // a load has read the program, before its drawing
        Rebuild,         // a rebuild has read the installed program
        Release,         // before what a rebuild or a close replaced is freed
        RestoreDrawing,  // a restore has read the work file, before its drawing
        WorkSave,        // a save of the work, before it writes the file
        StartPrepare,    // a start, before it copies the run's path
        ProgramSave,     // a save of the program, before it writes the file
    };
    // What the job runs on its own thread at step; asked on the GUI thread as
    // the job is queued, so it keeps what it got then. The program runs
    // nothing there; a test's presenter overrides this.
    virtual std::function<void()> BeforeJobStep(JobStep) const { return {}; }
    // Whether the origin of the job shown is set, the board having taken it:
    // a save of the work keeps it with the job. The generic presenter starts
    // without an origin, so it keeps none.
    virtual bool IsJobOriginSet() { return false; }
    // A restore of saved work put the job in place with its origin, which was
    // set when the job was saved or not (from the frame that finished it).
    virtual void OnWorkRestored(bool /*originSet*/) {}
    // A loaded program was put in place of the one shown (from the frame that
    // finished the load); a refused or cancelled load does not call it.
    virtual void OnProgramInstalled() {}
    // The origin CmdSetProgramZero asked for was done (from the frame that
    // learned it). set: it was set at the tool, not cleared; taken: the
    // controller took it and the board confirmed it.
    virtual void OnProgramZeroDone(bool /*set*/, bool /*taken*/) {}

private:
    // True, and the operator told, while a change of the program is being
    // made (with remakesPath, also while a restore or a save reads it).
    bool RefusedWhileProgramChanges(bool remakesPath);
    // Per frame: follows up, in the order asked, the commands the poll thread
    // has done, refused or dropped since.
    void TakeAskFollowUps();
    // One command asked and not yet followed up.
    struct FollowUp {
        uint32_t ticket = 0;
        Asked what = Asked::Setting;
        Then then;
    };
    std::vector<FollowUp> followUps;
    // Follows a settings ask to its end; nothing is shown of it.
    void FollowSetting(uint32_t ticket);
    // After a reset or connect (connects): on a refused reset only its
    // refusal; else (a failed connect shown) the lamps and references start
    // over.
    void FinishReset(bool taken, bool connects);
    // Puts a finished import's result in place (from the line).
    struct ImportOutcome;
    void FinishDxfImport(const ImportOutcome& outcome, bool cancelled);
    // Puts a finished program load in place (from the line).
    struct LoadOutcome;
    void FinishProgramLoad(LoadOutcome& outcome, bool cancelled);
    // Tells why a program load was refused: the reader's first message and
    // its line.
    void ShowLoadRefusal(const ProgramLoadMessages& errors);

    // A change of the loaded program, made beside the window.
    struct ProgramChange {
        bool parts = false;             // which parts are cut: the cut path, its index and drawing anew
        std::optional<float> kerf;      // the program made again from its document with this kerf
        std::optional<float> rotation;  // the same, turned by this angle (radians)
        bool Remakes() const { return kerf.has_value() || rotation.has_value(); }
        bool Any() const { return parts || Remakes(); }
    };
    // Queues the change, merged with any queued, and starts it when no
    // rebuild is on the line.
    void RequestProgramChange(const ProgramChange& change);
    // Puts the queued change on the line, unless one is on it already (the
    // changes asked for meanwhile follow it, merged) or a run is underway.
    void StartProgramRebuild();
    // Asks the poll to put a finished rebuild in place (a remade program or a
    // path), then starts the next queued one (from the line).
    struct RebuildOutcome;
    void FinishProgramRebuild(RebuildOutcome& outcome);
    // A rebuild's path asked of the poll (asks::TakeCutPath), and whether its
    // outcome is still to be taken: what is pressed or put in place after it
    // waits for it.
    void AskCutPath(RebuildOutcome& outcome);
    bool pathAsked = false;
    // ---- Presses that follow what is asked before them. A program is never
    // saved, restored over or closed without the changes, restores and saves
    // asked before it, and a save reads the installed program beside the
    // window, so what changes that program on the GUI thread (its flags, its
    // cursor) lets it end first. A press that would have to wait for them
    // waits here instead, in the order pressed, and a frame carries it out
    // once what it follows is in place: the window never waits for the line.
    // A press carried out later that the state refuses then is shown with the
    // message the menu shows for one refused at once.
    enum class Press : uint8_t { SaveWork, SaveProgram, Restore, Close, ResetParts, Rewind };
    struct WaitingPress {
        Press what = Press::SaveWork;
        std::string path;  // a program's save: its file
        // A reset: the parts' flags (partEnabled, the profile's own) by id at
        // the press; a part ticked since keeps what the operator gave it.
        std::map<int, std::pair<bool, bool>> flags;
    };
    std::deque<WaitingPress> pressesWaiting;
    bool PressWaits(Press what) const;
    // Nothing asked before a press of that kind is left to put in place: for
    // a reset or a rewind, no save runs; for the rest, no change, restore or
    // save is on the line or asked (a change asked during a run waits for its
    // end, and holds no press), and no close or rewind is asked.
    bool MayCarryOut(Press what) const;
    // Carries the press out now when none waits and what it follows is in
    // place (false when refused at once); else it waits, and answers true.
    bool PressOrWait(WaitingPress press);
    // Carries out the waiting presses whose turn has come, in order.
    void CarryOutWaitingPresses();
    // What each press does once its turn comes; later: it waited, and a
    // refusal is shown here. False when refused.
    bool CarryOut(const WaitingPress& press, bool later);
    bool BeginWorkSave(bool later);
    bool BeginProgramSave(const std::string& path, bool later);
    bool BeginWorkRestore(bool later);
    void ResetPartsNow(const std::map<int, std::pair<bool, bool>>& atPress);
    // The parts' flags by id, as WaitingPress keeps them.
    std::map<int, std::pair<bool, bool>> PartFlags();
    // A finished load goes behind what was asked before it and is not yet in
    // place (see InstallFinishedJobs).
    bool LoadGoesBehind() const;
    // A program was put in place: the changes asked for were for the one it
    // replaced.
    void DropProgramChanges();
    // A change asked for, or a change, restore or save on the line: a start
    // waits for it.
    bool ChangesBeforeStart() const;
    // A start: checked now, then prepared on the line (see CmdCycleStart).
    void BeginCycleStart(const std::optional<Point>& from);
    // Begins the waiting start once nothing it waits for is left.
    void BeginWaitingStart();
    // The waiting start does not run; why (empty: nothing) is shown.
    void DropWaitingStart(const std::string& why);
    // Follows up the start the poll was asked to put in place, once it has:
    // the lamp or the refusal, and the freeing of what is left of it.
    void FinishStartAsk(const AskRecord& record);
    // Per frame: puts the finished jobs in place in line order (a load that
    // ends while a start waits or is prepared goes behind it) and begins the
    // waiting start in its turn. A load, change or restore goes in place only
    // once the program asked before it is (see AskProgram).
    void InstallFinishedJobs();

    // ---- The loaded program. The window reads the one the snapshot
    // published when it last took the outcome of a program put in place, and
    // keeps it alive while it reads: the parts panel, the drawing and the
    // rebuilds read it, and the parts' ticks write its enabled flags
    // (atomics, which the poll reads atomically).
    std::shared_ptr<CncProgram> loaded;
    CncProgram& Loaded() const { return *loaded; }
    // A program made beside the window asked of the poll in place of the
    // loaded one, followed up as what. Once the poll has done the ask, the
    // contours are shown when the program went in place (swap->adopted), then
    // runs, and what was replaced is freed beside the window. A refusal for a
    // run that has ended since is asked again. Until then programAsked holds:
    // what is put in place, pressed or remade after it waits for it.
    using SwapThen = std::function<void(const AskRecord& record, ProgramSwap& swap)>;
    void AskProgram(Asked what, std::shared_ptr<ProgramSwap> swap, std::shared_ptr<ContourList> contours,
                    SwapThen then);
    bool programAsked = false;
    // A close asked, asked of the poll in its frame (RunProgramSteps) before
    // that frame's installs; a rewind asked, until the poll's outcome of it
    // is taken (rewindSent: asked of the poll).
    bool closeAsked = false;
    bool rewindAsked = false;
    bool rewindSent = false;
    void RunProgramSteps();
    void AskClose();
    // The line's jobs whose install asks a program of the poll or reads the
    // one in place.
    bool NeedsTheProgram(BackgroundLine::Kind kind) const;

    // What a rebuild made from the installed program, put in place the way a
    // load is. Its work only reads the installed program (its document, its
    // parts and their enabled flags), so nothing on the GUI thread replaces
    // or changes that program but the flags while it runs.
    struct RebuildOutcome {
        ProgramChange change;
        std::shared_ptr<CncProgram> made;  // remade from the document (kerf, rotation)
        std::shared_ptr<CncProgram> madeOf;  // the program in place it was made of
        std::map<std::string, int> off;    // its parts switched off by name, as read from the installed one
        Profile::SegmentList path;         // parts only: the cut path
        PickablePathPtr index;             // and its segment index
        CncProgram::EstimatePlan plan;     // the estimate of the cut path made (of made's, when remade)
        ContourList contours;
        std::string failure;               // why nothing was made
        // A restore's read; once put in place, it holds the program it replaced.
        std::unique_ptr<WorkRead> work;
    };
    ProgramChange queuedChange;
    ProgramChange runningChange;  // what the rebuild on the line makes
    // A start waiting behind a change, restore or save (from: the point
    // pressed, program X-Y).
    struct WaitingStart {
        std::optional<Point> from;
    };
    std::optional<WaitingStart> startWaiting;
    // The prepared start asked of the poll (FinishStart), kept until its
    // outcome is followed up.
    std::shared_ptr<MotionController::PreparedStart> startAsked;
    // Asks the poll to put a finished restore in place; a later frame says
    // how it went once the board took its upload or not (from the line).
    void FinishWorkRestore(RebuildOutcome& outcome);
    // Frees what was replaced (the rebuild's outcome now holds it, nothing
    // else points into it) on the line: seconds on a large program.
    void ReleaseBesideTheWindow(RebuildOutcome replaced);

    struct ImportOutcome {
        bool written = false;
        std::string reason;  // the reader's, when it refused the drawing
    };
    // The import on the line writes its program to importPartialPath; the GUI
    // thread moves it to importProgramPath once it was not cancelled.
    std::string importProgramPath;  // the converted program's final name
    std::string importPartialPath;  // where the import's work writes it

    // A program load's work reads the file into a program of its own (without
    // the controller's lock, so the poll goes on), orders it and makes its
    // drawing (PrepareContoursOf, leaving the shown list alone).
    struct LoadOutcome {
        std::unique_ptr<MotionController::ProgramRead> read;  // null when refused or failed before reading
        std::uint64_t lines = 0;                              // counted for the budget; 0 when not
        std::uint64_t availableBytes = 0;
        bool overBudget = false;
        std::string failure;  // why the read stopped on an exception
        ContourList contours;  // the read program's, made on the load's thread
        CncProgram::EstimatePlan plan;  // its estimate, planned there too
    };

    // Why the last save that failed was not made: set as it is refused, or by
    // the frame that learns its write failed.
    MotionController::SaveFailure lastSaveFailure;

    bool showErrorBusy = false;
    bool stopFaultBusy = false;
    bool faultSeen = false;
    int32_t lastStopFault = 0;
    bool cycleRunning = false;       // a cycle start was accepted and its run has not ended yet
    bool restartedDuringRun = false; // a board restart was noticed while cycleRunning
    bool inputsSeen = false;
    uint64_t lastInputsState = 0;
    // Last: stopped in the destructor before anything its jobs point at goes.
    BackgroundLine line;
};
