// Bringing programs in and out: G-code loads, DXF drawings converted to a
// G-code file beside them, the saved job in progress, and the folder listings
// of the file dialogs.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "app/presenter/DxfRefusalText.h"
#include "app/presenter/ZuCncPresenter.h"
#include "core/Log.h"
#include "core/MessageRegistry.h"
#include "core/Translation.h"
#include "gcode/GcDOM.h"
#include "params/MachineParameters.h"
#include "parts/CncProgram.h"
#include "parts/CncProgramFile.h"
#include "parts/ProgramArchive.h"
#include "parts/DxfImport.h"
#include "parts/Profile.h"
#include "platform/MemoryInfo.h"
#include "shell/TempCleaner.h"

namespace fs = std::filesystem;
using Kind = BackgroundLine::Kind;

namespace {

constexpr const char* kWorkFile = "work.zuwf";

float DxfScale(int32_t units) {
    switch (units) {
        case 1: return 10.0f;
        case 2: return 1000.0f;
        case 3: return 25.4f;
        default: return 1.0f;
    }
}

}  // namespace

std::string ZuCncPresenter::DefaultProgramFolder() {
    const char* home = std::getenv("HOME");
    const fs::path base = home != nullptr && *home != '\0' ? fs::path(home) : fs::temp_directory_path();
    return (base / "ProgramasCNC").string();
}

void ZuCncPresenter::CleanStaleSaves() {
    std::set<std::string> folders;
    const fs::path work = fs::path(kWorkFile).parent_path();
    folders.insert(work.empty() ? "." : work.string());
    for (const std::string& folder : GetProgramFolders())
        folders.insert(folder);
    const fs::path last = fs::path(parameters->ProgramFileName.Get()).parent_path();
    if (!last.empty())
        folders.insert(last.string());
    const auto now = std::chrono::system_clock::now();
    for (const std::string& folder : folders)
        (void)CleanStaleSaveFiles(folder, now, LogStream());
}

std::string ZuCncPresenter::ConvertedProgramPath(const std::string& dxfPath) {
    // Only the file name loses its extension: a dot in a folder name stays.
    fs::path path(dxfPath);
    const std::string name = path.filename().string();
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    return (path.parent_path() / (stem + ".nc")).string();
}

void ZuCncPresenter::ShowProgramContours() {
    NotifyListeners(0);
    if (view != nullptr) {
        Box3 box;
        for (const Contour& contour : GetContours()) {
            if (contour.bounds.IsEmpty())
                continue;
            box.Grow(contour.bounds);
        }
        view->ZoomExtents(box);
    }
    parameters->FeedRateOverride.SetValue(100u, true);
}

bool ZuCncPresenter::SaveProgram(const std::string& path) {
    if (path.empty())
        return false;
    // A load under way replaces the program shown: the file would get the
    // old program under the new one's name.
    if (line.Holds(Kind::Load) || line.Holds(Kind::Import)) {
        DebugTrace("Save of the program refused: a program load runs\n");
        lastSaveFailure = {true, Translate("saveRefusedLoading"), WorkSaveFault::None};
        return false;
    }
    // The program saved is the one asked for: a change under way is put in
    // place first.
    return PressOrWait({Press::SaveProgram, path, {}});
}

bool ZuCncPresenter::BeginProgramSave(const std::string& path, bool later) {
    auto options = std::make_shared<WorkOptions>();
    if (!door.PrepareProgramSave(*options)) {
        lastSaveFailure = {true, {}, WorkSaveFault::None};
        if (later)
            ShowErrorText(ecSaveFile, ErrorText(ecSaveFile, "", 0) + "\n" + SaveFailureText());
        return false;
    }
    // A large program takes seconds to write and sync: that is done beside
    // the window, which says how it went. The line keeps the program as it
    // was at the press, as for a save of the work.
    line.Queue(Kind::ProgramSave, [this, path, options, before = BeforeJobStep(JobStep::ProgramSave)](
                               const std::atomic<bool>&) {
        if (before)
            before();
        MotionController::SaveFailure failure;
        const bool saved = door.WriteProgram(path, *options, &failure);
        return BackgroundLine::Install([this, saved, failure](bool) {
            if (saved)
                return;
            lastSaveFailure = failure;
            ShowErrorText(ecSaveFile, ErrorText(ecSaveFile, "", 0) + "\n" + SaveFailureText());
        });
    });
    return true;
}

