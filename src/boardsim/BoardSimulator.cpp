/*
 * A worker thread turns received datagrams into machine commands and queues the replies for
 * sending. Each pass of Run waits briefly for a datagram, moves simulated time on by the scaled
 * real time that passed, handles the datagram and then sends what is due. Handle applies the
 * faults set by tests, answers resends from the cache and passes other requests to the machine;
 * Deliver puts replies into the outgoing list that SendDue empties. The test controls change the
 * same state under the same lock, so they take effect between passes.
 */
#include "boardsim/BoardSimulator.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/Clock.h"
#include "protocol/WireBytes.h"

namespace boardsim {
namespace {

// How long the thread waits for a datagram before it moves time on.
constexpr int kPollMs = 1;
// Replies kept for answering resends; far more than the link can have in flight.
constexpr size_t kCachedReplies = 1024;

}  // namespace

// The scale is read from the member, which is declared before timeScale and so already holds the
// moved value.
BoardSimulator::BoardSimulator(Options simulatorOptions)
    : options(std::move(simulatorOptions)), timeScale(options.timeScale) {}

// Stop has to run here: Run watches only the running flag, so the stop request of the jthread's
// own destructor would not end it and the join would hang.
BoardSimulator::~BoardSimulator() { Stop(); }

int BoardSimulator::Start() {
    if (running.load()) {
        return 0;
    }
    if (const int rc = socket.Bind(options.host, options.port); rc != 0) {
        return rc;
    }
    // Set before the thread exists, so its first pass counts time from here; running must be true
    // by then too, or the loop would end at once.
    lastRealUs = platform::MonotonicUs();
    running.store(true);
    thread = std::jthread([this] { Run(); });
    return 0;
}

void BoardSimulator::Stop() {
    running.store(false);
    if (thread.joinable()) {
        thread.join();
    }
    // Closed only after the join, since Run uses the socket without taking the lock.
    socket.Close();
}

void BoardSimulator::SetNetworkFaults(const NetworkFaults& networkFaults) {
    std::lock_guard<std::mutex> guard(lock);
    faults = networkFaults;
    // Setting faults again, even the same ones, restarts the random sequence.
    random.seed(faults.seed);
}

void BoardSimulator::SetLinkLost(bool lost) {
    std::lock_guard<std::mutex> guard(lock);
    linkLost = lost;
}

void BoardSimulator::LoseAnswersTo(CommandCode code, int count) {
    std::lock_guard<std::mutex> guard(lock);
    silencedCode = code;
    silencedLeft = count;
}

void BoardSimulator::LoseRequestsOf(CommandCode code, int count) {
    std::lock_guard<std::mutex> guard(lock);
    droppedCode = code;
    droppedLeft = count;
}

void BoardSimulator::PowerCycle() {
    std::lock_guard<std::mutex> guard(lock);
    machine.PowerCycle();
    cache.clear();
    // Replies still held back are dropped too, unlike the restart in Handle, which lets them go
    // out.
    outgoing.clear();
}

size_t BoardSimulator::PowerCycleAfter(CommandCode code, int count) {
    std::lock_guard<std::mutex> guard(lock);
    restartCode = code;
    restartLeft = count;
    // Read under the lock that armed the restart, so no command can slip in between.
    return machine.Records().size();
}

void BoardSimulator::LoseLinkAfter(CommandCode code, int count) {
    std::lock_guard<std::mutex> guard(lock);
    loseLinkCode = code;
    loseLinkLeft = count;
}

void BoardSimulator::SetTimeScale(double scale) {
    std::lock_guard<std::mutex> guard(lock);
    timeScale = scale;
    pendingSimUs = 0.0;
}

void BoardSimulator::Advance(int64_t ms) {
    std::lock_guard<std::mutex> guard(lock);
    machine.Advance(ms * 1000);
}

BoardSnapshot BoardSimulator::Snapshot() {
    std::lock_guard<std::mutex> guard(lock);
    return machine.Snapshot();
}

std::vector<BoardRecord> BoardSimulator::Records() {
    std::lock_guard<std::mutex> guard(lock);
    return machine.Records();
}

std::vector<PacketEvent> BoardSimulator::Packets() {
    std::lock_guard<std::mutex> guard(lock);
    return packets;
}

// The predicate is tested before the deadline, so a timeout of 0 still checks once. It runs with
// the lock held and must not call the simulator's locking functions, or it would deadlock.
bool BoardSimulator::WaitFor(const std::function<bool(const BoardMachine&)>& pred, int timeoutMs) {
    const uint64_t deadline = platform::MonotonicMs() + static_cast<uint64_t>(timeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (pred(machine)) {
                return true;
            }
        }
        if (platform::MonotonicMs() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool BoardSimulator::Chance(double p) {
    // A fault with probability 0 draws no number, so it leaves the random sequence of the others
    // unchanged.
    return p > 0.0 && std::uniform_real_distribution<double>(0.0, 1.0)(random) < p;
}

void BoardSimulator::Run() {
    uint8_t datagram[2048];
    while (running.load()) {
        size_t size = 0;
        platform::UdpAddress from;
        // Received outside the lock, so other threads can get in during the wait.
        const int rc = socket.Receive(datagram, sizeof datagram, &size, kPollMs, &from);
        std::lock_guard<std::mutex> guard(lock);
        const uint64_t nowUs = platform::MonotonicUs();
        if (timeScale > 0.0) {
            pendingSimUs += static_cast<double>(nowUs - lastRealUs) * timeScale;
            // The machine takes whole microseconds and the fraction carries over: 1001 us at scale
            // 0.25 gives 250.25, of which 250 are passed on and 0.25 stays.
            const auto whole = static_cast<int64_t>(pendingSimUs);
            machine.Advance(whole);
            pendingSimUs -= static_cast<double>(whole);
        }
        // Updated at scale 0 as well, so time spent paused does not arrive in one jump when the
        // scale is raised.
        lastRealUs = nowUs;
        if (rc == 0) {
            Handle(datagram, size, from);
        }
        SendDue();
    }
}

void BoardSimulator::Handle(const uint8_t* received, size_t size, const platform::UdpAddress& from) {
    // The size limit also protects the copy below, whose buffer is smaller than what Run may
    // receive.
    if (linkLost || size > PacketHeader::kMaxPacket) {
        return;
    }
    uint8_t datagram[PacketHeader::kMaxPacket];
    std::memcpy(datagram, received, size);
    PacketEvent event;
    event.receivedUs = platform::MonotonicUs();
    event.answerLost = true;
    const bool carriesCommand = size >= PacketHeader::kSize + CommandMessage::kHeaderSize;
    if (carriesCommand) {
        // Read before any corruption, so a dropped request is still recorded with its real
        // sequence and code.
        event.sequence = wire::LoadU32(datagram);
        event.code = static_cast<CommandCode>(wire::LoadU16(datagram + PacketHeader::kSize));
    }
    const bool droppedRequest = droppedLeft > 0 && carriesCommand && event.code == droppedCode;
    if (droppedRequest)
        --droppedLeft;
    if (droppedRequest || Chance(faults.loss)) {
        event.answer = PacketEvent::Answer::Dropped;
        packets.push_back(event);
        return;
    }
    if (Chance(faults.corruption) && size > 0) {
        datagram[std::uniform_int_distribution<size_t>(0, size - 1)(random)] ^= 0x5A;
    }
    if (CheckPacket(datagram, size) != PacketCheck::Ok) {
        return;  // the board ignores what it cannot trust
    }
    const PacketHeader h = PacketHeader::Load(datagram);
    if (h.type != static_cast<uint16_t>(PacketType::DATA) || h.length < CommandMessage::kHeaderSize) {
        return;
    }
    const uint8_t* request = datagram + PacketHeader::kSize;
    const auto silenced = [&] {
        return std::find(silencedSequences.begin(), silencedSequences.end(), std::pair(from, h.sequence)) !=
               silencedSequences.end();
    };
    // A match returns before the machine and the counters below, so resends never count towards an
    // armed restart or link loss.
    for (const CachedReply& c : cache) {
        if (c.from == from && c.sequence == h.sequence && c.request.size() == h.length &&
            std::equal(c.request.begin(), c.request.end(), request)) {
            event.answer = PacketEvent::Answer::FromCache;
            event.answerLost = silenced() || !Deliver(c.packet, from);
            packets.push_back(event);
            return;
        }
    }
    uint8_t reply[CommandMessage::kSize];
    const size_t recordsBefore = machine.Records().size();
    const std::optional<size_t> replyLength = machine.Execute(request, h.length, reply);
    // A reply alone does not show that the command was taken; a new record does.
    const bool taken = machine.Records().size() > recordsBefore;
    PacketHeader answer;
    answer.sequence = h.sequence;
    answer.tick = static_cast<uint32_t>(platform::MonotonicMs());
    answer.type = static_cast<uint16_t>(replyLength ? PacketType::ACK : PacketType::NACK);
    answer.length = static_cast<uint16_t>(replyLength.value_or(0));
    std::vector<uint8_t> packet(PacketHeader::kSize + answer.length);
    answer.Store(packet.data());
    if (replyLength) {
        std::memcpy(packet.data() + PacketHeader::kSize, reply, *replyLength);
    }
    SealPacket(packet.data(), packet.size());
    if (replyLength) {
        // Cached only when executed: a NACKed request was not taken.
        cache.push_back({from, h.sequence, std::vector<uint8_t>(request, request + h.length), packet});
        if (cache.size() > kCachedReplies) {
            cache.pop_front();
        }
    }
    event.answer = replyLength ? PacketEvent::Answer::Executed : PacketEvent::Answer::Nack;
    // Remembered before the answer is delivered, so this first answer is withheld along with those
    // to later resends.
    if (replyLength && silencedLeft > 0 && event.code == silencedCode) {
        --silencedLeft;
        silencedSequences.emplace_back(from, h.sequence);
    }
    event.answerLost = silenced() || !Deliver(std::move(packet), from);
    packets.push_back(event);
    // The counter comes last in the condition, so only matching commands lower it: with a count of
    // 2 the first leaves 1 and the second reaches 0 and restarts the machine.
    if (taken && restartLeft > 0 && event.code == restartCode && --restartLeft == 0) {
        // The answer is already on its way; the replies kept for resends go.
        machine.PowerCycle();
        cache.clear();
    }
    if (taken && loseLinkLeft > 0 && event.code == loseLinkCode && --loseLinkLeft == 0)
        linkLost = true;
}

// The packet is passed by value, so corrupting it leaves the cached reply intact for resends.
bool BoardSimulator::Deliver(std::vector<uint8_t> packet, const platform::UdpAddress& to) {
    if (Chance(faults.loss)) {
        return false;
    }
    if (Chance(faults.corruption) && !packet.empty()) {
        packet[std::uniform_int_distribution<size_t>(0, packet.size() - 1)(random)] ^= 0x5A;
    }
    const uint64_t nowUs = platform::MonotonicUs();
    const uint64_t due = Chance(faults.delay) ? nowUs + static_cast<uint64_t>(faults.delayMs) * 1000u : nowUs;
    if (Chance(faults.duplication)) {
        outgoing.push_back({due, packet, to});
    }
    outgoing.push_back({due, std::move(packet), to});
    return true;
}

void BoardSimulator::SendDue() {
    const uint64_t nowUs = platform::MonotonicUs();
    // Due packets keep their queued order, while a delayed one can be overtaken: with due times
    // 100, 900 and 200 at time 300, the first and third go out and 900 stays.
    auto due = std::stable_partition(outgoing.begin(), outgoing.end(),
                                     [nowUs](const Outgoing& o) { return o.dueUs <= nowUs; });
    for (auto it = outgoing.begin(); it != due; ++it) {
        (void)socket.SendTo(it->bytes.data(), it->bytes.size(), it->to);
    }
    outgoing.erase(outgoing.begin(), due);
}

}  // namespace boardsim
