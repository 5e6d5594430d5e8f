/*
 * Carries persistent parameter values between the live set and the flat record the dialogs edit.
 * ToConfig copies everything out; FromConfig compares field by field through Apply and stores just
 * the differences. Both expand the same tables that generate the record, so a new row needs no
 * change here.
 */
#include "params/MachineConfig.h"

#include "params/MachineParameters.h"

namespace {

// What counts as a change when the dialogs' copy is applied: floats that do
// not compare equal (a NaN always does), and for records any member that
// differs; then the whole record is stored.
bool Differs(float a, float b) { return !(a == b); }
bool Differs(const Point& a, const Point& b) { return !(a.x == b.x) || !(a.y == b.y); }
bool Differs(const Position& a, const Position& b) { return a != b; }
bool Differs(const InputPin& a, const InputPin& b) { return !(a == b); }
template <class T>
bool Differs(const T& a, const T& b) {
  return a != b;
}

// An equal field leaves the parameter alone, modified flag included, so that a later SaveToDb does
// not write rows nobody edited.
template <class P, class V>
void Apply(P& parameter, const V& field) {
  if (Differs(parameter.Get(), field)) parameter.SetValue(field, true);
}

}  // namespace

void MachineParameters::ToConfig(MachineConfig& out) const {
// The ZU_PARAMETER_IF_ wrapper drops rows that are not persistent; the record has no field for
// them, so their assignment would not compile.
#define ZU_TO_CONFIG(cls, name, id, scope, persist, def) ZU_PARAMETER_IF_##persist(out.name = name.Get();)
  ZU_APPLICATION_PARAMETERS(ZU_TO_CONFIG)
  ZU_BOARD_PARAMETERS(ZU_TO_CONFIG)
#undef ZU_TO_CONFIG
  for (int axis = 0; axis < kAxisCount; ++axis) {
    const AxisParameters& block = Axes[static_cast<size_t>(axis)];
    AxisConfig& fields = out.Axes[static_cast<size_t>(axis)];
#define ZU_AXIS_TO_CONFIG(cls, base, k, def) fields.base = block.base.Get();
    ZU_AXIS_PARAMETERS(ZU_AXIS_TO_CONFIG)
#undef ZU_AXIS_TO_CONFIG
  }
}

void MachineParameters::FromConfig(const MachineConfig& in) {
#define ZU_FROM_CONFIG(cls, name, id, scope, persist, def) ZU_PARAMETER_IF_##persist(Apply(name, in.name);)
  ZU_APPLICATION_PARAMETERS(ZU_FROM_CONFIG)
  ZU_BOARD_PARAMETERS(ZU_FROM_CONFIG)
#undef ZU_FROM_CONFIG
  for (int axis = 0; axis < kAxisCount; ++axis) {
    AxisParameters& block = Axes[static_cast<size_t>(axis)];
    const AxisConfig& fields = in.Axes[static_cast<size_t>(axis)];
// No persistence filter here: the AxisParameters constructor makes each axis parameter persistent.
#define ZU_AXIS_FROM_CONFIG(cls, base, k, def) Apply(block.base, fields.base);
    ZU_AXIS_PARAMETERS(ZU_AXIS_FROM_CONFIG)
#undef ZU_AXIS_FROM_CONFIG
  }
}