bool ZuCncPresenter::IsProgramSaveRunning() const {
    return line.Holds(Kind::ProgramSave) || PressWaits(Press::SaveProgram);
}

void ZuCncPresenter::LoadProgram(const std::string& path, int32_t loaderFlag) {
    if (LoadRefusedWhileRunning())
        return;
    if (line.Holds(Kind::Load)) {
        DebugTrace("Program load of %s ignored: another load runs\n", path.c_str());
        return;
    }
    const std::optional<std::uint64_t> available = AvailableMemoryBytes();
    std::function<void()> beforeDrawing = BeforeJobStep(JobStep::LoadDrawing);
    line.Queue(Kind::Load, [this, controller = &door, list = &displayList, path,
                            relative = loaderFlag != 0, available,
                            beforeDrawing](const std::atomic<bool>& cancelFlag) {
        auto outcomeOf = std::make_shared<LoadOutcome>();
        LoadOutcome& outcome = *outcomeOf;
        const std::atomic<bool>* cancel = &cancelFlag;
        const auto install = [this, outcomeOf](bool cancelled) { FinishProgramLoad(*outcomeOf, cancelled); };
        try {
            // Counting the lines takes a fraction of a second where reading
            // them would take minutes and then fail for want of memory.
            if (available && !path.empty()) {
                outcome.availableBytes = *available;
                outcome.lines = CountProgramLines(path, cancel).value_or(0);
                outcome.overBudget = ProgramPeakBytes(outcome.lines) > *available;
                if (outcome.overBudget)
                    return BackgroundLine::Install(install);
            }
            outcome.read = std::make_unique<MotionController::ProgramRead>();
            controller->ReadProgram(path, relative, *outcome.read, cancel);
            // The cut order and the contours of a large program take seconds:
            // made here, the window goes on meanwhile and the program that is
            // there stays, to be run or drawn, until the new one is whole.
            if (outcome.read->loaded && !outcome.read->cancelled && !cancel->load()) {
                controller->CopyPlanSpeeds(outcome.plan);
                if (beforeDrawing)
                    beforeDrawing();
                outcome.contours = list->PrepareContoursOf(outcome.read->program, false);
                // The estimate of the path as the drawing ordered it.
                if (!cancel->load())
                    CncProgram::PlanApart(outcome.read->program.processed.cutPath, outcome.plan);
            }
        } catch (const std::exception& e) {
            outcome.read.reset();
            outcome.failure = e.what();
        }
        return BackgroundLine::Install(install);
    });
}

bool ZuCncPresenter::IsProgramLoadRunning() {
    return line.Holds(Kind::Load) ||
           std::any_of(followUps.begin(), followUps.end(), [](const FollowUp& f) { return f.what == Asked::Load; });
}

void ZuCncPresenter::CancelProgramLoad() { line.Cancel(Kind::Load); }

