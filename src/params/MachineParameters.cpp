/*
 * Builds the parameter set from the tables, proves at compile time that its ids are distinct, and
 * answers lookups by id. The constructor registers pointers to the members in table order, and
 * Find, SetById and GetById then work through that index. UpdateDerived computes two values from
 * others in the set, and the pin tests read single bits of the input and output words.
 */
#include "params/MachineParameters.h"

#include <algorithm>

namespace {

// Axis 0 starts at 100 and axis 5 at 600, so axis 2 with k 7 gives 307. A k of 100 or more would
// run into the next axis's block.
constexpr int AxisId(int axis, int k) { return (axis + 1) * 100 + k; }

// Every id of the three tables, so that a duplicate is a compile error: the id
// is the key of the lookup, the database row and the board message.
constexpr auto kAllIds = [] {
  std::array<int, MachineParameters::kParameterCount> ids{};
  size_t n = 0;
#define ZU_ID_ROW(cls, name, id, ...) ids[n++] = id;
  ZU_APPLICATION_PARAMETERS(ZU_ID_ROW)
  ZU_BOARD_PARAMETERS(ZU_ID_ROW)
#undef ZU_ID_ROW
  for (int axis = 0; axis < MachineParameters::kAxisCount; ++axis) {
#define ZU_AXIS_ID_ROW(cls, base, k, def) ids[n++] = AxisId(axis, k);
    ZU_AXIS_PARAMETERS(ZU_AXIS_ID_ROW)
#undef ZU_AXIS_ID_ROW
  }
  return ids;
}();

constexpr bool IdsDistinct() {
  // Sorts a copy because adjacent_find compares neighbours only; equal ids must first be brought
  // side by side.
  auto sorted = kAllIds;
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

static_assert(MachineParameters::kApplicationParameterCount == 61);
static_assert(MachineParameters::kBoardParameterCount == 113);
static_assert(MachineParameters::kAxisParameterCount == 28);
// 61 + 113 + 6 * 28 = 342. Adding or removing a table row means changing the matching count above
// and this total.
static_assert(MachineParameters::kParameterCount == 342);
static_assert(IdsDistinct(), "two parameters share an id");

constexpr int kPersistentCount = 0
#define ZU_PERSISTENT_ROW(cls, name, id, scope, persist, def) +(ZU_PARAMETER_PERSISTENT_##persist == Persistent)
    ZU_APPLICATION_PARAMETERS(ZU_PERSISTENT_ROW) ZU_BOARD_PARAMETERS(ZU_PERSISTENT_ROW)
#undef ZU_PERSISTENT_ROW
    + MachineParameters::kAxisCount * MachineParameters::kAxisParameterCount;
// The configuration copy has one field per persistent parameter.
static_assert(kPersistentCount == 312);

std::string AxisName(const char* base, int axis) { return base + std::to_string(axis); }

// Bit n - 1 of a word for pin n; pins outside the word read 0.
template <class Word>
bool PinBit(Word word, int pin) {
  // The range test must precede the shift: pin 0 would shift by -1, and a pin past the word by its
  // full width or more, both undefined. With word 5 (binary 101), pin 3 reads 1 and pin 2 reads 0.
  if (pin < 1 || pin > static_cast<int>(sizeof(Word) * 8)) return false;
  return ((word >> (pin - 1)) & 1u) != 0;
}

}  // namespace

AxisParameters::AxisParameters(int axisIndex)
    : axis(axisIndex)
#define ZU_AXIS_INIT(cls, base, k, def) , base(AxisName(#base, axisIndex), AxisId(axisIndex, k), BoardScope, Persistent, def)
      ZU_AXIS_PARAMETERS(ZU_AXIS_INIT)
#undef ZU_AXIS_INIT
{
}

MachineParameters& MachineParameters::Instance() {
  static MachineParameters instance;
  return instance;
}

// The members are already constructed when this body runs, so their ids are valid. The stored
// pointers stay good because the set can be neither copied nor assigned.
MachineParameters::MachineParameters() {
  parameterList_.reserve(kParameterCount);
#define ZU_REGISTER_ROW(cls, name, ...) Register(name);
  ZU_APPLICATION_PARAMETERS(ZU_REGISTER_ROW)
  ZU_BOARD_PARAMETERS(ZU_REGISTER_ROW)
#undef ZU_REGISTER_ROW
  for (AxisParameters& block : Axes) {
#define ZU_REGISTER_AXIS_ROW(cls, base, k, def) Register(block.base);
    ZU_AXIS_PARAMETERS(ZU_REGISTER_AXIS_ROW)
#undef ZU_REGISTER_AXIS_ROW
  }
}

void MachineParameters::Register(ParameterBase& parameter) {
  parameterList_.push_back(&parameter);
  parametersById_[parameter.id] = &parameter;
}

ParameterBase* MachineParameters::Find(int id) const {
  const auto it = parametersById_.find(id);
  return it == parametersById_.end() ? nullptr : it->second;
}

// No size comes with data, so the caller must pass the raw form the parameter with this id
// expects; for a text that is a zero-terminated string.
bool MachineParameters::SetById(int id, const void* data, bool modified) {
  ParameterBase* parameter = Find(id);
  if (parameter == nullptr) return false;
  parameter->SetValue(data, modified);
  return true;
}

// A null capacity is refused, but buffer is passed on unchecked.
bool MachineParameters::GetById(int id, void* buffer, const size_t* capacity) const {
  const ParameterBase* parameter = Find(id);
  if (parameter == nullptr || capacity == nullptr) return false;
  return parameter->CopyTo(buffer, *capacity);
}

void MachineParameters::UpdateDerived() {
  // Works on local copies and publishes the finished position once, so no half-computed value is
  // stored. With machine z 10, offset z 4 and a THC offset of 1.5, z becomes 7.5.
  const Position machine = MachineCoordinate.Get();
  const Position offset = ProgramOffset.Get();
  Position current = machine;
  current.x -= offset.x;
  current.y -= offset.y;
  current.z -= offset.z;
  current.a -= offset.a;
  current.b -= offset.b;
  current.c -= offset.c;
  current.z += CurrentThcOffset.Get();
  CurrentPosition.SetValue(current, true);

  // Single precision, the product first; Set marks the parameter modified
  // only when the value changes.
  const float product = CuttingFeedRate.Get() * ThcFeedMinPercent.Get();
  // A feed rate of 3000 at 40 percent gives 120000 / 100 = 1200.
  ThcMinimumFeedRate.Set(product / 100.0f);
}

bool MachineParameters::IsInputActive(const InputPin& pin) const {
  return PinBit(InputsState.Get(), pin.pin);
}

bool MachineParameters::IsOutputActive(const OutputPin& pin) const {
  return PinBit(OutputsState.Get(), pin.pin);
}

bool MachineParameters::InputLevel(int pin, bool polarity) const {
  // A pin outside the word reads 0, so the result is then polarity itself: pin 0 with polarity
  // true gives true.
  return PinBit(InputsState.Get(), pin) != polarity;
}
