#pragma once
// A stand-in board for the transport tests: it answers each request datagram
// with whatever the test's script returns, including what no real board sends
// (stale answers, bad lengths, broken CRCs), and can send from a stranger's
// port. Runs its own thread; joined by the destructor.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "motion/UdpLink.h"
#include "platform/UdpSocket.h"
#include "protocol/PacketHeader.h"
#include "protocol/WireBytes.h"

class ScriptedBoard {
public:
    using Datagram = std::vector<uint8_t>;
    // Returns the datagrams to send back for the index-th request received.
    using Script = std::function<std::vector<Datagram>(const PacketHeader& request, int index)>;

    ScriptedBoard(const std::string& host, Script boardScript) : script(std::move(boardScript)) {
        bound = socket.Bind(host, kBoardPort) == 0;
        if (bound) {
            thread = std::jthread([this] { Run(); });
        }
    }
    ~ScriptedBoard() {
        running.store(false);
        if (thread.joinable()) {
            thread.join();
        }
    }

    bool IsBound() const { return bound; }
    std::vector<Datagram> Requests() {
        std::lock_guard<std::mutex> guard(lock);
        return requests;
    }
    platform::UdpAddress LastSender() {
        std::lock_guard<std::mutex> guard(lock);
        return sender;
    }

    // A sealed packet.
    static Datagram Answer(uint32_t sequence, PacketType type, const std::vector<uint8_t>& payload) {
        Datagram p(PacketHeader::kSize + payload.size());
        PacketHeader h;
        h.sequence = sequence;
        h.type = static_cast<uint16_t>(type);
        h.length = static_cast<uint16_t>(payload.size());
        h.Store(p.data());
        std::copy(payload.begin(), payload.end(), p.begin() + PacketHeader::kSize);
        SealPacket(p.data(), p.size());
        return p;
    }

private:
    void Run() {
        uint8_t buffer[2048];
        while (running.load()) {
            size_t size = 0;
            platform::UdpAddress from;
            if (socket.Receive(buffer, sizeof buffer, &size, 5, &from) != 0 || size < PacketHeader::kSize) {
                continue;
            }
            int index;
            {
                std::lock_guard<std::mutex> guard(lock);
                requests.emplace_back(buffer, buffer + size);
                sender = from;
                index = static_cast<int>(requests.size()) - 1;
            }
            for (const Datagram& d : script(PacketHeader::Load(buffer), index)) {
                (void)socket.SendTo(d.data(), d.size(), from);
            }
        }
    }

    Script script;
    platform::UdpSocket socket;
    bool bound = false;
    std::atomic<bool> running{true};
    std::mutex lock;  // guards requests and sender
    std::vector<Datagram> requests;
    platform::UdpAddress sender;
    std::jthread thread;
};