void ZuCncPresenter::FinishProgramLoad(LoadOutcome& outcome, bool cancelled) {
    // A cancel that came after the read ended still wins: the operator asked
    // for nothing to change.
    if (cancelled)
        return;
    // Refused for want of memory, or failed: in the log as well, as a failed
    // start is.
    if (outcome.overBudget) {
        const std::string refusal = ProgramBudgetRefusal(outcome.lines, outcome.availableBytes);
        LogStream() << "\nThe program was not loaded: " << refusal << std::endl;
        ShowErrorText(ecLoadProgram, refusal);
        return;
    }
    if (!outcome.read) {
        LogStream() << "\nThe program was not loaded: " << outcome.failure << std::endl;
        ShowError(ecLoadProgram, outcome.failure.c_str(), 0);
        return;
    }
    // A file that did not read whole is refused before anything is put in
    // place: the program loaded before stays shown and runnable.
    if (!outcome.read->loaded) {
        ShowLoadRefusal(outcome.read->errors);
        return;
    }
    // The machine may have been started while the file was read.
    if (LoadRefusedWhileRunning())
        return;
    // Ordered, planned and drawn already: the poll plans it again only when
    // the speeds changed since the read's plan. The parts keep their places
    // as they move into the program put in place, and the drawing with them.
    auto swap = std::make_shared<ProgramSwap>();
    swap->kind = ProgramSwap::Kind::Load;
    swap->program = std::make_shared<CncProgram>();
    swap->program->TakeLoaded(outcome.read->program);
    swap->plan = std::move(outcome.plan);
    swap->path = outcome.read->path;
    swap->options = outcome.read->options;
    AskProgram(Asked::Load, swap, std::make_shared<ContourList>(std::move(outcome.contours)),
               // Counted before the poll holds the program: it may make the path again.
               [this, errors = outcome.read->errors, segments = swap->program->processed.cutPath.size()](
                   const AskRecord&, const ProgramSwap& taken) {
                   if (!taken.adopted) {
                       if (!LoadRefusedWhileRunning())
                           ShowLoadRefusal(errors);
                       return;
                   }
                   DropProgramChanges();
                   OnProgramInstalled();
                   ShowProgramContours();
                   const CncProgram& program = Loaded();
                   std::string text = LoadNoticeText(program.document, segments);
                   const std::string kerf = KerfWarningsText(program.LastKerfResult().warnings);
                   text += (text.empty() || kerf.empty() ? "" : "\n") + kerf;
                   if (!text.empty())
                       ShowErrorText(ecNoError, text);
               });
}

void ZuCncPresenter::AskProgram(Asked what, std::shared_ptr<ProgramSwap> swap,
                                std::shared_ptr<ContourList> contours, SwapThen then) {
    programAsked = true;
    Follow(what, door.Ask(asks::TakeProgram{swap}), [this, what, swap, contours, then](const AskRecord& record) {
        // Refused for a run that ended before the window heard of it: asked
        // again now nothing runs.
        if (!swap->adopted && swap->runUnderway && !door.Snapshot().programRunUnderway) {
            swap->runUnderway = false;
            AskProgram(what, swap, contours, then);
            return;
        }
        programAsked = false;
        RebuildOutcome replaced;
        if (swap->adopted) {
            loaded = door.LoadedProgram();
            displayList.Show(loaded.get());
            replaced.contours = displayList.TakeContours(std::move(*contours));
        } else {
            replaced.contours = std::move(*contours);
        }
        then(record, *swap);
        // The program replaced (or the one refused) goes beside the window.
        replaced.made = std::move(swap->program);
        swap->madeOf.reset();
        ReleaseBesideTheWindow(std::move(replaced));
        StartProgramRebuild();
    });
}

void ZuCncPresenter::ShowLoadRefusal(const ProgramLoadMessages& errors) {
    std::string message = Translate("ldUnknownError");
    int line = 0;
    if (!errors.empty()) {
        message = GetTranslatedMessageText(errors.front().code);
        if (!errors.front().detail.empty())
            message += ": " + errors.front().detail;
        line = errors.front().line;
    }
    ShowError(ecLoadProgram, message.c_str(), line);
}

std::string ZuCncPresenter::LoadNoticeText(const GcDOM& document, std::size_t cutPathSize) {
    // The torch-off that M2 or M30 adds belongs to no line; a part still lit
    // at the last line has none.
    const GcDOMNode* lastSwitch = nullptr;
    bool torchOn = false;
    int32_t lastLine = 0;
    for (const auto& node : document.Nodes()) {
        if (node->IsSpindleOn() || node->IsSpindleOff())
            lastSwitch = node.get();
        torchOn = torchOn || node->IsSpindleOn();
        lastLine = std::max(lastLine, node->line);
    }
    if (!torchOn)
        return Translate("ldNoTorchOn");
    if (lastSwitch->IsSpindleOff() && lastSwitch->line > 0)
        return cutPathSize == 0 ? Translate("ldNothingToCut") : std::string();
    return FillIn(Translate("ldPartNotClosed"), {{"{line}", std::to_string(lastLine)}});
}

