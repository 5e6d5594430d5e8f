/*
 * Copies a snapshot of the machine's parameters into a fixed set of trace channels. Construction
 * registers one signal with the tracer for each row of kTraceChannels, and RecordStatus then sets
 * those signals from a MachineParameters object. Open and RecordStatus share the forgetLastValues
 * flag: opening a file raises it, and the next status pass resets the channels before setting new
 * values.
 */
#include "motion/MotionTrace.h"

#include <utility>

#include "params/MachineParameters.h"

namespace {

template <size_t... I>
std::array<TraceSignal, sizeof...(I)> AddChannels(Tracer& tracer, std::index_sequence<I...>) {
  // A braced list is evaluated left to right, so the channels get their
  // indices in table order.
  return {tracer.AddSignal(kTraceChannels[I].name, kTraceChannels[I].kind)...};
}

}  // namespace

// The static is built on the first call, and later calls return the same object.
MotionTrace& MotionTrace::Instance() {
  static MotionTrace trace;
  return trace;
}

MotionTrace::MotionTrace()
    : channels(AddChannels(tracer, std::make_index_sequence<kTraceChannels.size()>())) {}

// Registration needs a live tracer. Members are initialized in the order the class declares them,
// whatever this list says, so tracer must stay declared ahead of channels.
MotionTrace::MotionTrace(Tracer::Clock clock)
    : tracer(std::move(clock)),
      channels(AddChannels(tracer, std::make_index_sequence<kTraceChannels.size()>())) {}

void MotionTrace::Open(const std::string& fileName) {
  tracer.Open(fileName);
  // After the open, so a status recorded meanwhile cannot take the reset away
  // from the new file.
  forgetLastValues.store(true);
}

void MotionTrace::RecordStatus(const MachineParameters& p) {
  using C = TraceChannel;
  // The exchange reads and clears the flag in one step, so each request is consumed once. If Open
  // raises it again during the loop, the next pass resets again.
  if (forgetLastValues.exchange(false)) {
    for (TraceSignal& channel : channels) {
      channel.Reset();
    }
  }
  // Copied once, so x, y and z below come from the same read.
  const Position machine = p.MachineCoordinate.Get();
  const PositionI pulser = p.PulserPosition.Get();
  const uint64_t inputs = p.InputsState.Get();
  // The pin's raw bit: polarity is not applied, so the trace shows the wire.
  const bool torch = p.IsOutputActive(p.TorchSpindleOutput.Get());
  const bool touch = p.IsInputActive(p.ProbeInput.Get());

  // The setter is chosen by hand here, while the channel's kind sits in kTraceChannels, so a
  // change of kind there must be matched here.
  Channel(C::CurrentFeedRate).SetFloat(p.CurrentFeedRate.Get());
  Channel(C::LineNumber).SetInt(static_cast<int32_t>(p.CurrentLineNumber.Get()));
  Channel(C::Voltage).SetFloat(p.CurrentVoltage.Get());
  Channel(C::TorchSpindleState).SetBool(torch);
  Channel(C::ThcMovement).SetInt(static_cast<int32_t>(p.ThcMovement.Get()));
  Channel(C::ZOffset).SetFloat(p.CurrentThcOffset.Get());
  Channel(C::mcoordX).SetFloat(machine.x);
  Channel(C::mcoordY).SetFloat(machine.y);
  Channel(C::mcoordZ).SetFloat(machine.z);
  Channel(C::pulserX).SetFloat(static_cast<float>(pulser.x));
  Channel(C::pulserY).SetFloat(static_cast<float>(pulser.y));
  Channel(C::pulserZ).SetFloat(static_cast<float>(pulser.z));
  Channel(C::ThcState).SetInt(static_cast<int32_t>(p.ThcState.Get()));
  Channel(C::ThcVelocity).SetFloat(p.ThcVelocity.Get());
  Channel(C::ThcMinimumFeedRate).SetFloat(p.ThcMinimumFeedRate.Get());
  Channel(C::ThcSpeedPercent).SetFloat(p.ThcSpeedPercent.Get());
  Channel(C::ThcW1).SetFloat(p.ThcW1.Get());
  Channel(C::ThcW2).SetFloat(p.ThcW2.Get());
  Channel(C::ThcW3).SetFloat(p.ThcW3.Get());
  Channel(C::ZBaseOffset).SetFloat(p.ZBaseOffset.Get());
  // The 64-bit input word is split over two 32-bit channels. Bit 33, for example, appears as bit 1
  // of InputsHigh. With bit 31 set, InputsLow reads as negative, so convert both halves to
  // unsigned before joining them.
  Channel(C::InputsLow).SetInt(static_cast<int32_t>(static_cast<uint32_t>(inputs)));
  Channel(C::InputsHigh).SetInt(static_cast<int32_t>(static_cast<uint32_t>(inputs >> 32)));
  Channel(C::ArcOnActive).SetBool(p.ArcOnState.Get());
  Channel(C::TouchActive).SetBool(touch);
  Channel(C::ThcEnable).SetBool(p.ThcEnabled.Get());
  Channel(C::PierceHeight).SetFloat(p.PierceHeight.Get());
  Channel(C::CuttingHeight).SetFloat(p.CuttingHeight.Get());
  Channel(C::PierceTime).SetFloat(p.PierceTime.Get());
  Channel(C::SetPointVoltage).SetFloat(p.SetPointVoltage.Get());
  Channel(C::StopFault).SetInt(static_cast<int32_t>(p.StopFault.Get()));
  Channel(C::MotionQueueSize).SetInt(static_cast<int32_t>(p.MotionQueueSize.Get()));
  Channel(C::MoveBufferSize).SetInt(static_cast<int32_t>(p.MoveBufferSize.Get()));
  Channel(C::SegmentQueueSize).SetInt(static_cast<int32_t>(p.SegQueueSize.Get()));
  // The board's output word, last: the channel was declared for it.
  Channel(C::Outputs).SetInt(static_cast<int32_t>(p.OutputsState.Get()));
}
