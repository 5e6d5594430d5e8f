// Request/reply exchanges on loopback against the board simulator, 10,000
// each: the transport alone (UdpLink), the command layer's status request
// (request lock, link log, status rule), and a bare UDP echo between two
// sockets as the floor that the kernel sets.
// Target: p99 under 1 ms, so the 10 ms status poll stays the bound, not the
// link. Counters: exchanges per second and the latency percentiles p50, p99
// and max in microseconds.
//
// Beside them, how fast queued commands reach the board: a program of 2,000
// segments of 1 mm queued at once and sent by send runs back to back, with
// and without the check a send run makes before each command (one read of
// the four counters a board restart sets back). Counter: commands per second.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "boardsim/BoardMachine.h"
#include "boardsim/BoardSimulator.h"
#include "motion/LinkLog.h"
#include "motion/ParameterBuffer.h"
#include "motion/UdpLink.h"
#include "motion/ZuInterface.h"
#include "platform/Clock.h"
#include "platform/TempFolder.h"
#include "platform/UdpSocket.h"
#include "protocol/CommandMessage.h"

namespace {

constexpr int kExchanges = 10000;

// Records one latency per iteration and reports the percentiles.
class Latencies {
public:
    Latencies() { samplesUs.reserve(kExchanges); }
    void Add(uint64_t us) { samplesUs.push_back(us); }
    void Report(benchmark::State& state) {
        std::sort(samplesUs.begin(), samplesUs.end());
        const auto at = [&](double q) {
            return static_cast<double>(samplesUs[static_cast<size_t>(q * static_cast<double>(samplesUs.size() - 1))]);
        };
        state.counters["p50_us"] = at(0.50);
        state.counters["p99_us"] = at(0.99);
        state.counters["max_us"] = static_cast<double>(samplesUs.back());
        state.counters["exchanges/s"] = benchmark::Counter(static_cast<double>(samplesUs.size()), benchmark::Counter::kIsRate);
    }

private:
    std::vector<uint64_t> samplesUs;
};

// The simulator on a loopback address of this process.
std::string BenchHost() { return "127.77." + std::to_string((getpid() >> 8) & 0xFF) + "." + std::to_string(getpid() & 0xFF); }

// The link log in a scratch folder of its own while it lives; without one
// the benchmark is skipped.
class ScratchLogFolder {
public:
    explicit ScratchLogFolder(benchmark::State& state)
        : folder(std::filesystem::temp_directory_path().string() + "/zu-bench-XXXXXX") {
        ok = mkdtemp(folder.data()) != nullptr;
        if (!ok) {
            state.SkipWithError("no scratch folder");
            return;
        }
        setenv(platform::kTempFolderVariable, (folder + "/ZuRirovo").c_str(), 1);
        (void)platform::PrepareTempFolders();
    }
    ~ScratchLogFolder() {
        LinkLog::Instance().Close();
        if (ok)
            std::filesystem::remove_all(folder);
    }
    ScratchLogFolder(const ScratchLogFolder&) = delete;
    ScratchLogFolder& operator=(const ScratchLogFolder&) = delete;
    bool ok = false;

private:
    std::string folder;
};

void BM_UdpLinkExchange(benchmark::State& state) {
    const std::string host = BenchHost();
    boardsim::BoardSimulator simulator({host, kBoardPort, 0.0});
    if (simulator.Start() != 0) {
        state.SkipWithError("simulator did not start");
        return;
    }
    UdpLink link;
    if (link.Open(host, kBoardPort) != 0) {
        state.SkipWithError("link did not open");
        return;
    }
    Latencies latencies;
    int failures = 0;
    for (auto _ : state) {
        CommandMessage status(CommandCode::GetStatus);
        int replyLength = 0;
        const uint64_t start = platform::MonotonicUs();
        failures += link.Request(status.bytes.data(), 8, status.bytes.data(), static_cast<int>(status.bytes.size()),
                                 &replyLength) != 0;
        latencies.Add(platform::MonotonicUs() - start);
    }
    latencies.Report(state);
    state.counters["failures"] = failures;
}
BENCHMARK(BM_UdpLinkExchange)->Iterations(kExchanges)->UseRealTime();

void BM_ZuInterfaceStatus(benchmark::State& state) {
    const ScratchLogFolder logs(state);
    if (!logs.ok)
        return;
    const std::string host = BenchHost();
    {
        boardsim::BoardSimulator simulator({host, kBoardPort, 0.0});
        if (simulator.Start() != 0) {
            state.SkipWithError("simulator did not start");
            return;
        }
        ZuInterface link;
        if (!link.Connect(host)) {
            state.SkipWithError("link did not open");
            return;
        }
        Latencies latencies;
        int failures = 0;
        for (auto _ : state) {
            const uint64_t start = platform::MonotonicUs();
            failures += link.GetStatus() ? 0 : 1;
            latencies.Add(platform::MonotonicUs() - start);
        }
        latencies.Report(state);
        state.counters["failures"] = failures;
        link.Disconnect();
    }
}
BENCHMARK(BM_ZuInterfaceStatus)->Iterations(kExchanges)->UseRealTime();

constexpr int kSegments = 2000;

// Arg 1: each send run first waits for the counter read the controller makes
// before it (the same records, answered by the simulator); arg 0: none.
void BM_QueueFill(benchmark::State& state) {
    const ScratchLogFolder logs(state);
    if (!logs.ok)
        return;
    const std::string host = BenchHost();
    // Time stands still on the board: it only stores what it is sent.
    boardsim::BoardSimulator simulator({host, kBoardPort, 0.0});
    ZuInterface link;
    if (simulator.Start() != 0 || !link.Connect(host)) {
        state.SkipWithError("no link to the simulator");
        return;
    }
    int failedChecks = 0;
    if (state.range(0) != 0) {
        link.SetSendCheck([&link, &failedChecks] {
            ParameterBuffer counters;
            const uint32_t zero = 0;
            for (uint32_t id : {boardsim::board_id::HomingDoneCount, boardsim::board_id::HomeMultipleDoneCount,
                                boardsim::board_id::TotalDistance, boardsim::board_id::RirovoStartCount}) {
                if (!counters.Add(id, &zero, sizeof zero))
                    return false;
            }
            const bool answered = link.GetParameters(static_cast<uint32_t>(counters.Count()), counters.Area());
            failedChecks += answered ? 0 : 1;
            return answered;
        });
    }
    int64_t sent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kSegments; ++i)
            (void)link.MoveTo(i, Position(static_cast<float>(i % 100), 0, 0, 0, 0, 0), 1000.0f, true, true);
        state.ResumeTiming();
        while (!link.IsQueueEmpty() && failedChecks == 0)
            link.SendData();
        state.PauseTiming();
        sent += kSegments;
        (void)link.Stop();  // the board's queue emptied for the next round
        state.ResumeTiming();
    }
    state.counters["commands/s"] = benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
    state.counters["failed_checks"] = failedChecks;
    link.Disconnect();
}
BENCHMARK(BM_QueueFill)->Arg(0)->Arg(1)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// The floor: one datagram out and one back between two plain sockets, the
// echoing side on its own thread as the simulator is.
void BM_BareUdpEcho(benchmark::State& state) {
    const std::string host = BenchHost();
    platform::UdpSocket server;
    if (server.Bind(host, kBoardPort) != 0) {
        state.SkipWithError("no socket");
        return;
    }
    std::atomic<bool> running{true};
    std::thread echo([&] {
        uint8_t buffer[PacketHeader::kMaxPacket];
        while (running.load()) {
            size_t size = 0;
            platform::UdpAddress from;
            if (server.Receive(buffer, sizeof buffer, &size, 1, &from) == 0) {
                (void)server.SendTo(buffer, size, from);
            }
        }
    });
    platform::UdpSocket client;
    (void)client.Connect(host, kBoardPort);
    Latencies latencies;
    uint8_t packet[24] = {};
    for (auto _ : state) {
        const uint64_t start = platform::MonotonicUs();
        (void)client.Send(packet, sizeof packet);
        size_t size = 0;
        (void)client.Receive(packet, sizeof packet, &size, 200);
        latencies.Add(platform::MonotonicUs() - start);
    }
    latencies.Report(state);
    running.store(false);
    echo.join();
}
BENCHMARK(BM_BareUdpEcho)->Iterations(kExchanges)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
