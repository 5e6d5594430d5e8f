/*
 * Commands are copied in with a ticket, read by copy while they stay queued, and removed only by
 * that ticket; the atomic count follows each change under the lock.
 */
#include "motion/SendQueue.h"

#include <algorithm>
#include <cstring>

void SendQueue::Push(const CommandMessage& message, int payloadLength) {
    QueuedCommand entry;
    // A length of -5 becomes 0 and 300 becomes 268, so the copy stays within the payload.
    const int length = std::clamp(payloadLength, 0, static_cast<int>(CommandMessage::kMaxPayload));
    std::memcpy(entry.message.data(), message.bytes.data(), CommandMessage::kHeaderSize + static_cast<size_t>(length));
    entry.payloadLength = length;
    std::lock_guard<std::mutex> guard(lock);
    entry.ticket = nextTicket++;
    entries.push_back(entry);
    count.store(entries.size());
}

std::optional<QueuedCommand> SendQueue::Front() const {
    std::lock_guard<std::mutex> guard(lock);
    if (entries.empty()) {
        return std::nullopt;
    }
    return entries.front();
}

bool SendQueue::IsFront(uint64_t ticket) const {
    std::lock_guard<std::mutex> guard(lock);
    return !entries.empty() && entries.front().ticket == ticket;
}

bool SendQueue::PopFront(uint64_t ticket) {
    std::lock_guard<std::mutex> guard(lock);
    // If a purge and a push replace ticket 7 with 8 meanwhile, PopFront(7) leaves 8 queued.
    if (entries.empty() || entries.front().ticket != ticket) {
        return false;
    }
    entries.pop_front();
    count.store(entries.size());
    return true;
}

size_t SendQueue::Purge() {
    std::lock_guard<std::mutex> guard(lock);
    const size_t removed = entries.size();
    // nextTicket is not reset, so an older ticket cannot match a later entry.
    entries.clear();
    count.store(0);
    purges.fetch_add(1);
    movementStarted.store(false);
    return removed;
}
