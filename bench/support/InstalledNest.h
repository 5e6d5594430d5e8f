#pragma once
// A nest file loaded and put in place as the window's load does it: read
// beside the program shown, ordered and drawn, then installed with its
// estimate planned with the machine's speeds.

#include <string>
#include <utility>

#include "params/MachineParameters.h"
#include "parts/CncProgram.h"
#include "parts/CncProgramFile.h"
#include "parts/ProgramDisplayList.h"
#include "support/NestFile.h"

namespace nest_file {

struct InstalledNest {
  CncProgram program;
  ProgramDisplayList list{&program};
  bool Load(const std::string& file) {
    MachineParameters parameters;
    program.EstimateRunTime(parameters);
    CncProgram read;
    read.TakeLoadSettings(program);
    CncProgramFile loader = RoadLoader();
    ProgramLoadMessages messages;
    if (!loader.Load(file, read, messages)) return false;
    ContourList made = list.PrepareContoursOf(read, false);
    program.TakeLoaded(read);
    program.PlanEstimate();
    list.TakeContours(std::move(made));
    return true;
  }
};

}  // namespace nest_file
