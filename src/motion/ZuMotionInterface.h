#pragma once
// The motion interface: the 33 operations through which the presenter runs
// the machine. The motion controller implements it through its acceptance
// table (McState.h).
//
// Every operation returns true when it was accepted and carried out, false
// when the current state refused it or the work failed; none throws. Thread
// rule: the controller's (MotionController.h): an operation that may talk to
// the board runs on any thread but the window's, which asks it.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Geometry.h"
#include "core/JogDirection.h"
#include "parts/CncProgramFile.h"

class ZuMotionInterface {
public:
    // 0: stores the value bytes into the parameter with this id, marked
    // modified; false for an unknown id.
    virtual bool SetParameter(int32_t id, const void* value) = 0;
    // 1: copies the parameter's value bytes into buffer; false for an unknown
    // id or a buffer smaller than the value (*size is only read).
    virtual bool GetParameter(int32_t id, void* buffer, const size_t* size) = 0;
    // 2: uploads every persistent board parameter, then the board's UpdateConfig.
    virtual bool UpdateParameters() = 0;
    // 3: opens the link to the board and brings it up.
    virtual bool Connect() = 0;
    // 4: resets the board, or connects where there is no connection.
    virtual bool Reset() = 0;
    virtual bool Reserved5() = 0;  // always false
    // 6: loads a program file; errors receives the loader's records on failure.
    virtual bool LoadProgram(const std::string& path, bool loaderFlag, ProgramLoadMessages& errors) = 0;
    virtual bool SaveProgram(const std::string& path) = 0;
    virtual bool ClearProgram() = 0;
    virtual bool RewindProgram() = 0;
    virtual bool Stop() = 0;
    virtual bool Hold() = 0;
    // 12: runs the processed program from its start.
    virtual bool Execute() = 0;
    // 13: runs it from the segment nearest to x, y of point.
    virtual bool ExecuteFromPosition(const Position& point) = 0;
    // 14: references the listed axes (0 = X ... 5 = C) in list order.
    virtual bool Home(const std::vector<int32_t>& axes) = 0;
    virtual bool StartIHS() = 0;
    // 16: continuous jog of one axis at speed percent of its Velocity; in the
    // Jog state a speed of 0 means the axis's own JogSpeedPercent.
    virtual bool Jog(int32_t axis, JogDirection direction, float speed) = 0;
    // 17: jogs the axes of mask (bit n = axis n) at the signed factors of
    // their Velocity; factor 0 leaves an axis still.
    virtual bool JogAxes(uint32_t mask, const float factors[6]) = 0;
    virtual bool JogOff(int32_t axis) = 0;
    // 19: moves along the program path without cutting (backwards: against it).
    virtual bool ProgramJogOn(bool backwards) = 0;
    virtual bool ProgramJogOff() = 0;
    // 21: rapid move to target in program coordinates.
    virtual bool RapidTo(const Position& target) = 0;
    // 22: writes all board outputs at once (bit n = output pin n + 1).
    virtual bool SetOutputs(uint32_t outputs) = 0;
    virtual bool SetTorch(bool on) = 0;
    virtual bool SetFeedOverride(float percent) = 0;
    virtual bool SetProgramOffset(const Position& offset) = 0;
    virtual bool SetStoredFlag(bool flag) = 0;
    virtual bool SetUseCuttingFeedRate(bool on) = 0;
    virtual bool Reserved28() = 0;  // always false
    virtual bool Reserved29() = 0;  // always false
    // 30: kerf in mm; a negative kerf is refused.
    virtual bool SetKerf(float kerf) = 0;
    // 31: rotation of the program about z, radians.
    virtual bool SetRotation(float angle) = 0;
    virtual bool ReprocessProgram() = 0;

protected:
    // Never destroyed through this interface.
    ~ZuMotionInterface() = default;
};
