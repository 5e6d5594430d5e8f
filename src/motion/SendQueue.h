#pragma once
// The first-in first-out queue of commands that must reach the board in order
// with a program's motion, drained by the command layer's send thread.
//
// Each entry gets a ticket, a number no other entry of the queue's life
// shares, so the send thread removes exactly the entry it sent: after a purge
// and new entries, the front is another ticket and stays.
//
// Thread rule: any thread; every member function takes the queue lock, held
// only while entries are copied in or out, never during an exchange. Size and
// Empty read an atomic count without the lock.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "protocol/CommandMessage.h"

struct QueuedCommand {
    std::array<uint8_t, CommandMessage::kSize> message{};  // header and payload
    int32_t payloadLength = 0;                              // bytes behind the 8-byte header
    uint64_t ticket = 0;                                    // identifies the entry in its queue
};

class SendQueue {
public:
    // Appends a copy of the message's header and of its first payloadLength
    // payload bytes (at most 268).
    void Push(const CommandMessage& message, int payloadLength);
    // A copy of the front entry; the entry stays queued.
    std::optional<QueuedCommand> Front() const;
    // Removes the front entry when it is the one with this ticket; false when
    // the front is another entry or the queue is empty.
    bool PopFront(uint64_t ticket);
    // True while the entry with this ticket is the front entry (not yet sent
    // and not purged).
    bool IsFront(uint64_t ticket) const;
    // Removes every entry unsent and clears the movement-started flag, both
    // under the lock. Returns the number removed.
    size_t Purge();

    // How many purges since construction: what was queued before the last one
    // will never be sent.
    uint64_t Purges() const { return purges.load(); }

    size_t Size() const { return count.load(); }
    bool Empty() const { return Size() == 0; }

    // Set by a send run when it begins to send a movement; cleared by the run
    // that finds the queue empty and the board idle, and by Purge.
    std::atomic<bool> movementStarted{false};

private:
    // Guards entries and nextTicket.
    mutable std::mutex lock;
    std::deque<QueuedCommand> entries;
    uint64_t nextTicket = 1;
    std::atomic<size_t> count{0};
    std::atomic<uint64_t> purges{0};
};
