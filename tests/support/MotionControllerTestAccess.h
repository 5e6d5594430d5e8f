#pragma once
// What tests reach inside the motion controller beyond its interface: the
// one friend of MotionController, so that its workers and the state the
// poll keeps under the lock stay private to the controller and its states.

#include <atomic>
#include <cassert>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "motion/MotionController.h"

struct MotionControllerTestAccess {
    // The controller's lock for a test that looks at what it guards: taken
    // on the window's thread too, where the controller itself never takes it.
    static std::unique_lock<std::recursive_mutex> Lock(MotionController& controller) {
        return std::unique_lock(controller.lock_);
    }
    // The axes the board confirmed homed, as a homing of them would leave them.
    static void SetHomedAxes(MotionController& controller, uint32_t mask) {
        auto hold = controller.Lock();
        controller.homedAxes_ = mask;
    }
    // The current state's step of a poll turn (bits as MotionController::BackgroundProc
    // takes them), for tests that stopped the poll and set its readings.
    static void BackgroundStep(MotionController& controller, int bits) {
        auto hold = controller.Lock();
        controller.BackgroundProc(bits);
    }
    // What the window asked, done as a poll turn does it, for tests that
    // stopped the poll.
    static void RunAsks(MotionController& controller) { controller.DoAsks(); }
    // The rest of a poll turn whose asks were done already: the status read
    // and the state's step, for a test that holds the lock and so keeps the
    // poll from the asks queued since.
    static void PollTurnAfterAsks(MotionController& controller) {
        auto hold = controller.Lock();
        auto previousFault = static_cast<int32_t>(controller.params_.StopFault.Get());
        controller.PollTurn(previousFault);
    }
    // The reset worker itself, without the state's choice of it.
    static bool DoReset(MotionController& controller) { return controller.DoReset(); }
    // The run of a cut path (under the lock), and the torch-off or torch-on
    // sequence at a point, as the program's run queues them.
    static bool MotionStart(MotionController& controller, Profile path, std::optional<Point> start) {
        return controller.MotionStart(path, start);
    }
    static bool MoveZSafe(MotionController& controller, int32_t line, const Position& point, bool on,
                          float cutLength) {
        return controller.MoveZSafe(line, point, on, cutLength);
    }
    // A turn of an encoder knob as the poll applies it.
    static void EncoderKnobs(MotionController& controller, int knob, int32_t delta) {
        controller.EncoderKnobs(knob, delta);
    }

    // ---- The states. Each change takes the lock (held already by a test
    // that must keep a poll turn from coming between it and the next step).
    static bool EnterIdle(MotionController& controller) {
        auto hold = controller.Lock();
        return controller.EnterIdle();
    }
    static bool EnterHold(MotionController& controller) {
        auto hold = controller.Lock();
        return controller.EnterHold();
    }
    static bool EnterHome(MotionController& controller) {
        auto hold = controller.Lock();
        return controller.EnterHome();
    }
    static bool EnterJog(MotionController& controller) {
        auto hold = controller.Lock();
        return controller.EnterJog();
    }
    static bool EnterEmergency(MotionController& controller) {
        auto hold = controller.Lock();
        return controller.EnterEmergency();
    }
    static bool EnterExecute(MotionController& controller, bool programRun) {
        auto hold = controller.Lock();
        return controller.EnterExecute(programRun);
    }
    static bool ChangeState(MotionController& controller, MotionStates target) {
        auto hold = controller.Lock();
        return controller.ChangeState(controller.State(target));
    }
    static bool OnCommandFailed(MotionController& controller) {
        auto hold = controller.Lock();
        return controller.OnCommandFailed();
    }
    // What the homing and the run keep, for a test that holds the lock.
    static McStateHome& HomeState(MotionController& controller,
                                  const std::unique_lock<std::recursive_mutex>& held) {
        assert(held.owns_lock() && held.mutex() == &controller.lock_);
        (void)held;
        return controller.home_;
    }
    static McStateExecute& ExecuteState(MotionController& controller,
                                        const std::unique_lock<std::recursive_mutex>& held) {
        assert(held.owns_lock() && held.mutex() == &controller.lock_);
        (void)held;
        return controller.execute_;
    }
    static void SetStartTime(MotionController& controller, int64_t seconds) {
        controller.SetStartTime(seconds);
    }

    // ---- The jog directions, under the lock.
    static std::optional<JogDirection> AxisJogDirection(MotionController& controller, int32_t axis) {
        auto hold = controller.Lock();
        return controller.AxisJogDirection(axis);
    }
    static void SetJogDirection(MotionController& controller, int32_t axis, std::optional<JogDirection> direction) {
        auto hold = controller.Lock();
        controller.SetJogDirection(axis, direction);
    }
    static bool AnyAxisJogging(MotionController& controller) {
        auto hold = controller.Lock();
        return controller.AnyAxisJogging();
    }

    // ---- The controller's flags.
    static std::atomic<bool>& TorchOn(MotionController& controller) { return controller.torchOn; }
    static std::atomic<bool>& ProgramJog(MotionController& controller) { return controller.programJog; }
    static std::atomic<bool>& UseCuttingFeed(MotionController& controller) {
        return controller.useCuttingFeed;
    }
    static std::atomic<bool>& StoredFlag(MotionController& controller) { return controller.storedFlag; }
};
