#pragma once
// The one door between the window and the motion controller: it owns the
// controller and offers the window only what never waits for the board. The
// window asks (a board command, a program to put in place, a start's last
// step) and gets a ticket, takes outcomes, and reads the snapshot (the loaded
// program too) and the read-outs kept in atomics. It reads and writes files
// on its line, and never takes the controller's lock: no Lock, no Program, no
// ProgramRunUnderway and none of the operations (Stop, Jog, Execute,
// LoadProgram...), which hold it and talk to the board.
//
// Forwarding only: what each call does is said at the controller's
// declaration. Here each group says which thread may call it.
//
// Thread rule: the owner's thread is the window's (SetWindowThread). The
// controller's poll thread calls the line listeners (see ChangeListener).
// Failure rule: as the controller's; the constructor throws the link log's
// std::runtime_error.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "motion/ControllerAsks.h"
#include "motion/MotionController.h"

class MachineParameters;

class ControllerDoor {
public:
    // Starts the controller's poll thread.
    ControllerDoor(MachineParameters& parameters, ControllerTiming timing)
        : controller_(parameters, timing) {}
    ControllerDoor(const ControllerDoor&) = delete;
    ControllerDoor& operator=(const ControllerDoor&) = delete;

    // ---- The owner's set-up and leave: its own thread, before the first
    // frame (SetWindowThread, AddLineListener, HoldQueuedCommandsOn,
    // UpdateTimeEstimate, SetStopPointSnap) or as it leaves; RefuseStarts
    // from any thread (a stop request's too).
    void SetWindowThread(std::thread::id id) { controller_.SetWindowThread(id); }
    void AddLineListener(ChangeListener listener) { controller_.AddLineListener(std::move(listener)); }
    void HoldQueuedCommandsOn(const std::atomic<int>* request) { controller_.HoldQueuedCommandsOn(request); }
    // Only before the first connect: no upload runs meanwhile.
    void UpdateTimeEstimate() { controller_.UpdateTimeEstimate(); }
    void SetStopPointSnap(float radiusMm) { controller_.SetStopPointSnap(radiusMm); }
    void RefuseStarts() { controller_.RefuseStarts(); }
    void StopBackground() { controller_.StopBackground(); }
    bool BackgroundStopped() const { return controller_.BackgroundStopped(); }

    // ---- Asks and their outcomes: window thread (any thread may).
    bool Ask(asks::Unfollowed ask) { return controller_.Ask(std::move(ask)); }
    uint32_t Ask(asks::Followed ask) { return controller_.Ask(std::move(ask)); }
    uint32_t AskStop() { return controller_.AskStop(); }
    uint32_t AskSetMachineMode(int32_t mode) { return controller_.AskSetMachineMode(mode); }
    uint32_t AskSetSimulationMode(bool on) { return controller_.AskSetSimulationMode(on); }
    std::optional<MotionController::AskRecord> TakeAskOutcome(uint32_t ticket) {
        return controller_.TakeAskOutcome(ticket);
    }
    size_t PendingAsks() const { return controller_.PendingAsks(); }

    // ---- Read-outs: any thread; the snapshot's own lock or atomics only.
    ControllerSnapshot Snapshot() const { return controller_.Snapshot(); }
    std::shared_ptr<CncProgram> LoadedProgram() const { return controller_.LoadedProgram(); }
    McAction ActionFor(McOp op) const { return controller_.ActionFor(op); }
    bool IsConnected() const { return controller_.IsConnected(); }
    bool IsIdle() const { return controller_.IsIdle(); }
    bool IsAxisReferenced(int32_t axis) const { return controller_.IsAxisReferenced(axis); }
    bool TorchLitByHand() const { return controller_.TorchLitByHand(); }
    bool BoardTorchLit() const { return controller_.BoardTorchLit(); }
    int32_t ArcWait() const { return controller_.ArcWait(); }
    float RemainingTime() { return controller_.RemainingTime(); }
    float ElapsedTime() { return controller_.ElapsedTime(); }
    float EstimatedTime() { return controller_.EstimatedTime(); }
    uint32_t StatusReads() const { return controller_.StatusReads(); }
    uint32_t RisesStarted() const { return controller_.RisesStarted(); }
    uint32_t RaisesSkipped() const { return controller_.RaisesSkipped(); }
    MotionController::RaiseSkip LastRaiseSkip() const { return controller_.LastRaiseSkip(); }
    uint32_t LinkReturns() const { return controller_.LinkReturns(); }
    std::vector<MotionController::BoardEvent> TakeBoardEvents() { return controller_.TakeBoardEvents(); }
    // The link, for what it has left to send; null before the first connect.
    const ZuInterface* Link() const { return controller_.Link(); }

    // ---- A start's steps: BeginStart and AskFinishStart on the window
    // thread, PrepareStart on the line, GiveUpStart on any thread.
    bool BeginStart(MotionController::PreparedStart& start) { return controller_.BeginStart(start); }
    void PrepareStart(MotionController::PreparedStart& start, const std::atomic<bool>& cancel) const {
        controller_.PrepareStart(start, cancel);
    }
    uint32_t AskFinishStart(std::shared_ptr<MotionController::PreparedStart> start) {
        return controller_.AskFinishStart(std::move(start));
    }
    void GiveUpStart() { controller_.GiveUpStart(); }

    // ---- Files: PrepareWorkSave and PrepareProgramSave on the window
    // thread; the reads, the writes and CopyPlanSpeeds on the line beside it.
    bool PrepareWorkSave(WorkJob& job) { return controller_.PrepareWorkSave(job); }
    bool PrepareProgramSave(WorkOptions& options) { return controller_.PrepareProgramSave(options); }
    void ReadProgram(const std::string& path, bool loaderFlag, MotionController::ProgramRead& read,
                     const std::atomic<bool>* cancel) {
        controller_.ReadProgram(path, loaderFlag, read, cancel);
    }
    static bool ReadWork(const std::string& path, WorkRead& work, const std::atomic<bool>* giveUp = nullptr) {
        return MotionController::ReadWork(path, work, giveUp);
    }
    bool WriteWork(const std::string& path, const WorkJob& job, MotionController::SaveFailure* failure,
                   const std::atomic<bool>* giveUp = nullptr) {
        return controller_.WriteWork(path, job, failure, giveUp);
    }
    bool WriteProgram(const std::string& path, const WorkOptions& options,
                      MotionController::SaveFailure* failure) {
        return controller_.WriteProgram(path, options, failure);
    }
    void CopyPlanSpeeds(CncProgram::EstimatePlan& plan) const { controller_.CopyPlanSpeeds(plan); }

    // The controller itself: the tests' seam (direct operations and the
    // lock), never the window's frames nor the owner, which have the calls
    // above.
    MotionController& Controller() { return controller_; }

private:
    MotionController controller_;
};
