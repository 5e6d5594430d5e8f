#pragma once
// The dialogs the generic main view draws, each with the state it keeps for
// the whole run (folders, ticks, distances, names). GUI thread only.

#include "app/dialogs/MachineDialogs.h"
#include "app/dialogs/ProgramDialogs.h"

struct ViewDialogs {
    LoadDialog load;
    SaveDialog save;
    ReferenceDialog reference;
    ManualCutDialog manualCut;
    LeaveDialog leave;
    SaveFailedDialog saveFailed;
};
