#pragma once
// What tests reach inside the motion controller beyond its interface: the
// one friend of MotionController, so that its workers and the state the
// poll keeps under the lock stay private to the controller and its states.

#include <cstdint>
#include <optional>
#include <utility>

#include "motion/MotionController.h"

struct MotionControllerTestAccess {
    // The axes the board confirmed homed, as a homing of them would leave them.
    static void SetHomedAxes(MotionController& controller, uint32_t mask) {
        auto hold = controller.Lock();
        controller.homedAxes_ = mask;
    }
    // The current state's step of a poll turn (bits as McState::BackgroundProc
    // takes them), for tests that stopped the poll and set its readings.
    static void BackgroundStep(MotionController& controller, int bits) {
        auto hold = controller.Lock();
        controller.CurrentState().BackgroundProc(bits);
    }
    // The reset worker itself, without the state's choice of it.
    static bool DoReset(MotionController& controller) { return controller.DoReset(); }
    // The run of a cut path (under the lock), and the torch-off or torch-on
    // sequence at a point, as the program's run queues them.
    static bool MotionStart(MotionController& controller, Profile path, std::optional<Point> start) {
        return controller.MotionStart(std::move(path), start);
    }
    static bool MoveZSafe(MotionController& controller, int32_t line, const Position& point, bool on,
                          float cutLength) {
        return controller.MoveZSafe(line, point, on, cutLength);
    }
    // A turn of an encoder knob as the poll applies it.
    static void EncoderKnobs(MotionController& controller, int knob, int32_t delta) {
        controller.EncoderKnobs(knob, delta);
    }
};
