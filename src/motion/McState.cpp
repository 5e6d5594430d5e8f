#include "motion/McState.h"

#include <array>

namespace {

using A = McAction;
using Row = std::array<McAction, kMcStateCount>;

// Columns: Init, Disconnected, Idle, Home, Jog, Execute, Hold, EmergencyStop.
constexpr Row All(McAction a) {
    return {a, a, a, a, a, a, a, a};
}
constexpr Row IdleOnly(McAction a) {
    return {A::Refuse, A::Refuse, a, A::Refuse, A::Refuse, A::Refuse, A::Refuse, A::Refuse};
}

// clang-format off
constexpr std::array<Row, kMcOpCount> MakeAcceptance() {
    using enum McAction;
    return {{
        /* SetParameter          */ All(SetById),
        /* GetParameter          */ All(GetById),
        /* UpdateParameters      */ {PlanEstimate, PlanEstimate, UploadAll, UploadAll, Refuse, UploadAll, UploadAll, UploadAll},
        /* Connect               */ {Connect, Connect, Connect, Refuse, Refuse, Refuse, Refuse, Refuse},
        /* Reset                 */ {Connect, ConnectOrFail, Reset, Reset, Reset, ThcOffReset, ResetOrFail, Reset},
        /* Reserved5             */ All(Refuse),
        /* LoadProgram           */ {Load, Load, Load, Refuse, Refuse, Refuse, Refuse, Load},
        /* SaveProgram           */ {Save, Save, Save, Refuse, Refuse, Refuse, Refuse, Refuse},
        /* ClearProgram          */ {Clear, Clear, Clear, Refuse, Refuse, Refuse, Refuse, Refuse},
        /* RewindProgram         */ IdleOnly(Rewind),
        /* Stop                  */ {Refuse, Refuse, Stop, Stop, Stop, UserStop, HeldStop, Stop},
        /* Hold                  */ {Refuse, Refuse, Refuse, Refuse, Refuse, Hold, Refuse, Refuse},
        /* Execute               */ IdleOnly(Run),
        /* ExecuteFromPosition   */ IdleOnly(RunFromPoint),
        /* Home                  */ IdleOnly(Home),
        /* StartIHS              */ IdleOnly(SenseHeight),
        /* Jog                   */ {Refuse, Refuse, EnterJogJogAxis, Refuse, JogAxis, Refuse, Refuse, Refuse},
        /* JogAxes               */ {JogOffDirect, JogOffDirect, EnterJogJogAxes, JogOffDirect, JogAxesInJog, JogOffDirect, JogOffDirect, JogOffDirect},
        /* JogOff                */ {JogOffDirect, JogOffDirect, StopAxisJog, JogOffDirect, JogOffInJog, JogOffDirect, JogOffDirect, JogOffDirect},
        /* ProgramJogOn          */ {Refuse, Refuse, ProgramJog, Refuse, Refuse, AlreadyRunning, Refuse, Refuse},
        /* ProgramJogOff         */ {Refuse, Refuse, Refuse, Refuse, Refuse, ThcOffStop, Refuse, Refuse},
        /* RapidTo               */ {Refuse, Refuse, Rapid, Refuse, Refuse, Rapid, Refuse, Refuse},
        /* SetOutputs            */ {Refuse, Refuse, Outputs, Outputs, Outputs, Outputs, Outputs, Refuse},
        /* SetTorch              */ {Refuse, Refuse, Torch, TorchOff, TorchOff, TorchOff, TorchOff, TorchOff},
        /* SetFeedOverride       */ All(Override),
        /* SetProgramOffset      */ IdleOnly(SetOffset),
        /* SetStoredFlag         */ IdleOnly(StoreFlag),
        /* SetUseCuttingFeedRate */ IdleOnly(StoreFlag),
        /* Reserved28            */ All(Refuse),
        /* Reserved29            */ All(Refuse),
        /* SetKerf               */ IdleOnly(SetKerf),
        /* SetRotation           */ IdleOnly(SetRotation),
        /* ReprocessProgram      */ IdleOnly(Reprocess),
        /* Enter                 */ {Accept, Accept, Accept, Accept, ClearJogDirections, ExecuteEntry, Accept, Accept},
        /* Exit                  */ {Accept, Accept, Accept, Accept, ClearJogDirections, ExecuteExit, Accept, Accept},
        /* BackgroundProc        */ {Refuse, Refuse, Refuse, HomingEnd, JogEnd, ProgramEnd, Refuse, Refuse},
        /* SaveWork              */ IdleOnly(WriteWorkFile),
        /* RestoreWork           */ IdleOnly(ReadWorkFile),
        /* ThcJog                */ {Refuse, Refuse, Refuse, Refuse, Refuse, ThcJog, Refuse, Refuse},
        /* ManualCut             */ IdleOnly(ManualCut),
        /* SetPosition           */ {Refuse, Refuse, SetPosition, Refuse, Refuse, Refuse, SetPosition, SetPosition},
        /* Reserved42            */ All(Refuse),
        /* SetOutputPin          */ IdleOnly(OutputPin),
        /* LoadProgramData       */ IdleOnly(ProgramData),
        /* Spindle               */ IdleOnly(Spindle),
        /* SpindleSpeed          */ IdleOnly(SpindleSpeed),
        /* SpindleSpeedOverride  */ IdleOnly(SpeedOverride),
        /* SetProgramControl     */ IdleOnly(ProgramControl),
        /* ElapsedTime           */ {Refuse, Refuse, Refuse, Refuse, Refuse, SecondsRunning, Refuse, Refuse},
        /* Resume                */ {Refuse, Refuse, Refuse, Refuse, Refuse, Refuse, Resume, Refuse},
    }};
}
// clang-format on

}  // namespace

const std::array<Row, kMcOpCount> kMcAcceptance = MakeAcceptance();
