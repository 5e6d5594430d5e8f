#pragma once
// The transport of the controller link: one request datagram out, one answer
// back, one exchange at a time, a fixed number of attempts per request. It
// carries an opaque payload (a command message) and hands back the answer's
// payload; an optional packet trace writes every packet and error as a line.
//
// Only answers from the board's own address and port are read (the socket is
// connected to it). An answer to an earlier request (another sequence number)
// is dropped within the attempt; a datagram that is short, oversized, whose
// length field disagrees with its size, whose CRC is wrong, or whose payload
// exceeds the caller's reply buffer fails the attempt. Nothing is read or
// written past a buffer.
//
// Thread rule: Request, Open and Close are not safe for concurrent use; the
// command layer calls them under its request lock. The socket and the trace
// file are closed by Close / CloseTrace or the destructor.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/PrivateFile.h"
#include "platform/UdpSocket.h"
#include "protocol/PacketHeader.h"

// The board's fixed UDP port.
inline constexpr uint16_t kBoardPort = 8888;

// Attempts, time-outs and pauses of one request. The defaults are the link's
// real values; tests shorten them where that does not change what is tested.
struct LinkTimings {
    int retryCount = 5;            // attempts per request
    int receiveTimeoutMs = 200;    // wait for an answer, per attempt
    int sendErrorPauseMs = 200;    // pause after a failed send
    int attemptPauseStepMs = 25;   // pause after attempt i is i times this
    // Sleeps for the given milliseconds (tests record the pauses instead).
    std::function<void(int ms)> pause;
};

class UdpLink {
public:
    // Results of Request besides 0 (ACK) and the positive errno values.
    static constexpr int kNack = -1;
    static constexpr int kInvalidAnswer = -2;
    // An attempt whose wait for the answer was cut short (see Attempt).
    static constexpr int kInterrupted = -3;

    explicit UdpLink(LinkTimings timings = {});
    ~UdpLink();
    UdpLink(const UdpLink&) = delete;
    UdpLink& operator=(const UdpLink&) = delete;

    // Resolves host (a name or dotted IPv4 address) and connects the socket
    // to host:port: 0, or an errno value and the link stays closed. The
    // sequence runs on across Close and Open.
    int Open(const std::string& host, uint16_t port);
    // Closes the socket; nothing when closed.
    void Close();
    bool IsOpen() const { return socket.IsOpen(); }
    // The board's address and port while open.
    platform::UdpAddress Board() const { return socket.PeerAddress(); }

    // Sends length payload bytes (0 to 512) as one DATA packet and waits for
    // its answer. An answer with this request's sequence and a good CRC has
    // its payload copied to reply (at most replyCapacity bytes) and its size
    // stored in *replyLength, whatever its type. 0 for an ACK, kNack for a
    // NACK, otherwise the last attempt's result: kInvalidAnswer (an answer
    // came but none was valid) or an errno value (ETIMEDOUT when nothing
    // came). A length outside 0..512 gives EMSGSIZE without sending. Once the
    // program has begun to crash nothing is sent (ECANCELED): the crash's
    // stop is the last the board hears of it.
    //
    // resendOf, when not 0, is the sequence of an earlier request of the same
    // payload that got no valid answer: the request goes out again under that
    // number, so a board that took it and lost its answer answers from its
    // cache instead of carrying it out twice.
    int Request(const void* payload, int length, void* reply, int replyCapacity, int* replyLength,
                uint32_t resendOf = 0);
    // One attempt of Request's, without the pause after it (the caller makes
    // it, without its lock), so that the caller checks before the next
    // attempt, made under resendOf, that it still may. The answer is awaited
    // at most timeoutMs, and no longer once *interrupt (when given) is set,
    // which gives kInterrupted, an attempt left unanswered. *sent, when
    // given, tells whether the datagram went out.
    int Attempt(const void* payload, int length, void* reply, int replyCapacity, int* replyLength, uint32_t resendOf,
                int attempt, int timeoutMs, const std::atomic<bool>* interrupt = nullptr, bool* sent = nullptr);
    // Waits ms by the timings' pause (sleeps, unless a test gave its own).
    // Any thread.
    void Pause(int ms);

    // Packet trace: OpenTrace empties or creates the file (never following a
    // link) and writes "Open"; false when it cannot be opened.
    bool OpenTrace(const std::string& path);
    void CloseTrace();

    // The sequence of the last request (the first request carries 1).
    uint32_t Sequence() const { return sequence; }
    int PacketsSent() const { return packetsSent; }
    int Errors() const { return errors; }

private:
    // The DATA packet of a request into packet (kMaxPacket bytes): a new
    // sequence, or resendOf. False (EMSGSIZE) for a length outside 0..512.
    bool Build(uint8_t* packet, const void* payload, int length, uint32_t resendOf, uint32_t* requestSequence);
    // One attempt: send, then receive. *sent tells whether it went out.
    int SendAndReceive(uint8_t* packet, int length, uint32_t requestSequence, void* reply, int replyCapacity,
                       int* replyLength, int attempt, int timeoutMs, const std::atomic<bool>* interrupt, bool* sent);
    // One attempt's send half: fresh tick and CRC, then the datagram. 0 or errno.
    int Send(uint8_t* packet, int length);
    // One attempt's receive half: reads datagrams until one answers this
    // request, the attempt's time runs out or *interrupt is set. Result as
    // Request's.
    int Receive(uint32_t requestSequence, void* reply, int replyCapacity, int* replyLength, int attempt,
                int timeoutMs, const std::atomic<bool>* interrupt);

    void TracePacket(char direction, const uint8_t* packet, size_t size);
    void TraceError(const char* text, int code, int attempt);
    void TraceText(const char* text);

    LinkTimings timings;
    platform::UdpSocket socket;
    uint32_t sequence = 0;        // of the last new request
    int packetsSent = 0;
    int errors = 0;               // failed sends and receives
    platform::PrivateFileStream trace;
};
