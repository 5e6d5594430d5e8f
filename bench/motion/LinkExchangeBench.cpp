// Request/reply exchanges on loopback against the board simulator, 10,000
// each: the transport alone (UdpLink), the command layer's status request
// (request lock, link log, status rule), and a bare UDP echo between two
// sockets as the floor that the kernel sets.
// Target: p99 under 1 ms, so the 10 ms status poll stays the bound, not the
// link. Counters: exchanges per second and the latency percentiles p50, p99
// and max in microseconds.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "boardsim/BoardSimulator.h"
#include "motion/CommandMessage.h"
#include "motion/LinkLog.h"
#include "motion/UdpLink.h"
#include "motion/ZuInterface.h"
#include "platform/Clock.h"
#include "platform/TempFolder.h"
#include "platform/UdpSocket.h"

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
    // The link log goes to a scratch folder of its own.
    std::string folder = std::filesystem::temp_directory_path().string() + "/zu-bench-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    setenv(platform::kTempFolderVariable, (folder + "/ZuRirovo").c_str(), 1);
    (void)platform::PrepareTempFolders();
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
    LinkLog::Instance().Close();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ZuInterfaceStatus)->Iterations(kExchanges)->UseRealTime();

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
