#include "app/presenter/ZuCncPresenter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include <SQLiteCpp/Exception.h>

#include "core/Log.h"
#include "core/PasswordHash.h"
#include "core/Translation.h"
#include "params/CncDb.h"
#include "params/MachineParameters.h"
#include "parts/CncProgram.h"
#include "shell/StartupChecks.h"

namespace {

constexpr int kAxes = MachineParameters::kAxisCount;
constexpr int32_t kAxisZ = 2;

bool PinSet(uint64_t word, const InputPin& pin) {
    return pin.pin >= 1 && pin.pin <= 64 && ((word >> (pin.pin - 1)) & 1u) != 0;
}

}  // namespace

ZuCncPresenter::ZuCncPresenter(MachineParameters& params, ControllerTiming timing)
    : parameters(&params), door(params, timing), displayList(nullptr) {
    loaded = door.LoadedProgram();
    displayList.Show(loaded.get());
    door.SetWindowThread(std::this_thread::get_id());
    parameters->OxyCutState.Set(0);
}

ZuCncPresenter::~ZuCncPresenter() {
    // The jobs on the line point into the controller and the drawing: they
    // end first.
    EndBackgroundWork();
    // The poll thread calls into this object through the line listener: it
    // ends before any part of the object goes.
    StopMachineAndPoll();
    database.reset();
}

void ZuCncPresenter::EndBackgroundWork() {
    // An import's half-written program goes with it.
    const bool importing = line.Holds(BackgroundLine::Kind::Import);
    line.Stop();
    if (importing) {
        std::error_code ignored;
        std::filesystem::remove(importPartialPath, ignored);
    }
}

void ZuCncPresenter::EndForExit() {
    // First: a start being put in place now starts nothing.
    door.RefuseStarts();
    EndBackgroundWork();
    LogStream() << "\nLeaving: the work beside the window is ended." << std::endl;
    if (!exitStopTried) {
        exitStopTried = true;
        (void)StopMachineForExit();
    }
}

std::future<double> ZuCncPresenter::ReleaseProgramForExit() {
    // Nothing reads the program once the poll has ended: the window's frames
    // are over and the line is stopped.
    StopMachineAndPoll();
    auto program = std::make_unique<CncProgram>();
    program->TakeLoaded(Loaded());
    ContourList contours = displayList.TakeContours({});
    // A start asked of the poll and never followed up holds a copy of the cut path.
    std::shared_ptr<MotionController::PreparedStart> start = std::move(startAsked);
    // Where no thread can be started, the freeing runs in get(), as in the
    // destructors.
    return std::async(std::launch::async | std::launch::deferred,
                      [program = std::move(program), contours = std::move(contours),
                       start = std::move(start)]() mutable {
                          const auto began = std::chrono::steady_clock::now();
                          contours = ContourList();
                          program.reset();
                          start.reset();
                          return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
                      });
}

void ZuCncPresenter::StopMachineAndPoll() {
    // However the program ends, the board is not left moving or with its
    // torch lit while nobody watches it. The poll's status reads confirm the
    // stop, so it comes first.
    if (!exitStopTried) {
        exitStopTried = true;
        door.RefuseStarts();
        (void)StopMachineForExit();
    }
    door.StopBackground();
}

void ZuCncPresenter::SetView(ZuMainContract::View* newView) { view = newView; }

void ZuCncPresenter::AddListener(const ChangeListener& listener) {
    listeners.push_back(listener);
    // Never through this object: a poll still running while a derived
    // presenter's destructor runs would call into an object half gone.
    // Progress is display state only.
    door.AddLineListener([listener](int32_t) { listener(1); });
}

void ZuCncPresenter::NotifyListeners(int32_t code) {
    for (const ChangeListener& listener : listeners)
        listener(code);
}

void ZuCncPresenter::OnProgramProgress(int32_t /*code*/) { NotifyListeners(1); }

void ZuCncPresenter::OpenDatabase(const std::string& path) {
    database = std::make_unique<CncDb>(path, kDatabaseBusyTimeoutMs, CncDb::WorksTable::Later);
}

void ZuCncPresenter::LoadSettings(CncDb& /*db*/) { parameters->FeedRateOverride.Set(100u); }

void ZuCncPresenter::SaveSettings(CncDb& /*db*/) {}