std::optional<std::uint64_t> ZuCncPresenter::AvailableMemoryBytes() const { return platform::AvailableMemoryBytes(); }

std::string ZuCncPresenter::ProgramBudgetRefusal(std::uint64_t lines, std::uint64_t availableBytes) {
    const std::uint64_t needed = ProgramPeakBytes(lines);
    if (needed <= availableBytes)
        return {};
    constexpr std::uint64_t kMiB = 1024u * 1024u;
    return FillIn(Translate("programTooLarge"), {{"{lines}", std::to_string(lines)},
                                                 {"{needed}", std::to_string((needed + kMiB - 1) / kMiB)},
                                                 {"{budget}", std::to_string(kProgramPeakBytesPerLine)},
                                                 {"{free}", std::to_string(availableBytes / kMiB)}});
}

void ZuCncPresenter::CloseProgram() {
    // A start being prepared read the program that goes.
    if (line.Holds(Kind::Start) || startAsked)
        door.GiveUpStart();
    // What was asked before is put in place first, so that a close the state
    // refuses loses nothing.
    (void)PressOrWait({Press::Close, {}, {}});
}

void ZuCncPresenter::AskClose() {
    closeAsked = false;
    // An empty program with the settings the loaded one keeps (its kerf and
    // hole optimizer) takes its place; the closed program's parts, cut path
    // and drawing are freed beside the window: on a large program that takes
    // seconds. A close the state refuses changes nothing.
    auto swap = std::make_shared<ProgramSwap>();
    swap->kind = ProgramSwap::Kind::Close;
    swap->program = std::make_shared<CncProgram>();
    CncProgram& empty = *swap->program;
    const CncProgram& live = Loaded();
    empty.kerf = live.kerf;
    empty.holeOptimizerEnabled = live.holeOptimizerEnabled;
    empty.holeOptimizerMaxHoleSize = live.holeOptimizerMaxHoleSize;
    empty.holeOptimizerSpeed = live.holeOptimizerSpeed;
    (void)empty.Clear();
    auto contours = std::make_shared<ContourList>(displayList.PrepareContoursOf(empty, false));
    AskProgram(Asked::Program, swap, contours, [this](const AskRecord&, const ProgramSwap& taken) {
        if (taken.adopted)
            ShowProgramContours();
    });
}

void ZuCncPresenter::ImportDxf(const std::string& dxfPath, int32_t units, int32_t leadInType, int32_t leadOutType,
                               float leadInLength, float leadOutLength) {
    if (line.Holds(Kind::Import)) {
        DebugTrace("DXF import of %s ignored: another import runs\n", dxfPath.c_str());
        return;
    }
    importProgramPath = ConvertedProgramPath(dxfPath);
    // Written under a temporary name: a cancel never leaves a changed program
    // file behind.
    importPartialPath = importProgramPath + ".part";
    line.Queue(Kind::Import, [this, dxfPath, target = importPartialPath, units, leadInType, leadOutType,
                              leadInLength, leadOutLength](const std::atomic<bool>& cancel) {
        ImportOutcome outcome;
        outcome.written = WriteDxfProgram(dxfPath, target, units, leadInType, leadOutType, leadInLength,
                                          leadOutLength, &cancel, &outcome.reason);
        return BackgroundLine::Install([this, outcome](bool cancelled) { FinishDxfImport(outcome, cancelled); });
    }, [this](const std::string& what) {
        ImportOutcome failed;
        failed.reason = what;
        FinishDxfImport(failed, false);
    });
}

bool ZuCncPresenter::IsDxfImportRunning() { return line.Holds(Kind::Import); }

