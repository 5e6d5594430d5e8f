#pragma once
// The machine the road benchmarks estimate run times for: a plasma table
// with rapids at 200 mm/s, cutting at 2,000 mm/min and 1,000 mm/s^2.

#include "params/MachineParameters.h"

inline const MachineParameters& PlasmaTable() {
  static MachineParameters parameters;
  static const bool set = [] {
    MachineParameters& p = parameters;
    p.TraverseMaxFeedRate.Set(12000);
    p.CuttingFeedRate.Set(2000);
    p.CvError.Set(0.1f);
    p.MachineMode.Set(1u);
    p.PierceTime.Set(0.5f);
    p.PierceHeight.Set(3.8f);
    p.CuttingHeight.Set(1.5f);
    p.SafeZ.Set(20.0f);
    p.AproximationHeight.Set(10.0f);
    for (auto& axis : p.Axes) {
      axis.Velocity.Set(200.0f);
      axis.Acceleration.Set(1000.0f);
    }
    return true;
  }();
  (void)set;
  return parameters;
}