void ZuCncPresenter::Start() {
    // A database that cannot be read ends the start: the machine must not run
    // without its settings. The operator is told what is wrong and where.
    // Everything is read before the file is written to, so a refused start
    // leaves it as it was.
    try {
        OpenDatabase(DatabaseFileName);
        parameters->LoadFromDb(*database);
        LoadSettings(*database);
        database->AddWorksTable();
    } catch (const SQLite::Exception& e) {
        throw StartupRefusal(DescribeDatabaseFailure(DatabaseFileName, e));
    } catch (const StoredValueError& e) {
        throw StartupRefusal(std::string(Translate("dbBadValue")) + "\n" + e.what() + "\n" + DatabaseFileName);
    }
    CleanStaleSaves();
    parameters->MotionState.Set(0);
    parameters->StopPositionState.Set(0);
    parameters->ProgramOffset.Set(Position{});
    parameters->CurrentPosition.Set(Position{});
    if (!parameters->ServoOn.Get())
        parameters->ServoOn.Set(true);
    parameters->OutputsState.Set(0u);
    door.UpdateTimeEstimate();
}

bool ZuCncPresenter::SaveParameters() {
    // A configuration that cannot be stored is shown; the operator keeps the
    // running program and can try again, instead of losing it to a crash.
    try {
        CncDb db(DatabaseFileName);
        // One transaction: the file holds the configuration of before or of
        // after, never a mix, and goes to the disk once, not once a setting
        // (a third of a second as the program left).
        CncDb::Transaction transaction(db);
        SaveSettings(db);
        parameters->RirovoStartCount.modified.store(true);
        parameters->TotalDistance.modified.store(true);
        parameters->WriteToDb(db);
        transaction.Commit();
        return true;
    } catch (const std::exception& e) {
        LogStream() << "\nSaving the configuration failed: " << e.what() << std::endl;
        // Why it failed (a lock and who holds it, a read-only or damaged
        // file) decides whether trying again can help.
        std::string text = "Erro al salvar a configuração.";
        if (dynamic_cast<const SQLite::Exception*>(&e) != nullptr)
            text += "\n" + DescribeDatabaseFailure(DatabaseFileName, e);
        ShowErrorText(ecSaveFile, text);
        return false;
    }
}

const ContourList& ZuCncPresenter::GetContours() { return displayList.Contours(); }

int32_t ZuCncPresenter::GetLastErrorCode() { return lastErrorCode; }

ReferenceState ZuCncPresenter::GetReferenceState() { return referenceState; }

void ZuCncPresenter::SetReferenceState(ReferenceState state) { referenceState = state; }

bool ZuCncPresenter::IsAxisReferenced(int32_t axis) { return door.IsAxisReferenced(axis); }

bool ZuCncPresenter::AreAxesReferenced() {
    // Z is asked whatever the order: the torch heights count from it. Without
    // an order, X, Y and Z are the axes every program moves.
    std::vector<int32_t> axes = GetHomeAxisOrder();
    if (axes.empty())
        axes = {0, 1};
    axes.push_back(kAxisZ);
    return std::all_of(axes.begin(), axes.end(), [this](int32_t axis) { return IsAxisReferenced(axis); });
}

void ZuCncPresenter::OnBoardRestarted() {
    LogStream() << "\nThe controller restarted: the axes are to be referenced again" << std::endl;
    referenceQueue.clear();
    restartedDuringRun = cycleRunning;
    ResetReferenceCounters();
    ShowErrorText(ecNotReferenced, Translate("msgBoardRestarted"));
}

void ZuCncPresenter::ResetReferenceCounters() {
    referenceState = kReferenceNone;
    lastHomeMultipleDoneCount = -1;
}

namespace {
// Spelled so in every database written before; renaming it would drop locks.
constexpr const char* kConfigPasswordKey = "ConfigPassowrd";

// Stores the hash of password (or the empty text, no lock); false when it was
// not stored. Nothing is stored when no salt could be drawn: the old password
// stays, never the text.
[[nodiscard]] bool StoreConfigPassword(CncDb& db, const std::string& password) {
    const std::optional<std::string> stored =
        password.empty() ? std::optional<std::string>(std::string()) : HashPassword(password);
    if (!stored) {
        LogStream() << "\nThe configuration password was not changed: no random salt" << std::endl;
        return false;
    }
    if (!db.SetSetting(kConfigPasswordKey, *stored)) {
        LogStream() << "\nThe configuration password could not be stored" << std::endl;
        return false;
    }
    return true;
}
}  // namespace