void ZuCncPresenter::CancelDxfImport() { line.Cancel(Kind::Import); }

void ZuCncPresenter::FinishDxfImport(const ImportOutcome& outcome, bool cancelled) {
    std::error_code error;
    // A cancel after the program was written still wins: the operator asked
    // for nothing to change.
    if (cancelled) {
        fs::remove(importPartialPath, error);
        ShowErrorText(ecNoError, DxfRefusalText(kDxfCancelled));
        return;
    }
    if (!outcome.written) {
        // The reader's reason (which entity, which line, which limit) is what
        // the operator can act on; the code's text alone says only that the
        // drawing was refused. The trace keeps the reader's own words.
        std::string text = ErrorText(ecInvalidDXF, "", 0);
        if (!outcome.reason.empty())
            text += "\n" + DxfRefusalText(outcome.reason);
        ShowErrorText(ecInvalidDXF, text);
        return;
    }
    fs::rename(importPartialPath, importProgramPath, error);
    if (error) {
        fs::remove(importPartialPath, error);
        ShowError(ecInvalidDXF);
        return;
    }
    LoadProgram(importProgramPath, 1);
}

bool ZuCncPresenter::WriteDxfProgram(const std::string& dxfPath, const std::string& target, int32_t units,
                                     int32_t leadInType, int32_t leadOutType, float leadInLength,
                                     float leadOutLength, const std::atomic<bool>* cancel,
                                     std::string* reason) {
    try {
        std::string refusal;
        const Profile path = ImportDxfFile(dxfPath, DxfScale(units), leadInType, leadOutType, leadInLength,
                                           leadOutLength, &refusal, cancel);
        if (path.empty()) {
            DebugTrace("DXF import of %s: %s\n", dxfPath.c_str(), refusal.c_str());
            if (reason != nullptr)
                *reason = refusal;
            return false;
        }
        GcDOM document;
        path.ToGcDOM(document);
        if (GcDOM::SaveGcode(target, document) != 0 || (cancel != nullptr && cancel->load())) {
            std::error_code ignored;
            fs::remove(target, ignored);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        DebugTrace("DXF import of %s failed: %s\n", dxfPath.c_str(), e.what());
        if (reason != nullptr)
            *reason = e.what();
        std::error_code ignored;
        fs::remove(target, ignored);
        return false;
    }
}

std::vector<std::string> ZuCncPresenter::GetProgramFolders() {
    const std::string list = parameters->StorageDeviceList.Get();
    if (list.empty())
        return {DefaultProgramFolder()};
    std::vector<std::string> folders;
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        folders.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return folders;
}

std::vector<std::string> ZuCncPresenter::ListFolders(const std::string& folder) {
    std::vector<std::string> names;
    try {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            if (!entry.is_directory())
                continue;
            const std::string name = entry.path().filename().string();
            if (name == "." || name == "..")
                continue;
            names.push_back("[" + name + "]");
        }
    } catch (const std::exception&) {
        names.emplace_back("[]");
    }
    return names;
}

std::vector<std::string> ZuCncPresenter::ListFiles(const std::string& folder,
                                                   const std::set<std::string>& extensions) {
    std::vector<std::string> names;
    try {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            if (!entry.is_regular_file())
                continue;
            const std::string name = entry.path().filename().string();
            const size_t dot = name.rfind('.');
            if (dot == std::string::npos || dot == 0)
                continue;
            std::string extension = name.substr(dot);
            for (char& ch : extension) {
                if (ch >= 'A' && ch <= 'Z')
                    ch = static_cast<char>(ch - 'A' + 'a');
            }
            if (extensions.count(extension) != 0)
                names.push_back(name);
        }
    } catch (const std::exception&) {
        // The names found so far are shown.
    }
    return names;
}

