#pragma once
// The motion controller's signal trace: one tracer with 34 channels of the
// controller's status (feed, line, machine and pulser coordinates, inputs and
// outputs, torch-height control, touch sensing, queue sizes). Each run of a
// path opens a new trace file; every turn of the status poll records the
// status into it; the end of the run or a stop fault closes it.
//
// Thread rule: as Tracer. Open runs on the thread that starts runs (the GUI),
// RecordStatus on one other thread (the poll), which alone touches the
// channel handles; Open only asks it, through an atomic flag, to forget their
// last values.

#include <array>
#include <atomic>
#include <string>
#include <string_view>

#include "motion/Tracer.h"

class MachineParameters;

// The channels in declaration order; the file names channel i by '>' and the
// character 35 + i.
enum class TraceChannel : int {
  CurrentFeedRate = 0,
  LineNumber,
  mcoordX,
  mcoordY,
  mcoordZ,
  pulserX,
  pulserY,
  pulserZ,
  InputsLow,
  InputsHigh,
  Outputs,
  TorchSpindleState,
  Voltage,
  ZOffset,
  ThcMovement,
  ThcVelocity,
  ThcState,
  ThcMinimumFeedRate,
  ThcSpeedPercent,
  ThcW1,
  ThcW2,
  ThcW3,
  ZBaseOffset,
  ThcEnable,
  ArcOnActive,
  TouchActive,
  PierceHeight,
  CuttingHeight,
  PierceTime,
  SetPointVoltage,
  StopFault,
  MotionQueueSize,
  MoveBufferSize,
  SegmentQueueSize,
  COUNT
};

struct TraceChannelInfo {
  const char* name;
  TraceKind kind;
};

inline constexpr std::array<TraceChannelInfo, 34> kTraceChannels = {{
    {"CurrentFeedRate", TraceKind::Real},     {"LineNumber", TraceKind::Integer},
    {"mcoordX", TraceKind::Real},             {"mcoordY", TraceKind::Real},
    {"mcoordZ", TraceKind::Real},             {"pulserX", TraceKind::Real},
    {"pulserY", TraceKind::Real},             {"pulserZ", TraceKind::Real},
    {"InputsLow", TraceKind::Integer},        {"InputsHigh", TraceKind::Integer},
    {"Outputs", TraceKind::Integer},          {"TorchSpindleState", TraceKind::Wire},
    {"Voltage", TraceKind::Real},             {"ZOffset", TraceKind::Real},
    {"ThcMovement", TraceKind::Integer},      {"ThcVelocity", TraceKind::Real},
    {"ThcState", TraceKind::Integer},         {"ThcMinimumFeedRate", TraceKind::Real},
    {"ThcSpeedPercent", TraceKind::Real},     {"ThcW1", TraceKind::Real},
    {"ThcW2", TraceKind::Real},               {"ThcW3", TraceKind::Real},
    {"ZBaseOffset", TraceKind::Real},         {"ThcEnable", TraceKind::Wire},
    {"ArcOnActive", TraceKind::Wire},         {"TouchActive", TraceKind::Wire},
    {"PierceHeight", TraceKind::Real},        {"CuttingHeight", TraceKind::Real},
    {"PierceTime", TraceKind::Real},          {"SetPointVoltage", TraceKind::Real},
    {"StopFault", TraceKind::Integer},        {"MotionQueueSize", TraceKind::Integer},
    {"MoveBufferSize", TraceKind::Integer},   {"SegmentQueueSize", TraceKind::Integer},
}};
static_assert(kTraceChannels.size() == static_cast<size_t>(TraceChannel::COUNT));

class MotionTrace {
 public:
  // The one trace of the process, built on first use and closed at exit.
  static MotionTrace& Instance();

  // A trace of its own (tests); timed by the given clock.
  explicit MotionTrace(Tracer::Clock clock);
  MotionTrace();
  MotionTrace(const MotionTrace&) = delete;
  MotionTrace& operator=(const MotionTrace&) = delete;

  // Opens the file; the first status recorded after it is recorded whole.
  void Open(const std::string& fileName);
  void Close() { tracer.Close(); }
  bool IsOpen() const { return tracer.IsOpen(); }

  // Passes the status values of the parameter set to the channels.
  void RecordStatus(const MachineParameters& parameters);

  TraceSignal& Channel(TraceChannel channel) { return channels[static_cast<size_t>(channel)]; }

 private:
  Tracer tracer;
  std::array<TraceSignal, kTraceChannels.size()> channels;
  // Set by Open; the next RecordStatus forgets the channels' last values.
  std::atomic<bool> forgetLastValues{false};
};
