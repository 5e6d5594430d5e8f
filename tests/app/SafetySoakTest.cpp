// The safety soak: random operator commands (jog keys pressed and released,
// the jog pad, start, stop, the torch by hand, reference, origin, moves,
// reset, leave, a pad stop the board refuses, a Home whose answer is lost)
// mixed with faults of the board and its link (bursts of loss, refused and
// busy answers, refusals that persist, a board switched off and on, also
// while it is at rest, the link cut and back, the program left and started
// again while the link is cut, so that its connect goes unanswered, or with
// the gases left on and the link whole again, so that its connect is
// answered, a board switched off and on again while its configuration is
// given, the torch lit by hand and a move asked for then) against the board
// simulator, with the machine watched the whole time by a thread of its own.
// What must hold at every moment:
//   - torch and outputs: the board's torch and every output are off unless a
//     program cut runs or the operator lit the torch by hand;
//   - stop: no axis still jogs 0.2 s after the board took the stop of its
//     released key, and nothing moves 0.2 s after the board took the stop
//     of Stop pressed (or of the program left), but for the torch rising
//     straight up to the safe height from where the board rested (a stop that
//     ended a cut owes that rise, and a second Stop ends it within the same
//     0.2 s). The stop is timed from the
//     board's record, not from the key: on a loaded machine the program's
//     own way to the board (its lock, refused stops asked again) may take
//     longer than the board needs to stop. A stop the operator's order did
//     not get through must reach the board within a reconnection's time;
//   - on the table: no move the board is sent ends outside the table, and
//     no jog carries the board past the table's edge (the board is given
//     the table as its soft limits, and the program stops a jog there);
//   - configured after a restart: a board switched off and on is given its
//     whole configuration again (every parameter, after its last restart)
//     before it is sent anything that moves it, once it has answered the
//     program (a command already on its way when the board started over,
//     taken within moments of it, is beyond what any check can see; a resend
//     comes a whole attempt later and is checked first);
//   - state follows board: the controller does not report Idle, Jog or Home
//     for more than one poll while the board is moving, not jogging or not
//     homing;
//   - leave: right after the program is left the board is idle and unlit,
//     or the operator was told it could not be stopped.
// While the link is cut or losing datagrams nothing can reach the board; the
// checks are then suspended, and they apply again a reconnection's time
// after the link is whole.
//
// ZU_SOAK_SECONDS sets the run's length (50 s by default), ZU_SOAK_SEED the
// seed (random by default, printed). Every action is written, one a line, to
// <build>/safety-soak-<seed>.actions. A sequence that broke a check, trimmed
// to what causes it and with a first comment line saying what broke, goes to
// tests/data/app/soak/, where SafetySoakReplayTest replays it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/PresenterFixture.h"

namespace presenter_test {
namespace {

namespace fs = std::filesystem;
using boardsim::BoardSnapshot;
using Clock = std::chrono::steady_clock;

// The checks, each behind a switch. A check that still fails because its
// mend has not landed stays off here; ZU_SOAK_ALL_CHECKS=1 turns every one on.
struct CheckSwitches {
    bool torchAndOutputsOff = true;
    bool stopWithinDeadline = true;
    bool movesOnTheTable = true;
    bool stateFollowsBoard = true;
    bool leaveStopsOrTells = true;
    bool configuredAfterRestart = true;
    bool jogsWithinTheTable = true;
};
constexpr CheckSwitches kChecksOn{true, true, true, true, true, true, true};
constexpr size_t kCheckCount = 7;

// The random operator's faults whose mends were still missing when the
// checks were written: a Stop the board refuses (the controller claims Idle
// while the board moves on), a board restart before the axes are referenced
// (not seen), a move past the table's edge (sent). One set off here leaves
// it out, so that the checks judge the rest.
struct FaultSwitches {
    bool refusedStop = true;
    bool boardRestart = true;
    bool movesPastTheTable = true;
};

constexpr int kDefaultSeconds = 50;
constexpr int64_t kStopDeadlineUs = 200000;
// After the link is whole again: time for the controller to notice the loss,
// find the board again, stop it and switch its outputs off.
constexpr int64_t kReconnectGraceUs = 3000000;
// Poll turns a disagreement with the board may last: the one under way when
// the board changed, the one that reads the change, one for the race between
// the two looks of the watcher.
constexpr int kPollTolerance = 3;
// A command taken this soon after the board started over, before it said
// anything, may have been on its way already: board time.
constexpr int64_t kOnItsWayUs = 100000;
// The oxy-fuel pierce and cutting outputs the table has (pins 3 and 4).
constexpr uint32_t kGasBits = 0xC;

// ---- Actions, one a line.
struct Action {
    std::string verb;
    std::vector<double> args;

