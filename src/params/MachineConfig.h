#pragma once
// The flat configuration copy that the configuration and cut-parameter dialogs
// edit: one plain field per persistent parameter, named after it, with the
// parameter's value type. MachineParameters::ToConfig fills it and
// MachineParameters::FromConfig writes back only what changed. Generated from
// ParameterTable.h, so it cannot fall out of step with the parameter set.

#include <array>
#include <cstdint>
#include <string>

#include "params/Parameter.h"
#include "params/ParameterTable.h"

// The 28 fields of one axis, under their base names.
struct AxisConfig {
#define ZU_AXIS_CONFIG_FIELD(cls, base, k, def) cls::ValueType base{};
  ZU_AXIS_PARAMETERS(ZU_AXIS_CONFIG_FIELD)
#undef ZU_AXIS_CONFIG_FIELD
};

// A new record holds empty texts, zeros, false, and unused pins.
struct MachineConfig {
#define ZU_CONFIG_FIELD(cls, name, id, scope, persist, def) \
  ZU_PARAMETER_IF_##persist(cls::ValueType name{};)
  ZU_APPLICATION_PARAMETERS(ZU_CONFIG_FIELD)
  ZU_BOARD_PARAMETERS(ZU_CONFIG_FIELD)
#undef ZU_CONFIG_FIELD

  std::array<AxisConfig, 6> Axes{};
};
