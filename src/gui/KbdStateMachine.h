#pragma once
// A small state-machine framework for keyboard events: a machine holds its
// current state, dispatches events to it and traces transitions on the standard
// output. One machine and its one idle state exist per process; nothing in the
// program posts events to them yet. Before the machine is started, dispatching
// and transitions do nothing (there is no state to hand the event to).
//
// Thread rule: one thread at a time.

#include <string>

class KbdEvent {
public:
    virtual ~KbdEvent() = default;
    virtual std::string Name() const = 0;
};

template <typename Event>
class HStateMachine;

template <typename Event>
class HState {
public:
    HState(std::string name, HStateMachine<Event>* machine) : name(std::move(name)), machine(machine) {}
    virtual ~HState() = default;
    virtual void Enter() {}
    virtual void Exit() {}
    virtual void Handle(const Event& /*event*/) {}
    const std::string& Name() const { return name; }
    HStateMachine<Event>* Machine() const { return machine; }

private:
    std::string name;
    HStateMachine<Event>* machine;
};

template <typename Event>
class HStateMachine {
public:
    virtual ~HStateMachine() = default;
    virtual void Start(HState<Event>* state);
    virtual void Idle() {}
    virtual void Dispatch(const Event& event);
    virtual void Transition(HState<Event>* state);
    HState<Event>* Current() const { return current; }

private:
    HState<Event>* current = nullptr;
};

class KbdIdleState : public HState<KbdEvent> {
public:
    using HState<KbdEvent>::HState;
};

// The process-wide machine and its idle state "KbdIdle".
HStateMachine<KbdEvent>& KbdMachine();
KbdIdleState& KbdIdle();

void KbdMachineStart();
void KbdPostEvent(const KbdEvent& event);

extern template class HStateMachine<KbdEvent>;
