/*
 * Runs one keyboard state machine for the process: events go to the current state's Handle, and
 * KbdMachineStart has to set that state first.
 */
#include "gui/KbdStateMachine.h"

#include "core/Log.h"

template <typename Event>
void HStateMachine<Event>::Start(HState<Event>* state) {
    current = state;
    if (current != nullptr) {
        current->Enter();
    }
}

template <typename Event>
void HStateMachine<Event>::Dispatch(const Event& event) {
    if (current == nullptr) {
        return;
    }
    const std::string name = event.Name();
    if (!name.empty()) {
        DebugTrace("event %s\n", name.c_str());
    }
    current->Handle(event);
}

template <typename Event>
void HStateMachine<Event>::Transition(HState<Event>* state) {
    if (current == nullptr || state == nullptr) {
        return;
    }
    DebugTrace("%s -> %s\n", current->Name().c_str(), state->Name().c_str());
    // Exit runs while `current` is still the old state and Enter once it is the new one, so a
    // state that asks for Current() finds itself in both calls.
    current->Exit();
    current = state;
    current->Enter();
}

template class HStateMachine<KbdEvent>;

HStateMachine<KbdEvent>& KbdMachine() {
    static HStateMachine<KbdEvent> machine;
    return machine;
}

KbdIdleState& KbdIdle() {
    static KbdIdleState idle("KbdIdle", &KbdMachine());
    return idle;
}

void KbdMachineStart() { KbdMachine().Start(&KbdIdle()); }

void KbdPostEvent(const KbdEvent& event) { KbdMachine().Dispatch(event); }