// A password store that cannot be read (database missing, locked by another
// program) keeps the configuration locked rather than ending the program from
// inside the dialog or unlocking it.
bool ZuCncPresenter::HasConfigPassword() {
    try {
        CncDb db(DatabaseFileName);
        return !db.GetSetting(kConfigPasswordKey, "").empty();
    } catch (const std::exception& e) {
        LogStream() << "\nThe configuration password could not be read: " << e.what() << std::endl;
        return true;
    }
}

bool ZuCncPresenter::CheckConfigPassword(const std::string& typed) {
    try {
        CncDb db(DatabaseFileName);
        const std::string stored = db.GetSetting(kConfigPasswordKey, "");
        if (!CheckPassword(stored, typed))
            return false;
        // Should hashing a password kept as typed fail, it stays as it was
        // and still unlocks.
        if (!stored.empty() && !IsPasswordHash(stored))
            (void)StoreConfigPassword(db, typed);
        return true;
    } catch (const std::exception& e) {
        LogStream() << "\nThe configuration password could not be read: " << e.what() << std::endl;
        return false;
    }
}

void ZuCncPresenter::SetConfigPassword(const std::string& password) {
    // The operator believes the new password guards the configuration: a
    // password that was not stored is shown like any failed configuration save.
    bool stored = false;
    try {
        CncDb db(DatabaseFileName);
        stored = StoreConfigPassword(db, password);
    } catch (const std::exception& e) {
        LogStream() << "\nThe configuration password could not be stored: " << e.what() << std::endl;
    }
    if (!stored)
        ShowErrorText(ecSaveFile, "Erro al salvar a configuração.");
}

std::vector<int32_t> ZuCncPresenter::GetHomeAxisOrder() {
    // Read every frame by the reference dialog: a badly typed order must never
    // throw, so pieces that begin with no axis number are left out.
    std::vector<int32_t> axes;
    std::stringstream text(parameters->HomeAxisOrder.Get());
    std::string piece;
    while (std::getline(text, piece, ',')) {
        const char* begin = piece.c_str();
        while (*begin == ' ' || *begin == '\t')
            ++begin;
        char* end = nullptr;
        errno = 0;
        const long axis = std::strtol(begin, &end, 10);
        if (end == begin || errno != 0 || axis < 0 || axis >= kAxes)
            continue;
        axes.push_back(static_cast<int32_t>(axis));
    }
    return axes;
}

// ---- Errors, faults and lamps.

// The text is a translation, not a literal: its place holders are replaced by
// hand (the first %s by the message, the first %d by the line) so that no
// translation can make the formatting read arguments that were not passed.
std::string ZuCncPresenter::ErrorText(int32_t code, const char* message, int line) const {
    std::string text = GetErrorCodeText(static_cast<ErrorCode>(code));
    if (text.empty()) {
        char fallback[32];
        std::snprintf(fallback, sizeof fallback, "Erro %d", code);
        return fallback;
    }
    if (code != ecLoadProgram)
        return text;
    // The line is looked for after the message, which may hold a "%d" itself.
    const std::string shown = message != nullptr ? message : "";
    size_t lineFrom = 0;
    const size_t messageAt = text.find("%s");
    if (messageAt != std::string::npos) {
        text.replace(messageAt, 2, shown);
        lineFrom = messageAt + shown.size();
    }
    const size_t lineAt = text.find("%d", lineFrom);
    if (lineAt != std::string::npos)
        text.replace(lineAt, 2, std::to_string(line));
    return text;
}

void ZuCncPresenter::ShowErrorText(int32_t code, const std::string& text) {
    if (showErrorBusy)
        return;
    showErrorBusy = true;
    lastErrorCode = code;
    if (view != nullptr)
        view->SetErrortMessage(text);
    showErrorBusy = false;
}

void ZuCncPresenter::ShowError(ErrorCode code) {
    ShowError(code, "", 0);
}

void ZuCncPresenter::ShowError(ErrorCode code, const char* message, int line) {
    ShowErrorText(code, ErrorText(code, message, line));
}

