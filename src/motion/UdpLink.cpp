/*
 * Carries one request to the board as a sealed UDP packet and waits for the answer bearing the
 * same sequence number. Request and Attempt both go through Build, then SendAndReceive, which
 * calls Send and Receive; Request repeats a failed try with growing pauses, while Attempt makes a
 * single try and leaves repetition to its caller. Results are 0 for an acknowledged request, an
 * errno value for a local or socket failure, or one of the link's own codes such as kNack. An open
 * trace gets a line for each packet sent or received and for the failures met on the way.
 */
#include "motion/UdpLink.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/CrashHandler.h"
#include "platform/Clock.h"
#include "protocol/WireBytes.h"

namespace {

// The cast keeps the low 32 bits, so the stamp wraps to 0 after about 49.7 days; here it only
// fills the packet's tick field and plays no part in timeouts.
uint32_t TickMs() { return static_cast<uint32_t>(platform::MonotonicMs()); }

// How often an attempt that may be cut short looks whether it is.
constexpr int kInterruptLookMs = 5;

void SleepMs(int ms) {
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

}  // namespace

UdpLink::UdpLink(LinkTimings linkTimings) : timings(std::move(linkTimings)) {
    // An empty pause function is replaced by a real sleep, so Pause can call it without a check. A
    // supplied one is also called with 0, which SleepMs skips.
    if (!timings.pause) {
        timings.pause = SleepMs;
    }
}

UdpLink::~UdpLink() {
    Close();
    CloseTrace();
}

int UdpLink::Open(const std::string& host, uint16_t port) { return socket.Connect(host, port); }

void UdpLink::Close() { socket.Close(); }

void UdpLink::Pause(int ms) { timings.pause(ms); }

// Prepares everything but the tick and the seal, which Send adds per transmission. With resendOf 0
// the request takes the next number; otherwise it goes out under the number given and the counter
// stays put. The length check comes first, so a refused payload uses up no number.
bool UdpLink::Build(uint8_t* packet, const void* payload, int length, uint32_t resendOf, uint32_t* requestSequence) {
    if (length < 0 || length > static_cast<int>(PacketHeader::kMaxPayload)) {
        return false;
    }
    if (length > 0) {
        std::memcpy(packet + PacketHeader::kSize, payload, static_cast<size_t>(length));
    }
    if (resendOf == 0) {
        ++sequence;
    }
    *requestSequence = resendOf != 0 ? resendOf : sequence;
    PacketHeader header;
    header.sequence = *requestSequence;
    header.type = static_cast<uint16_t>(PacketType::DATA);
    header.length = static_cast<uint16_t>(length);
    header.Store(packet);
    return true;
}

// Makes one try. *sent tells a caller whether the packet left at all, which the result alone does
// not: a socket error can come from either direction.
int UdpLink::SendAndReceive(uint8_t* packet, int length, uint32_t requestSequence, void* reply, int replyCapacity,
                            int* replyLength, int attempt, int timeoutMs, const std::atomic<bool>* interrupt,
                            bool* sent) {
    const int rc = Send(packet, length);
    *sent = rc == 0;
    if (rc != 0) {
        TraceError("SendError", rc, 0);
        ++errors;
        return rc;
    }
    ++packetsSent;
    const int result = Receive(requestSequence, reply, replyCapacity, replyLength, attempt, timeoutMs, interrupt);
    if (result == kNack) {
        TraceError("SendRequest Error", kNack, 0);
    }
    return result;
}

int UdpLink::Request(const void* payload, int length, void* reply, int replyCapacity, int* replyLength,
                     uint32_t resendOf) {
    // The packet lives in this frame: a request allocates nothing.
    uint8_t packet[PacketHeader::kMaxPacket];
    uint32_t requestSequence = 0;
    if (!Build(packet, payload, length, resendOf, &requestSequence)) {
        return EMSGSIZE;
    }
    int result = kInvalidAnswer;
    // Every try reuses the same packet and sequence number, so a late answer to the first try also
    // satisfies the second. With a retryCount of 0 nothing is sent and kInvalidAnswer comes back.
    for (int attempt = 0; attempt < timings.retryCount; ++attempt) {
        bool sent = false;
        result = SendAndReceive(packet, length, requestSequence, reply, replyCapacity, replyLength, attempt,
                                timings.receiveTimeoutMs, nullptr, &sent);
        // A NACK ends the loop as an ACK does: the board has answered, so the request is not
        // repeated.
        if (result == 0 || result == kNack) {
            return result;
        }
        if (!sent) {
            Pause(timings.sendErrorPauseMs);
        }
        // The wait grows with the attempt: for a step of 10 ms it is 0, 10, then 20 ms. It also
        // follows the last failed attempt, and comes on top of the send error pause.
        Pause(timings.attemptPauseStepMs * attempt);
    }
    TraceError("SendRequest Error", result, 0);
    return result;
}

// To repeat a request, the caller passes its earlier sequence number as resendOf. The attempt
// argument only labels trace lines, and a null sent is allowed.
int UdpLink::Attempt(const void* payload, int length, void* reply, int replyCapacity, int* replyLength,
                     uint32_t resendOf, int attempt, int timeoutMs, const std::atomic<bool>* interrupt, bool* sent) {
    bool unasked = false;
    // Cleared before Build so that an oversized payload is also reported as not sent.
    bool* wentOut = sent != nullptr ? sent : &unasked;
    *wentOut = false;
    uint8_t packet[PacketHeader::kMaxPacket];
    uint32_t requestSequence = 0;
    if (!Build(packet, payload, length, resendOf, &requestSequence)) {
        return EMSGSIZE;
    }
    const int result = SendAndReceive(packet, length, requestSequence, reply, replyCapacity, replyLength, attempt,
                                      timeoutMs, interrupt, wentOut);
    if (result != 0 && result != kNack) {
        TraceError("SendRequest Error", result, 0);
    }
    return result;
}

int UdpLink::Send(uint8_t* packet, int length) {
    // Once the program is crashing, the board gets its stop and nothing else.
    const BoardSendPass pass;
    if (!pass.Allowed()) {
        return ECANCELED;
    }
    // The tick is written before sealing because the seal must cover the final bytes; each repeat
    // therefore gets a fresh tick and a new seal.
    wire::StoreU32(packet + 4, TickMs());
    const size_t size = PacketHeader::kSize + static_cast<size_t>(length);
    SealPacket(packet, size);
    const int rc = socket.Send(packet, size);
    if (rc == 0) {
        TracePacket('S', packet, size);
    }
    return rc;
}

// Reads datagrams until one matches requestSequence, the time runs out or a read fails. A damaged
// datagram ends the attempt at once, whereas an intact one with another number is skipped without
// extending the deadline. *replyLength is written only once a matching answer fits the caller's
// buffer.
int UdpLink::Receive(uint32_t requestSequence, void* reply, int replyCapacity, int* replyLength, int attempt,
                     int timeoutMs, const std::atomic<bool>* interrupt) {
    uint8_t answer[PacketHeader::kMaxPacket];
    const uint64_t deadline = platform::MonotonicMs() + static_cast<uint64_t>(std::max(timeoutMs, 0));
    for (;;) {
        if (interrupt != nullptr && interrupt->load()) {
            TraceError("RecvError interrupted", kInterrupted, attempt);
            return kInterrupted;
        }
        const uint64_t now = platform::MonotonicMs();
        // Past the deadline the remaining time is 0 rather than negative, and the socket is still
        // read once more with no wait.
        const int remaining = now >= deadline ? 0 : static_cast<int>(deadline - now);
        // Waited in short slices when it may be cut short.
        const int wait = interrupt != nullptr ? std::min(remaining, kInterruptLookMs) : remaining;
        size_t size = 0;
        const int rc = socket.Receive(answer, sizeof answer, &size, wait);
        // Only a slice ended, not the attempt. With an interrupt flag and a 12 ms timeout the
        // waits are about 5, 5 and 2 ms; the last equals the remaining time, so its timeout falls
        // through as the real one.
        if (rc == ETIMEDOUT && wait < remaining) {
            continue;
        }
        if (rc == EMSGSIZE) {
            // An oversized datagram: traced as received, then refused.
            TraceError("RecvError size", kInvalidAnswer, attempt);
            return kInvalidAnswer;
        }
        // A plain timeout lands here too and counts as an error; interrupted waits and malformed
        // answers do not.
        if (rc != 0) {
            TraceError("RecvError", rc, attempt);
            ++errors;
            return rc;
        }
        TracePacket('R', answer, size);
        switch (CheckPacket(answer, size)) {
            case PacketCheck::Ok:
                break;
            case PacketCheck::BadCrc:
                TraceError("RecvError CRC", kInvalidAnswer, attempt);
                return kInvalidAnswer;
            case PacketCheck::Short:
            case PacketCheck::BadLength:
                TraceError("RecvError length", kInvalidAnswer, attempt);
                return kInvalidAnswer;
        }
        const PacketHeader h = PacketHeader::Load(answer);
        if (h.sequence != requestSequence) {
            // A late or duplicated answer to an earlier request, not this
            // attempt's: read on within the attempt's time.
            TraceError("RecvError sequence", kInvalidAnswer, attempt);
            continue;
        }
        // An answer too big for the caller is refused whole, never cut short, and leaves reply
        // untouched.
        if (h.length > replyCapacity) {
            TraceError("RecvError reply size", kInvalidAnswer, attempt);
            return kInvalidAnswer;
        }
        if (h.length > 0) {
            std::memcpy(reply, answer + PacketHeader::kSize, h.length);
        }
        *replyLength = h.length;
        // The payload was copied before the type is looked at, so a caller that gets kNack, or
        // kInvalidAnswer for some other type, can still find the answer's bytes in reply.
        if (h.type == static_cast<uint16_t>(PacketType::ACK)) {
            return 0;
        }
        if (h.type == static_cast<uint16_t>(PacketType::NACK)) {
            return kNack;
        }
        return kInvalidAnswer;
    }
}

bool UdpLink::OpenTrace(const std::string& path) {
    // Closing first lets a trace be switched to another path; if the new file fails to open, the
    // earlier trace stays closed.
    CloseTrace();
    if (!trace.Open(path, true)) {
        return false;
    }
    TraceText("Open");
    return true;
}

void UdpLink::CloseTrace() { trace.Close(); }

void UdpLink::TracePacket(char direction, const uint8_t* packet, size_t size) {
    if (!trace.IsOpen()) {
        return;
    }
    // Received datagrams are traced before CheckPacket sees them, so one may be too short to hold
    // the header that is loaded below.
    if (size < PacketHeader::kSize) {
        char line[64];
        std::snprintf(line, sizeof line, "%c short datagram of %zu bytes", direction, size);
        TraceText(line);
        return;
    }
    const PacketHeader h = PacketHeader::Load(packet);
    char text[64];
    std::snprintf(text, sizeof text, "%c %10u %4s %8u %3d   ", direction, h.tick,
                  std::string(PacketTypeName(h.type)).c_str(), h.sequence, static_cast<int>(h.length));
    trace << text;
    // The bytes that arrived, never more than the length field claims.
    const size_t shown = std::min<size_t>(h.length, size - PacketHeader::kSize);
    for (size_t i = 0; i < shown; ++i) {
        std::snprintf(text, sizeof text, " %02x", packet[PacketHeader::kSize + i]);
        trace << text;
    }
    trace << '\n';
    // Flushed per packet, so the lines already written do not wait in the stream's buffer if the
    // program dies.
    trace.flush();
}

void UdpLink::TraceError(const char* text, int code, int attempt) {
    if (!trace.IsOpen()) {
        return;
    }
    char line[128];
    std::snprintf(line, sizeof line, "%s %d, retry %d", text, code, attempt);
    TraceText(line);
}

void UdpLink::TraceText(const char* text) {
    if (!trace.IsOpen()) {
        return;
    }
    trace << text << '\n';
    trace.flush();
}
