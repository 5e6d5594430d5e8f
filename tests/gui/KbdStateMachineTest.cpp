/*
 * Checks the keyboard state machine from two sides: a log of the calls its states receive, and the
 * trace text it writes to stderr. The first tests build machines of their own from logging states,
 * while the last uses the process-wide machine, whose state outlives the test.
 */
#include "gui/KbdStateMachine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct NamedEvent : KbdEvent {
    std::string name;
    explicit NamedEvent(std::string n) : name(std::move(n)) {}
    std::string Name() const override { return name; }
};

// Records the calls it receives, in order, into a shared log.
struct LoggingState : HState<KbdEvent> {
    // Borrowed, so the vector must outlive the state. Sharing one log between states is what shows
    // the order of calls across them.
    std::vector<std::string>* log;
    LoggingState(const char* name, HStateMachine<KbdEvent>* m, std::vector<std::string>* l)
        : HState<KbdEvent>(name, m), log(l) {}
    void Enter() override { log->push_back("enter " + Name()); }
    void Exit() override { log->push_back("exit " + Name()); }
    void Handle(const KbdEvent& e) override { log->push_back("handle " + e.Name()); }
};

TEST(KbdStateMachine, NothingHappensBeforeStart) {
    HStateMachine<KbdEvent> machine;
    std::vector<std::string> log;
    LoggingState a("A", &machine, &log);
    testing::internal::CaptureStderr();
    machine.Dispatch(NamedEvent("key"));
    // A transition before Start is dropped too: A is neither entered nor made current.
    machine.Transition(&a);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(machine.Current(), nullptr);
}

TEST(KbdStateMachine, DispatchAndTransitionTraceInOrder) {
    HStateMachine<KbdEvent> machine;
    std::vector<std::string> log;
    LoggingState a("A", &machine, &log);
    LoggingState b("B", &machine, &log);
    testing::internal::CaptureStderr();
    machine.Start(&a);
    machine.Dispatch(NamedEvent(""));
    machine.Dispatch(NamedEvent("down"));
    machine.Transition(&b);
    // Start writes no trace although it enters A, while the transition writes one line for its
    // exit and enter together.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "event down\nA -> B\n");
    EXPECT_EQ(log, (std::vector<std::string>{"enter A", "handle ", "handle down", "exit A", "enter B"}));
}

// Relies on nothing in the process having started the shared machine earlier, since "early" would
// then be traced as well.
TEST(KbdStateMachine, ProcessMachineStartsInIdle) {
    testing::internal::CaptureStderr();
    KbdPostEvent(NamedEvent("early"));  // not started yet: dropped
    KbdMachineStart();
    KbdPostEvent(NamedEvent("late"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "event late\n");
    // Compares addresses: the current state must be the very object KbdIdle() returns.
    EXPECT_EQ(KbdMachine().Current(), &KbdIdle());
    EXPECT_EQ(KbdIdle().Name(), "KbdIdle");
}

}  // namespace