ZuCncPresenter::FaultReport ZuCncPresenter::ReportForFault(int32_t fault, int32_t subCode) const {
    const bool axisCode = subCode >= 0 && subCode < kAxes;
    const int32_t axis = axisCode ? subCode : 0;
    switch (fault) {
        case 1: return {1, ecEStopFault};
        case 2: return {1, ecLimitXFault + axis};
        case 3: return {1, ecSoftLimitXFault + axis};
        case 4: return {2, ecCollisionFault};
        case 5: return {1, ecArcLostFault};
        case 6: return {2, ecTouchFault};
        case 7: {
            // Per-axis texts only help when the axes' servo faults arrive on
            // pins of their own.
            int firstPin = 0;
            bool distinct = false;
            for (const AxisParameters& a : parameters->Axes) {
                const int pin = a.ServoError.Get().pin;
                if (pin == 0)
                    continue;
                if (firstPin == 0)
                    firstPin = pin;
                else if (pin != firstPin)
                    distinct = true;
            }
            return {1, distinct ? ecServoXFault + axis : ecServoFault};
        }
        case 8: return {2, ecCommFault};
        default: return {-1, -1};
    }
}

void ZuCncPresenter::OnStopFault() {
    if (stopFaultBusy)
        return;
    stopFaultBusy = true;
    const int32_t fault = static_cast<int32_t>(parameters->StopFault.Get());
    const FaultReport report = ReportForFault(fault, static_cast<int32_t>(parameters->StopFaultSubCode.Get()));
    if (report.code < 0) {
        // A fault this program has no text for: shown by its number.
        char text[32];
        std::snprintf(text, sizeof text, "Erro %d", fault);
        ShowErrorText(ecNoError, text);
    } else {
        SetStatusLight(report.light);
        ShowError(static_cast<ErrorCode>(report.code));
    }
    stopFaultBusy = false;
}

void ZuCncPresenter::SetStatusLight(StatusLight light) {
    DebugTrace("Status light: %d\n", light);
    if (light < 0 || light > 3)
        return;
    // Busy is lit by the start itself once it runs (FollowCycleStart), not by
    // the view's follow-up of a press whose start is still prepared: a start
    // refused or given up lights nothing.
    if (light == 3 && IsCycleStartPrepared())
        return;
    (void)door.Ask(asks::Unfollowed{
        asks::SwitchOutput{.pin = parameters->FaultIndicatorOutput.Get(), .on = light == 1, .immediate = false}});
    (void)door.Ask(asks::Unfollowed{
        asks::SwitchOutput{.pin = parameters->IdleIndicatorOutput.Get(), .on = light == 2, .immediate = false}});
    (void)door.Ask(asks::Unfollowed{
        asks::SwitchOutput{.pin = parameters->BusyIndicatorOutput.Get(), .on = light == 3, .immediate = false}});
}

// ---- Per frame.

void ZuCncPresenter::Update() {
    // A run's end (and a restart that ended it) is told of the program that
    // ran: before a load or a restore that finished meanwhile replaces it.
    ShowBoardEvents();
    const ControllerSnapshot seen = door.Snapshot();
    if (cycleRunning && seen.state == MotionStates::Idle) {
        cycleRunning = false;
        ReportPartsLeftUncut(seen.partsLeftUncut);
    }
    // A close or rewind asked before a load ended is done first, in the order
    // the operator asked.
    RunProgramSteps();
    InstallFinishedJobs();
    StartProgramRebuild();  // one asked for during a run starts once it is over
    // Before the homing counters are read, so a homing the board took is
    // followed from this frame.
    TakeAskFollowUps();
    const int32_t fault = static_cast<int32_t>(parameters->StopFault.Get());
    if (!faultSeen) {
        faultSeen = true;
        lastStopFault = fault;
    }
    if (fault == lastStopFault || fault == 0) {
        lastStopFault = fault;
        PollInputs();
        return;
    }
    OnStopFault();
    lastStopFault = static_cast<int32_t>(parameters->StopFault.Get());
}