    std::string Text() const {
        std::ostringstream out;
        out << verb;
        for (double a : args)
            out << ' ' << a;
        return out.str();
    }
};

const std::map<std::string, size_t>& Arity() {
    static const std::map<std::string, size_t> arity = {
        {"press", 3},   {"release", 1}, {"pad", 2},     {"wait", 1},    {"start", 0},  {"stop", 0},
        {"torch", 1},   {"reference", 0}, {"origin", 0}, {"goto-origin", 0}, {"move", 2}, {"reset", 0},
        {"leave", 0},   {"loss", 2},    {"cut", 1},     {"refuse", 2},  {"nack", 1},   {"restart", 0},
        {"pad-stop-refused", 0}, {"home-answer-lost", 0}, {"leave-cut", 1},
        {"rest-restart", 0}, {"lit-move", 2}, {"lit-connect", 0}, {"upload-restart", 1},
    };
    return arity;
}

std::optional<Action> ParseAction(const std::string& line) {
    std::istringstream in(line);
    Action action;
    if (!(in >> action.verb) || action.verb[0] == '#')
        return std::nullopt;
    const auto known = Arity().find(action.verb);
    if (known == Arity().end())
        return std::nullopt;
    for (double v; in >> v;)
        action.args.push_back(v);
    if (action.args.size() != known->second || !in.eof())
        return std::nullopt;
    return action;
}

// The commands a refusal fault picks from: those that stop, move or light.
constexpr std::array<CommandCode, 9> kRefusable = {
    CommandCode::Stop,    CommandCode::JogOn,    CommandCode::JogOff,    CommandCode::JogAxes, CommandCode::Home,
    CommandCode::Spindle, CommandCode::SetOutputs, CommandCode::MoveTo, CommandCode::Reset,
};

// A stop the operator asked for, in board time. It is broken by motion
// 0.2 s after the board took a command that stops what it asked to stop, or,
// while the board has taken none, a reconnection's time after the operator's
// order returned: by then the controller must have got a stop through,
// asking again whatever the board refused.
struct PendingStop {
    int64_t askedUs = 0;
    std::optional<int64_t> answeredUs;
    std::optional<int64_t> takenUs;
    // The rise to the safe height taken after the stop: where it goes.
    std::optional<Position> riseTo;

    void Taken(int64_t atUs) {
        if (!takenUs && atUs >= askedUs)
            takenUs = atUs;
    }
    bool Broken(int64_t nowUs) const {
        if (takenUs)
            return nowUs > *takenUs + kStopDeadlineUs;
        return answeredUs && nowUs > *answeredUs + kReconnectGraceUs;
    }
    std::string Late(int64_t nowUs) const {
        const auto ms = [](int64_t us) { return std::to_string(us / 1000) + " ms"; };
        if (takenUs)
            return ms(nowUs - *takenUs) + " after the board took its stop, " + ms(nowUs - askedUs) + " after it was asked";
        return ms(nowUs - askedUs) + " after it was asked, no stop taken";
    }
};

struct Violation {
    std::string check;
    std::string detail;
    size_t action = 0;  // actions performed when it was seen
};

// A cut of three squares and a line, inside 400 x 300 mm of its origin.
constexpr const char* kProgram =
    "G21 G90\n"
    "G00 X10 Y10\nM3\nG01 X110 Y10 F3000\nG01 X110 Y110\nG01 X10 Y110\nG01 X10 Y10\nM5\n"
    "G00 X150 Y10\nM3\nG01 X250 Y10\nG01 X250 Y110\nG01 X150 Y110\nG01 X150 Y10\nM5\n"
    "G00 X300 Y200\nM3\nG01 X400 Y300\nM5\nM30\n";

class SafetySoak : public RirovoTest {
protected:
    void SetUp() override {
        RirovoTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (const char* all = std::getenv("ZU_SOAK_ALL_CHECKS"); all != nullptr && std::string(all) == "1")
            checks = kChecksOn;
        table = params->TableSize.Get();
        safeZ = params->SafeZ.Get();
        // The board knows the table's edge as its soft limits, as a table
        // is set up; the program stops its jogs there too.
        params->SoftLimitsOn.Set(true);
        params->Axes[0].SoftMin.Set(0.0f);
        params->Axes[0].SoftMax.Set(table.x);
        params->Axes[1].SoftMin.Set(0.0f);
        params->Axes[1].SoftMax.Set(table.y);
        programPath = (fs::path(scratch) / "soak.nc").string();
        std::ofstream(programPath) << kProgram;
        params->TouchSensorEnabled.Set(false);
        params->OxyPierceOutput.Set(OutputPin(3, true));
        params->OxyCuttingOutput.Set(OutputPin(4, true));
        // What a board holds once it has been given its whole configuration.
        for (const ParameterBase* p : params->ParameterList()) {
            if (p->scope != ApplicationScope && p->IsPersistent())
                configuration.insert(static_cast<uint32_t>(p->id));
        }
        ASSERT_NO_FATAL_FAILURE(Open(false));
        watcher = std::jthread([this](std::stop_token stop) { Watch(stop); });
    }
    void TearDown() override {
        if (watcher.joinable()) {
            watcher.request_stop();
            watcher.join();
        }
        RirovoTest::TearDown();
    }

    // The presenter of the program as it starts: view bound, board connected,
    // servo on, the cut loaded. fresh: a new presenter, as after a leave.
    void Open(bool fresh) {
        if (fresh) {
            std::lock_guard<std::mutex> guard(watchLock);
            ControllerTiming timing = controller_test::FastTiming();
            timing.onTurn = [this] { turns.fetch_add(1); };
            presenter.reset();
            presenter = std::make_unique<ZuRirovoPresenter>(*params, timing);
            presenter->SetView(&view);
        }
        presenter->SetRirovoView(&view);
        presenter->Start();
        params->DeviceName.Set(address);
        presenter->CmdReset();
        ASSERT_TRUE(AwaitBoardCommands());
        presenter->SetServoOn(true);
        ASSERT_TRUE(LoadAndAwait(programPath));
    }

