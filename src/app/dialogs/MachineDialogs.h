#pragma once
// The small dialogs of the main view: referencing the axes, a manual cut or
// rapid move from the torch's position, and the confirmation before the
// program ends. Each keeps its own state for the whole run and is drawn every
// frame by its Show. GUI thread only.

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/dialogs/DialogRules.h"
#include "app/presenter/ZuMainContract.h"

class Gui;

// Shares the referencing state with the presenter: 1 while the dialog waits,
// 2 while referencing runs, 3 when done, 0 whenever the dialog is closed.
class ReferenceDialog {
public:
    static const char* Title();
    void Show(Gui& gui, ZuMainContract::Presenter& presenter);

    // Start with the axis order of the frame the button was drawn in: the
    // ticked axes are referenced; with none ticked (or no order) the
    // presenter refuses and says what to set.
    void Start(ZuMainContract::Presenter& presenter, const std::vector<int32_t>& order);
    // Cancel resets a running referencing before the dialog closes.
    void Cancel(ZuMainContract::Presenter& presenter);

    ReferenceTicks ticks;
};

// Not modal: shown while `open` is set; the close box clears it. While the
// machine may not start, its fields and buttons take no input.
class ManualCutDialog {
public:
    void Show(Gui& gui, ZuMainContract::Presenter& presenter, bool& open, bool canStart, ImVec2 frameSize);

    void Cut(ZuMainContract::Presenter& presenter) const;
    void Move(ZuMainContract::Presenter& presenter) const;

    float dx = 0.0f;  // mm
    float dy = 0.0f;  // mm
};

// Shown while the settings could not be saved as the program leaves: the
// reason, then Retry (save again) or Leave without saving.
class SaveFailedDialog {
public:
    enum class Choice { None, Retry, Leave };
    static const char* Title();
    // Opens while text (the reason) is not empty; the choice of this frame.
    Choice Show(Gui& gui, const std::string& text);
};

// What the leave dialog knows of the machine as the operator leaves.
enum class MachineAtLeave { AtRest, Active, Unreachable };

// How the leave dialog stops an active machine: `start` asks the stop and
// returns at once, `follow` looks each frame whether the board confirmed it
// (the presenter's StartExitStop and FollowExitStop). Both may be left empty
// only where the machine is always at rest.
struct LeaveStop {
    std::function<ExitStop()> start;
    std::function<void(ExitStop&)> follow;
};

// Opens while leaving is requested and not yet confirmed; OK confirms, Cancel
// withdraws the request. While the machine moves or its torch is lit, the
// dialog says so and OK asks it stopped: the dialog then says the machine is
// being stopped, frame after frame, and confirms once the board did; Cancel
// meanwhile keeps the program (the stop stays asked). When the board cannot
// be reached, or a stop was not confirmed, it says that the machine could not
// be stopped and may still move; OK then leaves all the same. A board lost
// while it is being stopped is said to be stopped still (the controller
// sends the stop again until it answers), and a rise the stop owed and did
// not make is said with its reason; OK then leaves.
class LeaveDialog {
public:
    static const char* Title();
    void Show(Gui& gui, bool& leaveRequested, bool& exitConfirmed, MachineAtLeave machine, const LeaveStop& stopper);
    // Where the stop asked by OK stands: Stopping while the board is waited
    // for, NotConfirmed once the operator was told it was not confirmed, else
    // Stopped (none asked since the last Cancel or confirmation).
    ExitStop::Outcome StopOutcome() const { return stop.outcome; }
    // The board was lost while the stop was on its way (Stopping still).
    bool BoardLost() const { return stop.linkDown; }

private:
    ExitStop stop;
    std::string shownWords;  // the warning last logged
};