void ZuCncPresenter::ShowBoardEvents() {
    using Event = MotionController::BoardEvent;
    for (const Event& event : door.TakeBoardEvents()) {
        switch (event.kind) {
            case Event::Kind::Restarted:
                OnBoardRestarted();
                break;
            case Event::Kind::LinkReturned:
                LogStream() << "\nThe controller answers again: stopped, torch and gases off" << std::endl;
                ShowErrorText(ecCommFault, Translate("msgLinkBack"));
                break;
            case Event::Kind::JogAtEdge:
                ShowErrorText(ecSoftLimitXFault + event.edge.axis,
                              MoveRefusalText(event.edge.axis, event.edge.limit, "msgJogAtTableEdge"));
                break;
            case Event::Kind::RiseSkipped:
                LogRiseSkipped(event.rise);
                break;
            case Event::Kind::TorchLeftLit:
                LogStream() << "\nAfter the stop the board still reports the torch or a cut output on: their off is "
                               "sent again until it reports them off."
                            << std::endl;
                break;
        }
    }
}

void ZuCncPresenter::LogRiseSkipped(MotionController::RaiseSkip why) {
    using Skip = MotionController::RaiseSkip;
    const char* text = "the run ended otherwise (a fault or another order)";
    switch (why) {
        case Skip::TorchNotOut:
            text = "the board still reports the torch or a cut output on";
            break;
        case Skip::NoLink:
            text = "the board stopped answering";
            break;
        case Skip::Refused:
            text = "the board refused the move; it stays stopped where it rested";
            break;
        case Skip::Restart:
            text = "the board started over and must be referenced again";
            break;
        default:
            break;
    }
    LogStream() << "\nThe torch was not raised to the safe height after the stop: " << text << std::endl;
}

// A run that ended by itself (no stop, no fault) with parts still to cut
// passed over some of them: the operator must hear of it, not find out at the
// table.
void ZuCncPresenter::ReportPartsLeftUncut(size_t left) {
    if (parameters->StopFault.Get() != 0 ||
        parameters->StopPositionState.Get() != static_cast<uint32_t>(StopPositionStates::None))
        return;
    if (left == 0)
        return;
    const std::string text = FillIn(Translate("msgPartsLeftUncut"), {{"{count}", std::to_string(left)}});
    // A restart ended this run: its message, shown a moment ago, must not be
    // lost under this one.
    if (restartedDuringRun) {
        restartedDuringRun = false;
        ShowErrorText(ecNotReferenced, std::string(Translate("msgBoardRestarted")) + "\n" + text);
        return;
    }
    ShowErrorText(ecNoError, text);
}

void ZuCncPresenter::PollInputs() {
    const uint64_t cur = parameters->InputsState.Get();
    if (!inputsSeen) {
        inputsSeen = true;
        lastInputsState = cur;
    }
    const uint64_t rising = cur & ~lastInputsState;
    const uint64_t falling = lastInputsState & ~cur;
    const InputPin servoOn = parameters->ServoOnInput.Get();
    const bool panelLive = servoOn.pin == 0 || PinSet(cur, servoOn);

    // A released jog input always stops its axis, drives on or off: a jog must
    // never outlive the button that started it.
    for (int k = 0; k < kAxes; ++k) {
        const AxisParameters& a = parameters->Axes[static_cast<size_t>(k)];
        for (const JogDirection direction : {JogDirection::Minus, JogDirection::Plus}) {
            const InputPin pin =
                direction == JogDirection::Minus ? a.JogMinusInput.Get() : a.JogPlusInput.Get();
            if (panelLive && PinSet(rising, pin))
                CmdJog(k, direction, false);
            else if (PinSet(falling, pin))
                CmdJogOff(k);
        }
    }
    if (panelLive) {
        const InputPin forward = parameters->ProgramJogForward.Get();
        const InputPin backwards = parameters->ProgramJogBackwards.Get();
        if (PinSet(rising, forward))
            CmdProgramJogOn(true);
        else if (PinSet(falling, forward))
            CmdProgramJogOff();
        if (PinSet(rising, backwards))
            CmdProgramJogOn(false);
        else if (PinSet(falling, backwards))
            CmdProgramJogOff();

        const bool mayStart = CanStartFromInput();
        if (mayStart && PinSet(rising, parameters->CycleStartInput.Get()))
            CmdCycleStart(nullptr);
        else if (PinSet(rising, parameters->CycleStopInput.Get()))
            CmdStop();
        else if (PinSet(rising, parameters->StartIHSInput.Get()))
            CmdStartIHS();
        else if (PinSet(rising, parameters->ZeroAxisInput.Get()))
            CmdGoToOrigin();
        else if (PinSet(rising, parameters->HomeInput.Get()))
            CmdReference(GetHomeAxisOrder());
    }
    lastInputsState = cur;

    PollReferenceCounters();
}