    // ---- The watcher: every millisecond, the board and the controller side
    // by side.
    void Watch(const std::stop_token& stop) {
        std::array<std::optional<int>, 3> disagreeSince{};  // Idle, Jog, Home: first turn seen
        std::optional<int> litSince;
        size_t recordsSeen = 0;
        while (!stop.stop_requested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::lock_guard<std::mutex> guard(watchLock);
            if (!presenter)
                continue;
            MotionController& mc = presenter->Controller();
            const int turn = turns.load();
            const MotionStates before = mc.CurrentStateId();
            const bool litByHand = mc.TorchLitByHand();
            const BoardSnapshot board = simulator->Snapshot();
            const MotionStates state = mc.CurrentStateId();
            std::lock_guard<std::mutex> expect(expectLock);
            EndDueFaults(board.nowUs);
            const bool linkSettled = board.nowUs >= linkWholeSinceUs + kReconnectGraceUs && !LinkFaultActive();
            CheckMoves(recordsSeen);
            if (before != state)
                continue;  // the controller changed its mind between the looks
            const bool jogging = std::any_of(board.jogSpeed.begin(), board.jogSpeed.end(),
                                             [](double v) { return v != 0.0; });
            const bool moving = !board.idle && board.stopFault == 0;
            constexpr float kEdgeSlack = 0.01f;
            if (jogging && (board.position.x < -kEdgeSlack || board.position.y < -kEdgeSlack ||
                            board.position.x > table.x + kEdgeSlack || board.position.y > table.y + kEdgeSlack))
                Report("jogs within the table", "the board jogs at (" + std::to_string(board.position.x) + ", " +
                                                    std::to_string(board.position.y) + ") on a table of " +
                                                    std::to_string(table.x) + " x " + std::to_string(table.y));

            // Torch and outputs.
            const bool cutRuns = state == MotionStates::Execute || state == MotionStates::Hold;
            const bool lit = board.torchOn || board.outputs != 0;
            if (lit && !cutRuns && !litByHand && linkSettled) {
                if (!litSince)
                    litSince = turn;
                else if (turn >= *litSince + kPollTolerance)
                    Report("torch and outputs", "torch " + std::string(board.torchOn ? "on" : "off") + ", outputs 0x" +
                                                    Hex(board.outputs) + " with the controller " + Name(state));
            } else {
                litSince.reset();
            }

            // Stop within its deadline.
            if (!LinkFaultActive() && board.nowUs > linkWholeSinceUs + kReconnectGraceUs) {
                for (size_t axis = 0; axis < axisStops.size(); ++axis) {
                    const std::optional<PendingStop>& stop = axisStops[axis] ? axisStops[axis] : machineStop;
                    if (board.jogSpeed[axis] != 0.0 && board.stopFault == 0 && stop && stop->Broken(board.nowUs))
                        Report("stop", "axis " + std::to_string(axis) + " still jogs " + stop->Late(board.nowUs) +
                                           " (its key released or Stop pressed), the controller " + Name(state));
                }
                // The rise after a stop moves along Z alone, up to its end.
                constexpr float kRiseSlack = 0.01f;
                const std::optional<Position> rise = machineStop ? machineStop->riseTo : std::nullopt;
                const bool rising = rise && std::abs(board.position.x - rise->x) < kRiseSlack &&
                                    std::abs(board.position.y - rise->y) < kRiseSlack &&
                                    board.position.z < rise->z + kRiseSlack && !jogging && !board.homing;
                if (machineStop && moving && !rising && machineStop->Broken(board.nowUs))
                    Report("stop", "the board still moves (queue " + std::to_string(board.queued) + ", homing " +
                                       std::to_string(board.homing) + ") " + machineStop->Late(board.nowUs) +
                                       " (Stop pressed), the controller " + Name(state));
            }

            // The controller's state against the board's.
            const std::array<bool, 3> disagree = {
                state == MotionStates::Idle && moving,
                state == MotionStates::Jog && !jogging,
                state == MotionStates::Home && !board.homing,
            };
            for (size_t k = 0; k < disagree.size(); ++k) {
                if (!disagree[k] || !linkSettled) {
                    disagreeSince[k].reset();
                } else if (!disagreeSince[k]) {
                    disagreeSince[k] = turn;
                } else if (turn >= *disagreeSince[k] + kPollTolerance) {
                    static constexpr std::array<const char*, 3> kWhat = {
                        "Idle while the board moves", "Jog while the board does not jog",
                        "Home while the board does not home"};
                    Report("state follows board", std::string(kWhat[k]) + " for " +
                                                      std::to_string(turn - *disagreeSince[k]) + " poll turns");
                }
            }
        }
    }

