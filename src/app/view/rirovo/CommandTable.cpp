/*
 * Decides whether each command may act and binds the row's buttons to the view's actions. A table
 * gives each command its label key and a mask of needs; CommandRefusal turns a mask into the first
 * reason for refusal, and both the enabled test and the message shown on refusal come from it, so
 * they follow the same rules. MakeCommandButtons joins table rows and actions by index, and its
 * callbacks query the machine's state when they are called, not when they are built.
 */
#include "app/view/rirovo/CommandTable.h"

#include "app/presenter/ZuRirovoContract.h"
#include "app/view/rirovo/MainScreenActions.h"
#include "app/view/rirovo/MachineCodes.h"
#include "app/view/rirovo/StartOptions.h"
#include "core/Translation.h"

namespace {
using namespace CommandNeeds;
// Connected is not needed here: without a link the state is below Idle, and the Idle test already
// answers that with the link message.
constexpr uint32_t kMachineReady = Idle | NoEmergencyStop | ServoOn;
}  // namespace

// Rows follow CommandIndex, since MakeCommandButtons pairs them with its actions by position. Stop
// does not ask for Idle because it has to work during a run, and Reset needs nothing, so it is
// never refused and can also serve to connect.
const CommandSpec kCommandSpecs[CommandIndex::kCount] = {
    {"CmdBtnStart", kMachineReady | Referenced | ProgramLoaded | OriginSet},
    {"CmdBtnStop", Connected | NoEmergencyStop | ServoOn},
    {"CmdBtnManual", NoEmergencyStop | ServoOn},
    // A move to the origin trusts the board's position and the work offset:
    // neither means anything before the axes are referenced (a restarted
    // board forgets both).
    {"CmdBtnOrigen", kMachineReady | Referenced},
    {"CmdBtnSetOrigin", kMachineReady | Referenced},
    {"CmdBtnAlign", kMachineReady},
    {"CmdBtnPrograms", NotRunning},
    {"CmdBtnReference", kMachineReady},
    {"CmdBtnReset", 0},
};
static_assert(sizeof(kCommandSpecs) / sizeof(kCommandSpecs[0]) == CommandIndex::kCount);

namespace {
// A held run counts as running. Emergency stop and the states below Idle do not, so programs can
// still be chosen without a link.
bool Running(int32_t state) {
    return state == StateCode(MotionStates::Home) || state == StateCode(MotionStates::Jog) ||
           state == StateCode(MotionStates::Execute) || state == StateCode(MotionStates::Hold);
}
}  // namespace

// The order of the tests decides which reason the operator reads. With kMachineReady in an
// emergency stop, the Idle test fails first and returns "whyEmergency"; the separate
// NoEmergencyStop test matters for masks without Idle, such as those of Stop and Manual.
const char* CommandRefusal(uint32_t needs, ZuRirovoContract::Presenter& presenter, MainScreenActions& actions) {
    // Right after Conectar the board has not answered yet: telling the
    // operator to press it would send them round in a circle.
    const char* noLink = presenter.IsConnectPending() ? "whyNotAnswered" : "whyNoLink";
    if ((needs & Connected) && actions.IsDisconnected())
        return noLink;
    if ((needs & Idle) && !actions.IsIdle()) {
        // Not idle says little by itself: without a link or in an emergency
        // stop the operator has something else to do than wait.
        const int32_t state = presenter.GetMotionState();
        if (state < StateCode(MotionStates::Idle))
            return noLink;
        // What is left here is a state above Idle, such as a jog, homing or a held run.
        return state == StateCode(MotionStates::EmergencyStop) ? "whyEmergency" : "whyRunning";
    }
    if ((needs & NoEmergencyStop) && actions.IsEmergencyStop())
        return "whyEmergency";
    if ((needs & ServoOn) && !actions.IsServoOn())
        return "whyServoOff";
    if ((needs & Referenced) && !presenter.AreAxesReferenced())
        return "whyNotReferenced";
    if ((needs & ProgramLoaded) && presenter.GetProgramFileName().empty())
        return "whyNoProgram";
    if ((needs & OriginSet) && !presenter.IsOriginSet())
        return "whyNoOrigin";
    if ((needs & NotRunning) && Running(presenter.GetMotionState()))
        return "msgLoadWhileRunning";
    return nullptr;
}

bool CommandEnabled(uint32_t needs, ZuRirovoContract::Presenter& presenter, MainScreenActions& actions) {
    return CommandRefusal(needs, presenter, actions) == nullptr;
}

bool CommandAllowed(uint32_t needs, ZuRirovoContract::Presenter& presenter, MainScreenActions& actions) {
    // Asked once, so the message and the returned answer rest on the same check.
    const char* why = CommandRefusal(needs, presenter, actions);
    if (why != nullptr)
        actions.ShowMessage(Translate(why));
    return why == nullptr;
}

// Shift with ctrl gives 2, ctrl alone gives 1, and neither gives 0.
int32_t SetOriginMask(bool shift, bool ctrl) {
    constexpr int32_t kYOnly = 2;
    constexpr int32_t kXOnly = 1;
    if (shift)
        return kYOnly;
    return ctrl ? kXOnly : 0;
}

std::vector<CommandButton> MakeCommandButtons(ZuRirovoContract::Presenter& presenter, MainScreenActions& actions,
                                              std::function<bool()> startOptions) {
    // The callbacks outlive this call, so they copy these pointers; the presenter and the actions
    // must outlive the returned buttons.
    ZuRirovoContract::Presenter* p = &presenter;
    MainScreenActions* a = &actions;
    using Action = std::function<void(bool, bool)>;
    // One action per CommandIndex, in that order; a swapped pair would run one command under
    // another's label and needs.
    const Action actionsByIndex[CommandIndex::kCount] = {
        [p, a](bool, bool) { StartFromBeginning(*p, *a); },
        [a](bool, bool) { a->MotionStop(); },
        [a](bool, bool) { a->OpenManualCut(); },
        [a](bool, bool) { a->GoToOrigin(); },
        [a](bool shift, bool ctrl) { a->SetOrigin(SetOriginMask(shift, ctrl)); },
        [a](bool, bool) { a->Align(); },
        [a](bool, bool) { a->OpenLoadDialog(); },
        [a](bool, bool) { a->Reference(); },
        [a](bool, bool) { a->Reset(); },
    };
    std::vector<CommandButton> buttons;
    buttons.reserve(CommandIndex::kCount);
    for (int32_t i = 0; i < CommandIndex::kCount; ++i) {
        CommandButton b;
        b.label = kCommandSpecs[i].label;
        b.onClick = actionsByIndex[i];
        const uint32_t needs = kCommandSpecs[i].needs;
        b.isEnabled = [p, a, needs] { return CommandEnabled(needs, *p, *a); };
        // The answer is dropped because only the message matters; if the need has been met in the
        // meantime, nothing is shown.
        b.onRefused = [p, a, needs] { (void)CommandAllowed(needs, *p, *a); };
        buttons.push_back(std::move(b));
    }
    CommandButton& start = buttons[CommandIndex::Start];
    start.popup = std::move(startOptions);
    // With no stop position this is false, and Start uses its onClick, which starts from the
    // beginning.
    start.opensPopup = [p] { return p->GetStopPositionState() != static_cast<int32_t>(StopPositionState::None); };
    return buttons;
}
