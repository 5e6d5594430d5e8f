// Arbitrary datagrams as the board and the link receive them: the packet
// check, the simulated board's command handling with some simulated time
// after it, and the reading of parameter records from a reply. Nothing may
// read or write past a buffer, whatever the bytes say.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "boardsim/BoardMachine.h"
#include "motion/ParameterBuffer.h"
#include "protocol/CommandMessage.h"
#include "protocol/PacketHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size <= PacketHeader::kMaxPacket) {
        (void)CheckPacket(data, size);
    }
    // The bytes as a stream of command messages: a length byte, then that
    // many message bytes (at most a whole message).
    boardsim::BoardMachine machine;
    size_t at = 0;
    while (at < size) {
        const size_t length = std::min<size_t>(data[at], CommandMessage::kSize);
        ++at;
        const size_t taken = std::min(length, size - at);
        // Exactly the message's bytes, so a read past them is caught.
        const std::vector<uint8_t> message(data + at, data + at + taken);
        uint8_t reply[CommandMessage::kSize];
        (void)machine.Execute(message.data(), message.size(), reply);
        machine.Advance(20000);
        at += taken;
    }
    (void)machine.Snapshot();

    // The same bytes as a reply's record area.
    ParameterBuffer records;
    const size_t headers = std::min(size, records.Capacity()) / parameter_record::kHeaderSize;
    for (size_t i = 0; i < headers; ++i) {
        (void)records.Add(0, nullptr, 0);  // sets the count to what is read below
    }
    if (records.Count() > 0) {
        std::memcpy(records.Area(), data, records.Count());
    }
    records.Rewind();
    uint8_t value[256];
    uint32_t id = 0;
    size_t valueLength = sizeof value;
    while (records.Next(&id, value, &valueLength)) {
        valueLength = sizeof value;
    }
    return 0;
}