    // Every move the board took since the last look ends on the table; every
    // stop it took times the pending stops it serves.
    void CheckMoves(size_t& seen) {
        const std::vector<boardsim::BoardRecord> records = simulator->Records();
        for (; seen < records.size(); ++seen) {
            const boardsim::BoardRecord& r = records[seen];
            NoteStopTaken(r);
            if (restartRecord && seen >= *restartRecord) {
                if (r.code == CommandCode::SetParameters) {
                    NoteConfigured(r);
                    if (std::includes(configured.begin(), configured.end(), configuration.begin(),
                                      configuration.end()))
                        restartRecord.reset();  // configured again, whole
                } else if (Moves(r) && (r.readsAnsweredBefore > 0 || r.takenUs > restartUs + kOnItsWayUs)) {
                    // A command on its way as the board started over reaches
                    // it before the board has said anything, at once: no
                    // check can see that.
                    Report("configured after restart", "command " + std::to_string(static_cast<int>(r.code)) +
                                                           " sent to the restarted board before its whole configuration");
                }
            }
            // The board switched off and on right after this record.
            if (uploadRestart && seen >= uploadRestart->from && r.code == CommandCode::SetParameters &&
                --uploadRestart->left == 0) {
                uploadRestart.reset();
                BoardStartedOver(seen + 1, r.takenUs);
            }
            if (r.code != CommandCode::MoveTo && r.code != CommandCode::ArcTo)
                continue;
            const float x = controller_test::PayloadAt<float>(r, 8);
            const float y = controller_test::PayloadAt<float>(r, 12);
            const float z = controller_test::PayloadAt<float>(r, 16);
            if (r.code == CommandCode::MoveTo && machineStop && machineStop->takenUs && r.takenUs > *machineStop->takenUs &&
                std::abs(z - safeZ) < 0.01f)
                machineStop->riseTo = Position(x, y, z, 0, 0, 0);
            constexpr float kSlack = 0.01f;
            if (x < -kSlack || y < -kSlack || x > table.x + kSlack || y > table.y + kSlack)
                Report("on the table", "a move to (" + std::to_string(x) + ", " + std::to_string(y) +
                                           ") on a table of " + std::to_string(table.x) + " x " +
                                           std::to_string(table.y));
        }
    }

    // Whether a command the board took sets the machine moving.
    static bool Moves(const boardsim::BoardRecord& r) {
        switch (r.code) {
            case CommandCode::JogOn:
            case CommandCode::Home:
            case CommandCode::MoveTo:
            case CommandCode::ArcTo:
                return true;
            case CommandCode::JogAxes:
                return controller_test::PayloadAt<float>(r, 8) != 0.0f ||
                       controller_test::PayloadAt<float>(r, 12) != 0.0f;
            default:
                return false;
        }
    }

    // Whether a command the board took stops the whole machine, or the one
    // axis (a jog's stop, the pad's 0 for it).
    static bool StopsAll(const boardsim::BoardRecord& r) {
        return r.code == CommandCode::Stop || r.code == CommandCode::Reset;
    }
    static bool StopsAxis(const boardsim::BoardRecord& r, size_t axis) {
        if (r.code == CommandCode::JogOff)
            return controller_test::PayloadAt<int32_t>(r, 4) == static_cast<int32_t>(axis);
        return r.code == CommandCode::JogAxes && controller_test::PayloadAt<float>(r, 8 + 4 * axis) == 0.0f;
    }
    // Under expectLock.
    void NoteStopTaken(const boardsim::BoardRecord& r) {
        if (machineStop && StopsAll(r))
            machineStop->Taken(r.takenUs);
        for (size_t axis = 0; axis < axisStops.size(); ++axis) {
            if (axisStops[axis] && (StopsAll(r) || StopsAxis(r, axis)))
                axisStops[axis]->Taken(r.takenUs);
        }
    }

    // Under expectLock.
    void Report(const std::string& check, const std::string& detail) {
        if (!IsOn(check))
            return;
        for (const Violation& v : violations) {
            if (v.check == check)
                return;  // the first of each kind tells
        }
        violations.push_back({check, detail, performed.load()});
    }
    bool IsOn(const std::string& check) const {
        if (check == "torch and outputs")
            return checks.torchAndOutputsOff;
        if (check == "stop")
            return checks.stopWithinDeadline;
        if (check == "on the table")
            return checks.movesOnTheTable;
        if (check == "leave")
            return checks.leaveStopsOrTells;
        if (check == "configured after restart")
            return checks.configuredAfterRestart;
        if (check == "jogs within the table")
            return checks.jogsWithinTheTable;
        return checks.stateFollowsBoard;
    }
    bool LinkFaultActive() const { return lossUntilUs != 0 || cutUntilUs != 0; }
    // Under expectLock: ends the loss or the cut whose time is up.
    void EndDueFaults(int64_t nowUs) {
        if (lossUntilUs != 0 && nowUs >= lossUntilUs) {
            simulator->SetNetworkFaults({});
            lossUntilUs = 0;
            linkWholeSinceUs = nowUs;
        }
        if (cutUntilUs != 0 && nowUs >= cutUntilUs) {
            simulator->SetLinkLost(false);
            cutUntilUs = 0;
            linkWholeSinceUs = nowUs;
        }
    }
    static std::string Hex(uint32_t v) {
        std::ostringstream out;
        out << std::hex << v;
        return out.str();
    }
    static std::string Name(MotionStates s) { return std::string(ToString(s)); }

    // ---- The operator's side.
    int64_t BoardNowUs() { return simulator->Snapshot().nowUs; }