bool ZuCncPresenter::SaveWork() {
    // The program holds still until a save is written, so a second press
    // would write the same job again: the one under way answers for both.
    if (IsWorkSaveRunning())
        return true;
    // A load under way replaces the program shown: saved behind it, the file
    // would pair the new program with the old one's name and origin.
    if (line.Holds(Kind::Load) || line.Holds(Kind::Import)) {
        DebugTrace("Save of the work refused: a program load runs\n");
        lastSaveFailure = {true, Translate("saveRefusedLoading"), WorkSaveFault::None};
        return false;
    }
    // The job saved is the one asked for: a restore or a change under way is
    // put in place first.
    return PressOrWait({Press::SaveWork, {}, {}});
}

bool ZuCncPresenter::BeginWorkSave(bool later) {
    auto job = std::make_shared<WorkJob>();
    job->originSet = IsJobOriginSet();
    if (!door.PrepareWorkSave(*job)) {
        lastSaveFailure = {true, {}, WorkSaveFault::None};
        if (later)
            ShowErrorText(ecWorkSaveError, ErrorText(ecWorkSaveError, "", 0) + "\n" + SaveFailureText());
        return false;
    }
    // A large job takes seconds to encode and write: that is done beside the
    // window. The line keeps the program as it was at the press: a load, a
    // change or a restore asked meanwhile waits its turn behind the save, and
    // a start waits for it as for a change.
    line.Queue(Kind::Save, [this, job, before = BeforeJobStep(JobStep::WorkSave)](const std::atomic<bool>&) {
        if (before)
            before();
        bool saved = false;
        MotionController::SaveFailure failure;
        try {
            saved = door.WriteWork(kWorkFile, *job, &failure, &savesGivenUp);
        } catch (const std::exception& e) {
            LogStream() << "\nThe work was not saved: " << e.what() << std::endl;
            failure = {false, e.what(), WorkSaveFault::None};
        }
        return BackgroundLine::Install([this, saved, failure](bool) {
            if (saved) {
                ShowError(ecWorkSaved);
                return;
            }
            lastSaveFailure = failure;
            ShowErrorText(ecWorkSaveError, ErrorText(ecWorkSaveError, "", 0) + "\n" + SaveFailureText());
        });
    });
    return true;
}

bool ZuCncPresenter::IsWorkSaveRunning() { return line.Holds(Kind::Save) || PressWaits(Press::SaveWork); }

std::string ZuCncPresenter::SaveFailureText() {
    const MotionController::SaveFailure& failure = lastSaveFailure;
    // The work is saved only with the board connected and idle: without a
    // link, waiting for the machine to stop would not help.
    if (failure.refused && !failure.reason.empty())
        return failure.reason;
    if (failure.refused)
        return Translate(door.IsConnected() ? "saveRefusedRunning" : "saveRefusedOffline");
    // A job the file cannot hold, or a record that cannot be stored, is the
    // program's to say; a refused write keeps the system's own reason.
    const char* why = failure.fault == WorkSaveFault::TooLarge     ? Translate("saveWorkTooLarge")
                      : failure.fault == WorkSaveFault::NotEncoded ? Translate("saveWorkNotEncoded")
                                                                   : nullptr;
    return std::string(Translate("saveNotWritten")) + "\n" + (why != nullptr ? std::string(why) : failure.reason);
}

bool ZuCncPresenter::LoadWork() {
    if (IsWorkRestoreRunning())
        return true;  // the same file is being restored
    if (line.Holds(Kind::Load)) {
        DebugTrace("Restore of the work refused: a program load runs\n");
        return false;
    }
    // Put in place first: the restore replaces the program they change.
    return PressOrWait({Press::Restore, {}, {}});
}