void ZuCncPresenter::PollReferenceCounters() {
    const auto homingDone = static_cast<int32_t>(parameters->HomingDoneCount.Get());
    const auto multipleDone = static_cast<int32_t>(parameters->HomeMultipleDoneCount.Get());
    // Without the board its counters are not known (the poll marks them so):
    // a homing under way when the link went is over, and what the board
    // counts meanwhile is no step of ours. The first count after the link is
    // back is only recorded.
    if (!door.IsConnected() || homingDone == -1 || multipleDone == -1) {
        lastHomeMultipleDoneCount = -1;
        referenceQueue.clear();
        if (referenceState == kReferenceRunning || referenceState == kReferenceDone)
            referenceState = kReferenceNone;
        return;
    }
    // The controller marks each axis as the board counts it done, several
    // between two frames when they finish quickly; the view hears of them in
    // the order sent.
    while (!referenceQueue.empty() && door.IsAxisReferenced(referenceQueue.front())) {
        const int32_t axis = referenceQueue.front();
        DebugTrace("Done axis %d\n", axis);
        if (view != nullptr)
            view->OnAxisHomed(axis);
        referenceQueue.erase(referenceQueue.begin());
    }
    if (multipleDone != lastHomeMultipleDoneCount) {
        if (lastHomeMultipleDoneCount != -1 && multipleDone > lastHomeMultipleDoneCount) {
            referenceState = kReferenceDone;
            if (view != nullptr)
                view->OnHomingDone();
        }
        lastHomeMultipleDoneCount = multipleDone;
    }
}

// ---- Settings.

bool ZuCncPresenter::ReadBoolSetting(CncDb& db, const std::string& key, bool defaultValue) {
    return db.GetSetting(key, defaultValue ? "1" : "0") == "1";
}

float ZuCncPresenter::ReadFloatSetting(CncDb& db, const std::string& key, float defaultValue) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", 5, static_cast<double>(defaultValue));
    const std::string stored = db.GetSetting(key, text);
    const char* begin = stored.c_str();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(begin, &end);
    if (end == begin || errno == ERANGE || !std::isfinite(static_cast<float>(value))) {
        LogStream() << "\nSetting " << key << " holds \"" << stored << "\", not a number; using "
                    << text << std::endl;
        return defaultValue;
    }
    return static_cast<float>(value);
}

Position ZuCncPresenter::ReadPositionSetting(CncDb& db, const std::string& key, const Position& defaultValue) {
    char text[256];
    std::snprintf(text, sizeof text, "%f,%f,%f,%f,%f,%f", static_cast<double>(defaultValue.x),
                  static_cast<double>(defaultValue.y), static_cast<double>(defaultValue.z),
                  static_cast<double>(defaultValue.a), static_cast<double>(defaultValue.b),
                  static_cast<double>(defaultValue.c));
    const std::string stored = db.GetSetting(key, text);
    Position p;
    const int read = std::sscanf(stored.c_str(), "%f,%f,%f,%f,%f,%f", &p.x, &p.y, &p.z, &p.a, &p.b, &p.c);
    if (read == 6)
        return p;
    LogStream() << "\nSetting " << key << " holds \"" << stored << "\", not six numbers" << std::endl;
    return read > 0 ? p : defaultValue;
}

bool ZuCncPresenter::WriteBoolSetting(CncDb& db, const std::string& key, bool value) {
    return db.SetSetting(key, value ? "1" : "0");
}

bool ZuCncPresenter::WriteFloatSetting(CncDb& db, const std::string& key, float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", 5, static_cast<double>(value));
    return db.SetSetting(key, text);
}

bool ZuCncPresenter::WritePositionSetting(CncDb& db, const std::string& key, const Position& value) {
    char text[256];
    std::snprintf(text, sizeof text, "%f,%f,%f,%f,%f,%f", static_cast<double>(value.x),
                  static_cast<double>(value.y), static_cast<double>(value.z), static_cast<double>(value.a),
                  static_cast<double>(value.b), static_cast<double>(value.c));
    return db.SetSetting(key, text);
}