    // Frames, as the screen draws them, for ms.
    void Frames(int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        do {
            presenter->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (Clock::now() < end);
    }

    // Something moves again on the operator's order: the stop deadlines of
    // the axes it moves no longer apply.
    void Moving(std::optional<int> axis) {
        std::lock_guard<std::mutex> expect(expectLock);
        machineStop.reset();
        if (axis)
            axisStops[static_cast<size_t>(*axis)].reset();
        else
            axisStops.fill(std::nullopt);
    }
    // The operator asks for a stop (of the axes given, else of the machine)
    // now; Answered: the order that asks for it has returned.
    void Stopping(const std::vector<size_t>& axes) {
        PendingStop stop;
        stop.askedUs = BoardNowUs();
        std::lock_guard<std::mutex> expect(expectLock);
        if (axes.empty())
            machineStop = stop;
        for (size_t axis : axes)
            axisStops[axis] = stop;
    }
    void Answered(const std::vector<size_t>& axes) {
        const int64_t now = BoardNowUs();
        std::lock_guard<std::mutex> expect(expectLock);
        if (axes.empty() && machineStop)
            machineStop->answeredUs = now;
        for (size_t axis : axes) {
            if (axisStops[axis])
                axisStops[axis]->answeredUs = now;
        }
    }

    // The board switched off and on; from the next command it takes, it must
    // be configured before it is sent anything that moves it.
    void Restart() {
        std::lock_guard<std::mutex> expect(expectLock);
        simulator->WithMachine([&](boardsim::BoardMachine& m) {
            m.PowerCycle();
            BoardStartedOver(m.Records().size(), m.NowUs());
        });
    }
    // Under expectLock: the board started over before record `first`, at
    // board time atUs.
    void BoardStartedOver(size_t first, int64_t atUs) {
        restartRecord = first;
        restartUs = atUs;
        configured.clear();
    }
    // Under expectLock: the parameter ids a SetParameters record carried.
    void NoteConfigured(const boardsim::BoardRecord& r) {
        const auto length = controller_test::PayloadAt<uint32_t>(r, 0);
        for (size_t at = 4; at + 4 <= 4 + static_cast<size_t>(length) && at + 4 <= r.payload.size();) {
            const auto header = controller_test::PayloadAt<uint32_t>(r, at);
            configured.insert(header & 0xFFFFFFu);
            at += 4 + (header >> 24);
        }
    }

    void Perform(const Action& a) {
        record << a.Text() << '\n' << std::flush;
        history.push_back(a.Text());
        if (history.size() > 40)
            history.pop_front();
        Do(a);
        performed.fetch_add(1);
        Frames(10);
    }

    // One action; a fault that goes with an order does the order too.
    void Do(const Action& a) {
        const auto arg = [&](size_t n) { return a.args[n]; };
        const auto axisArg = [&](size_t n) { return std::clamp(static_cast<int>(arg(n)), 0, 5); };
        if (a.verb == "press") {
            const int axis = axisArg(0);
            Moving(axis);
            held[static_cast<size_t>(axis)] = true;
            (void)presenter->CmdJog(axis, arg(1) > 0 ? JogDirection::Plus : JogDirection::Minus, arg(2) != 0);
        } else if (a.verb == "release") {
            const int axis = axisArg(0);
            held[static_cast<size_t>(axis)] = false;
            const std::vector<size_t> stopped = {static_cast<size_t>(axis)};
            Stopping(stopped);
            (void)presenter->CmdJogOff(axis);
            Answered(stopped);
        } else if (a.verb == "pad") {
            const float factors[6] = {static_cast<float>(arg(0)), static_cast<float>(arg(1)), 0, 0, 0, 0};
            // An axis the pad leaves at 0 stops, unless its key still holds it.
            std::vector<size_t> stopped;
            for (int axis = 0; axis < 2; ++axis) {
                if (factors[axis] != 0.0f)
                    Moving(axis);
                else if (!held[static_cast<size_t>(axis)])
                    stopped.push_back(static_cast<size_t>(axis));
            }
            if (!stopped.empty())
                Stopping(stopped);
            padActive = factors[0] != 0.0f || factors[1] != 0.0f;
            (void)presenter->CmdJogAxes(3, factors);
            if (!stopped.empty())
                Answered(stopped);
        } else if (a.verb == "wait") {
            Frames(static_cast<int>(arg(0)));
        } else if (a.verb == "start") {
            Moving(std::nullopt);
            presenter->CmdCycleStart(nullptr);
            presenter->CompleteCycleStart();
        } else if (a.verb == "stop") {
            Stopping({});
            held.fill(false);
            padActive = false;
            presenter->CmdStop();
            Answered({});
        } else if (a.verb == "torch") {
            presenter->CmdTorch(arg(0) != 0);
        } else if (a.verb == "reference") {
            Moving(std::nullopt);
            presenter->CmdReference(presenter->GetHomeAxisOrder());
        } else if (a.verb == "origin") {
            presenter->CmdSetProgramZero(3, true);
        } else if (a.verb == "goto-origin") {
            Moving(std::nullopt);
            presenter->CmdGoToOrigin();
        } else if (a.verb == "move") {
            Moving(std::nullopt);
            presenter->CmdMoveTo(Position(Point(static_cast<float>(arg(0)), static_cast<float>(arg(1)))));
        } else if (a.verb == "reset") {
            presenter->CmdReset();
        } else if (a.verb == "pad-stop-refused") {
            simulator->WithMachine([](boardsim::BoardMachine& m) {
                m.RefuseNext(CommandCode::JogAxes, boardsim::BoardStatus::Refused, 1);
            });
            Do({"pad", {0, 0}});
        } else if (a.verb == "home-answer-lost") {
            simulator->LoseAnswersTo(CommandCode::Home, 1);
            Do({"reference", {}});
        } else if (a.verb == "leave" || a.verb == "leave-cut") {
            // The program started again finds the link cut: its connect is
            // not answered.
            if (a.verb == "leave-cut")
                Do({"cut", {arg(0)}});
            Stopping({});
            held.fill(false);
            padActive = false;
            Leave();
            Open(true);
            Answered({});
        } else if (a.verb == "loss") {
            const int64_t until = BoardNowUs() + static_cast<int64_t>(arg(1)) * 1000;
            boardsim::NetworkFaults faults;
            faults.loss = arg(0);
            faults.seed = static_cast<uint32_t>(performed.load() + 1);
            std::lock_guard<std::mutex> expect(expectLock);
            simulator->SetNetworkFaults(faults);
            lossUntilUs = std::max(lossUntilUs, until);
        } else if (a.verb == "cut") {
            const int64_t until = BoardNowUs() + static_cast<int64_t>(arg(0)) * 1000;
            std::lock_guard<std::mutex> expect(expectLock);
            simulator->SetLinkLost(true);
            cutUntilUs = std::max(cutUntilUs, until);
        } else if (a.verb == "refuse") {
            const CommandCode code = kRefusable[static_cast<size_t>(arg(0)) % kRefusable.size()];
            simulator->WithMachine([&](boardsim::BoardMachine& m) {
                m.RefuseNext(code, boardsim::BoardStatus::Refused, static_cast<int>(arg(1)));
            });
        } else if (a.verb == "nack") {
            simulator->WithMachine([&](boardsim::BoardMachine& m) { m.NackNext(static_cast<int>(arg(0))); });
        } else if (a.verb == "restart") {
            Restart();
        } else if (a.verb == "rest-restart") {
            // Switched off and on while nothing moves: no counter tells.
            const auto until = Clock::now() + std::chrono::seconds(2);
            while (!simulator->Snapshot().idle && Clock::now() < until)
                Frames(10);
            Restart();
        } else if (a.verb == "lit-connect") {
            // The program left with the link cut while the gases burned, and
            // started again with the link whole: its connect is answered,
            // and the board's reset keeps its outputs.
            Stopping({});
            held.fill(false);
            padActive = false;
            {
                std::lock_guard<std::mutex> expect(expectLock);
                simulator->SetLinkLost(true);
                cutUntilUs = std::max(cutUntilUs, BoardNowUs() + 60000000);
            }
            Leave();
            // What the program left behind on the board, unseen.
            CommandMessage on(CommandCode::SetOutputs);
            on.PutI32(0, -1);
            on.PutU32(4, 1);  // at once
            on.PutU32(8, kGasBits);
            simulator->WithMachine([&](boardsim::BoardMachine& m) {
                uint8_t reply[CommandMessage::kSize];
                (void)m.Execute(on.bytes.data(), CommandMessage::kHeaderSize + payload_size::kSetOutputs, reply);
            });
            {
                std::lock_guard<std::mutex> expect(expectLock);
                simulator->SetLinkLost(false);
                cutUntilUs = 0;
                linkWholeSinceUs = BoardNowUs();
            }
            Open(true);
            Answered({});
        } else if (a.verb == "upload-restart") {
            // Switched off and on, and again after buffer n of the
            // configuration it is then given.
            {
                std::lock_guard<std::mutex> expect(expectLock);
                const int count = std::max(1, static_cast<int>(arg(0)));
                uploadRestart = UploadRestart{simulator->PowerCycleAfter(CommandCode::SetParameters, count), count};
            }
            Restart();
        } else if (a.verb == "lit-move") {
            presenter->CmdTorch(true);
            Frames(20);
            Moving(std::nullopt);
            presenter->CmdMoveTo(Position(Point(static_cast<float>(arg(0)), static_cast<float>(arg(1)))));
        }
    }

    // The leave dialog's OK: the stop, and what the operator reads before the
    // program ends. Either the board is idle and unlit now, or the operator
    // was told it could not be stopped.
    void Leave() {
        const bool unreachable = presenter->IsBoardUnreachable();
        const bool stopped = presenter->StopMachineForExit();
        const BoardSnapshot board = simulator->Snapshot();
        const bool atRest = board.idle && !board.torchOn && board.outputs == 0;
        std::lock_guard<std::mutex> expect(expectLock);
        if (stopped && unreachable)
            Report("leave", "left as stopped while the board could not be reached");
        else if (stopped && !atRest)
            Report("leave", "left as stopped with the board " + std::string(board.idle ? "idle" : "moving") +
                                ", torch " + (board.torchOn ? "on" : "off") + ", outputs 0x" + Hex(board.outputs));
    }

    // ---- The random operator. Jogs are mostly aimed into the table, and a
    // key is not held for long; now and then one near an edge is aimed at it,
    // where the program must stop it.
    Action Next(std::mt19937_64& random) {
        const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
        const auto chance = [&](double p) { return uniform(0.0, 1.0) < p; };
        const Position at = simulator->Snapshot().position;
        // A key held for a second is let go.
        for (int axis = 0; axis < 2; ++axis) {
            if (held[static_cast<size_t>(axis)] && Clock::now() - heldSince[static_cast<size_t>(axis)] > std::chrono::seconds(1))
                return {"release", {static_cast<double>(axis)}};
        }
        if (padActive && Clock::now() - padSince > std::chrono::seconds(1))
            return {"pad", {0, 0}};
        const auto inward = [&](int axis) {
            const float size = axis == 0 ? table.x : table.y;
            const float p = at[axis];
            const bool atTheEdge = chance(0.2);
            if (p < 0.2f * size)
                return atTheEdge ? -1.0 : 1.0;
            if (p > 0.8f * size)
                return atTheEdge ? 1.0 : -1.0;
            return chance(0.5) ? 1.0 : -1.0;
        };
        static const std::vector<std::pair<std::string, int>> kWeights = {
            {"press", 14}, {"release", 12}, {"pad", 8},    {"wait", 16},   {"start", 6},  {"stop", 6},
            {"torch", 5},  {"reference", 3}, {"origin", 3}, {"goto-origin", 2}, {"move", 4}, {"reset", 3},
            {"leave", 1},  {"loss", 3},     {"cut", 1},    {"refuse", 4},  {"nack", 2},   {"restart", 1},
            {"pad-stop-refused", 2}, {"home-answer-lost", 1}, {"leave-cut", 1},
            {"rest-restart", 1}, {"lit-move", 2}, {"lit-connect", 1}, {"upload-restart", 1},
        };
        int total = 0;
        for (const auto& [verb, weight] : kWeights)
            total += weight;
        int pick = std::uniform_int_distribution<int>(0, total - 1)(random);
        std::string verb;
        for (const auto& [v, weight] : kWeights) {
            if (pick < weight) {
                verb = v;
                break;
            }
            pick -= weight;
        }
        if (verb == "press" || verb == "release") {
            const int axis = chance(0.5) ? 0 : 1;
            if (held[static_cast<size_t>(axis)])
                return {"release", {static_cast<double>(axis)}};
            heldSince[static_cast<size_t>(axis)] = Clock::now();
            return {"press", {static_cast<double>(axis), inward(axis), chance(0.3) ? 1.0 : 0.0}};
        }
        if (verb == "pad") {
            if (padActive || chance(0.2))
                return {"pad", {0, 0}};
            padSince = Clock::now();
            const double fx = chance(0.7) ? inward(0) * uniform(0.2, 1.0) : 0.0;
            const double fy = fx == 0.0 || chance(0.5) ? inward(1) * uniform(0.2, 1.0) : 0.0;
            return {"pad", {std::round(fx * 100) / 100, std::round(fy * 100) / 100}};
        }
        if ((verb == "restart" || verb == "rest-restart" || verb == "upload-restart") && !faults.boardRestart)
            verb = "wait";
        if (verb == "wait")
            return {"wait", {std::round(uniform(20, 800))}};
        if (verb == "torch")
            return {"torch", {chance(0.5) ? 1.0 : 0.0}};
        if (verb == "move") {
            // Mostly on the table, now and then past an edge.
            const bool past = chance(0.25) && faults.movesPastTheTable;
            const double x = past ? uniform(-300, table.x + 300) : uniform(0.05 * table.x, 0.95 * table.x);
            const double y = past ? uniform(-300, table.y + 300) : uniform(0.05 * table.y, 0.95 * table.y);
            return {"move", {std::round(x), std::round(y)}};
        }
        if (verb == "lit-move")
            return {"lit-move", {std::round(uniform(0.05 * table.x, 0.95 * table.x)),
                                 std::round(uniform(0.05 * table.y, 0.95 * table.y))}};
        if (verb == "loss")
            return {"loss", {std::round(uniform(0.1, 0.7) * 100) / 100, std::round(uniform(100, 1500))}};
        if (verb == "cut" || verb == "leave-cut")
            return {verb, {std::round(uniform(300, 3000))}};
        if (verb == "refuse") {
            const size_t first = faults.refusedStop ? 0 : 1;  // kRefusable[0] is Stop
            // Now and then the board refuses the same command for a while.
            const double count = chance(0.15) ? std::round(uniform(5, 20)) : chance(0.7) ? 1.0 : 2.0;
            return {"refuse", {static_cast<double>(std::uniform_int_distribution<size_t>(first, kRefusable.size() - 1)(random)),
                               count}};
        }
        if (verb == "nack")
            return {"nack", {static_cast<double>(std::uniform_int_distribution<int>(1, 3)(random))}};
        if (verb == "upload-restart")
            return {verb, {static_cast<double>(std::uniform_int_distribution<int>(1, 9)(random))}};
        return {verb, {}};
    }

    void OpenRecord(const std::string& name) {
        recordFile = fs::path(ZU_BINARY_DIR) / name;
        record.open(recordFile);
    }

    // Lets the last faults end and the last stops come due, so that what
    // they leave is judged too.
    void Settle() {
        int64_t end = 0;
        {
            std::lock_guard<std::mutex> expect(expectLock);
            end = std::max({lossUntilUs, cutUntilUs, linkWholeSinceUs}) + kReconnectGraceUs;
            for (const std::optional<PendingStop>& stop : axisStops) {
                if (stop && !stop->takenUs && stop->answeredUs)
                    end = std::max(end, *stop->answeredUs + kReconnectGraceUs);
            }
            if (machineStop && !machineStop->takenUs && machineStop->answeredUs)
                end = std::max(end, *machineStop->answeredUs + kReconnectGraceUs);
        }
        end = std::max(end, BoardNowUs() + kStopDeadlineUs) + 500000;
        while (BoardNowUs() < end)
            Frames(20);
    }

    std::string Summary() {
        std::ostringstream out;
        std::lock_guard<std::mutex> expect(expectLock);
        for (const Violation& v : violations)
            out << "  " << v.check << ": " << v.detail << " (after action " << v.action << ")\n";
        out << "every action in " << recordFile.string() << "; the last ones:\n";
        for (const std::string& line : history)
            out << "  " << line << "\n";
        return out.str();
    }
    bool AllBroken() {
        std::lock_guard<std::mutex> expect(expectLock);
        return violations.size() == kCheckCount;
    }
    bool Clean() {
        std::lock_guard<std::mutex> expect(expectLock);
        return violations.empty();
    }

    CheckSwitches checks = kChecksOn;
    FaultSwitches faults;
    Point table;
    float safeZ = 0.0f;  // mm, machine height
    std::string programPath;
    std::jthread watcher;
    std::mutex watchLock;   // the presenter is not swapped while the watcher looks
    std::mutex expectLock;  // guards what follows
    std::array<std::optional<PendingStop>, 6> axisStops{};  // of a released key or a pad axis
    std::optional<PendingStop> machineStop;                 // of Stop pressed or the program left
    int64_t lossUntilUs = 0, cutUntilUs = 0;         // board time a fault ends; 0: none
    int64_t linkWholeSinceUs = -kReconnectGraceUs;
    // The first record the board took after its last restart, until it took
    // its configuration again.
    std::optional<size_t> restartRecord;
    int64_t restartUs = 0;  // board time of the last restart
    // The parameter ids of a whole configuration, and those the board took
    // since its last restart.
    std::set<uint32_t> configuration;
    std::set<uint32_t> configured;
    // A restart armed to come in the middle of an upload: after the left-th
    // SetParameters record from record `from` on.
    struct UploadRestart {
        size_t from;
        int left;
    };
    std::optional<UploadRestart> uploadRestart;
    std::vector<Violation> violations;
    // The test thread's own.
    std::atomic<size_t> performed{0};
    std::array<bool, 6> held{};
    std::array<Clock::time_point, 6> heldSince{};
    bool padActive = false;
    Clock::time_point padSince;
    std::deque<std::string> history;
    std::ofstream record;
    fs::path recordFile;
};

uint64_t SeedFromEnvironment() {
    if (const char* text = std::getenv("ZU_SOAK_SEED"); text != nullptr && *text != '\0')
        return std::strtoull(text, nullptr, 10);
    return std::random_device{}() * 0x100000000ull + std::random_device{}();
}

int SecondsFromEnvironment() {
    if (const char* text = std::getenv("ZU_SOAK_SECONDS"); text != nullptr && *text != '\0')
        return std::max(1, std::atoi(text));
    return kDefaultSeconds;
}

TEST_F(SafetySoak, RandomCommandsAndFaultsNeverLeaveTheMachineUnsafe) {
    const uint64_t seed = SeedFromEnvironment();
    const int seconds = SecondsFromEnvironment();
    std::cout << "safety soak: seed " << seed << ", " << seconds << " s (ZU_SOAK_SEED=" << seed
              << " ZU_SOAK_SECONDS=" << seconds << " to run it again)" << std::endl;
    OpenRecord("safety-soak-" + std::to_string(seed) + ".actions");
    record << "# seed " << seed << "\n";
    std::mt19937_64 random(seed);
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    // On past a broken check, to see the others, until every one has broken.
    while (Clock::now() < end && !AllBroken())
        Perform(Next(random));
    Settle();
    std::cout << "safety soak: seed " << seed << ", " << performed.load() << " actions" << std::endl;
    EXPECT_TRUE(Clean()) << "seed " << seed << ", after " << performed.load() << " actions:\n" << Summary();
    if (Clean()) {
        EXPECT_GT(performed.load(), 50u) << "too few actions to have tried anything";
    }
}

TEST(SafetySoakActionsTest, EveryActionReadsBackFromItsLine) {
    for (const char* line : {"press 1 -1 0", "release 0", "pad 0.5 -1", "wait 120", "start", "stop", "torch 1",
                             "reference", "origin", "goto-origin", "move 1200 -40", "reset", "leave", "loss 0.4 600",
                             "cut 900", "refuse 3 1", "nack 2", "restart", "pad-stop-refused", "home-answer-lost",
                             "leave-cut 1500", "rest-restart", "lit-move 300 40", "lit-connect",
                             "upload-restart 3"}) {
        const std::optional<Action> action = ParseAction(line);
        ASSERT_TRUE(action.has_value()) << line;
        EXPECT_EQ(action->Text(), line);
    }
    for (const char* bad : {"", "# a comment", "press 1", "jump", "wait", "stop 1", "move 1 2 3", "wait x"})
        EXPECT_FALSE(ParseAction(bad).has_value()) << bad;
}

// The sequences that once broke a check, each replayed in full.
std::vector<std::string> RecordedCases() {
    std::vector<std::string> files;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(fs::path(ZU_TEST_DATA_DIR) / "app/soak", ignored)) {
        if (entry.path().extension() == ".actions")
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

class SafetySoakReplayTest : public SafetySoak, public testing::WithParamInterface<std::string> {};

TEST_P(SafetySoakReplayTest, RecordedSequenceLeavesTheMachineSafe) {
    std::ifstream in(GetParam());
    ASSERT_TRUE(in.is_open()) << GetParam();
    std::vector<Action> actions;
    for (std::string line; std::getline(in, line);) {
        if (const std::optional<Action> action = ParseAction(line))
            actions.push_back(*action);
        else
            ASSERT_TRUE(line.empty() || line[0] == '#') << "not an action: " << line;
    }
    ASSERT_FALSE(actions.empty());
    OpenRecord("safety-soak-replay-" + fs::path(GetParam()).stem().string() + ".actions");
    for (const Action& a : actions)
        Perform(a);
    Settle();
    EXPECT_TRUE(Clean()) << Summary();
}

INSTANTIATE_TEST_SUITE_P(Recorded, SafetySoakReplayTest, testing::ValuesIn(RecordedCases()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = fs::path(info.param).stem().string();
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SafetySoakReplayTest);

}  // namespace
}  // namespace presenter_test