bool ZuCncPresenter::BeginWorkRestore(bool later) {
    if (door.ActionFor(McOp::RestoreWork) != McAction::ReadWorkFile) {
        if (later) {
            ShowError(ecWorkNotRestored);
            // A start pressed behind it was for the restored job.
            DropWaitingStart({});
        }
        return false;
    }
    // A large job takes seconds to read, order and draw: that is done beside
    // the window, and the program that is there stays until it is whole.
    std::function<void()> before = BeforeJobStep(JobStep::RestoreDrawing);
    LogStream() << "\nRestoring the work from " << kWorkFile << "." << std::endl;
    line.Queue(Kind::Restore, [this, controller = &door, list = &displayList, before](const std::atomic<bool>& cancel) {
        auto outcomeOf = std::make_shared<RebuildOutcome>();
        RebuildOutcome& outcome = *outcomeOf;
        try {
            // Given up where it stands when the program ends.
            outcome.work = std::make_unique<WorkRead>();
            if (ControllerDoor::ReadWork(kWorkFile, *outcome.work, &cancel)) {
                controller->CopyPlanSpeeds(outcome.plan);
                if (before)
                    before();
                outcome.contours = list->PrepareContoursOf(outcome.work->program, false, &cancel);
                // A job's estimate takes as long to plan as to draw: planned
                // here too, as a load's.
                CncProgram::PlanApart(outcome.work->program.processed.cutPath, outcome.plan, &cancel);
            }
            // Half a drawing is never shown.
            if (cancel.load()) {
                outcome.work.reset();
                outcome.failure = "the restore was given up.";
            }
        } catch (const std::exception& e) {
            outcome.work.reset();
            outcome.failure = e.what();
        }
        return BackgroundLine::Install([this, outcomeOf](bool) { FinishWorkRestore(*outcomeOf); });
    });
    return true;
}

bool ZuCncPresenter::IsWorkRestoreRunning() const {
    return line.Holds(BackgroundLine::Kind::Restore) || PressWaits(Press::Restore) ||
           std::any_of(followUps.begin(), followUps.end(), [](const FollowUp& f) { return f.what == Asked::Restore; });
}

void ZuCncPresenter::FinishWorkRestore(RebuildOutcome& outcome) {
    if (!outcome.failure.empty())
        LogStream() << "\nThe work was not restored: " << outcome.failure << std::endl;
    // A job restored without its origin (the board did not take it) stays
    // shown; the refusal left the origin as it was, to be set again.
    const bool originSaved = outcome.work && outcome.work->job.originSet;
    // A file that could not be read says why (a damaged one, its checksum).
    const std::string why = outcome.work ? outcome.work->failure : outcome.failure;
    const auto told = [this, originSaved, why](const AskRecord& record, bool adopted) {
        // A start pressed behind a restore that changed nothing was for the
        // restored job.
        if (adopted)
            DropProgramChanges();
        else
            DropWaitingStart({});
        const bool restored = record.outcome == AskOutcome::Done;
        if (restored)
            OnWorkRestored(originSaved);
        if (restored || why.empty())
            ShowError(restored ? ecWorkRestored : ecWorkNotRestored);
        else
            ShowErrorText(ecWorkNotRestored, ErrorText(ecWorkNotRestored, "", 0) + "\n" + why);
    };
    if (!outcome.work || !outcome.work->read) {
        Follow(Asked::Restore, 0, [told](const AskRecord& record) { told(record, false); });
        ReleaseBesideTheWindow(std::move(outcome));
        return;
    }
    // Settings and origin reach the board behind what was asked before, ahead
    // of any later start.
    auto swap = std::make_shared<ProgramSwap>();
    swap->kind = ProgramSwap::Kind::Restore;
    swap->program = std::make_shared<CncProgram>();
    AdoptProgram(*swap->program, outcome.work->program);
    swap->plan = std::move(outcome.plan);
    swap->job = outcome.work->job;
    AskProgram(Asked::Restore, swap, std::make_shared<ContourList>(std::move(outcome.contours)),
               [this, told](const AskRecord& record, const ProgramSwap& taken) {
                   if (taken.adopted)
                       ShowProgramContours();
                   told(record, taken.adopted);
               });
    ReleaseBesideTheWindow(std::move(outcome));
}

bool ZuCncPresenter::HasEnabledProfiles() { return Loaded().processed.AnyEnabled(); }

void ZuCncPresenter::GetSoftwareName(std::string& name, Position& colour) {
    name = parameters->SoftwareName.Get();
    colour = parameters->SoftwareNameColor.Get();
}
