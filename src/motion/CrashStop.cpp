/*
 * Builds the stop as finished bytes and sends nothing itself. Three small builders each make one
 * command with its payload length; CrashStopDatagrams repeats that set, giving each copy its own
 * numbers, a packet header and a seal. The returned object carries the address, the count and the
 * datagrams in round order.
 */
#include "motion/CrashStop.h"

#include <cstring>

#include "platform/Clock.h"
#include "protocol/CommandMessage.h"
#include "protocol/PacketHeader.h"

namespace {

constexpr std::size_t kRounds = 3;
// Commands that belong to no program line carry -1.
constexpr int32_t kNoLine = -1;

// The commands of one round, in the order the board takes them.
struct RoundCommand {
    CommandMessage message;
    int payloadLength = 0;
};

RoundCommand Stop() { return {CommandMessage(CommandCode::Stop), 0}; }

RoundCommand TorchOffNow() {
    CommandMessage m(CommandCode::Spindle);
    m.PutI32(0, kNoLine);
    m.PutF32(4, 1000000.0f);  // no cut length given
    m.PutU8(8, 1);            // at once, not behind the queued moves
    m.PutU8(9, 0);
    return {m, payload_size::kSpindle};
}

RoundCommand OutputsOffNow() {
    CommandMessage m(CommandCode::SetOutputs);
    m.PutI32(0, kNoLine);
    m.PutU32(4, 1);  // at once
    m.PutU32(8, 0);
    return {m, payload_size::kSetOutputs};
}

}  // namespace

CrashDatagrams CrashStopDatagrams(const platform::UdpAddress& board, uint32_t firstPacket, uint32_t firstCommand) {
    const RoundCommand round[] = {Stop(), TorchOffNow(), OutputsOffNow()};
    constexpr std::size_t kPerRound = sizeof round / sizeof round[0];
    // Three rounds of three commands need nine slots; a longer round that would overrun the array
    // fails to compile.
    static_assert(kRounds * kPerRound <= CrashDatagrams::kMaxCount);
    CrashDatagrams stop;
    stop.to = board;
    stop.perRound = kPerRound;
    const auto tick = static_cast<uint32_t>(platform::MonotonicMs());
    for (std::size_t i = 0; i < kRounds * kPerRound; ++i) {
        // A copy, so numbering it leaves the round's template alone. With i = 4, 4 % 3 = 1 picks
        // the torch command of the second round, numbered firstCommand + 4.
        RoundCommand command = round[i % kPerRound];
        command.message.SetSequence(firstCommand + static_cast<uint32_t>(i));
        const std::size_t length = CommandMessage::kHeaderSize + static_cast<std::size_t>(command.payloadLength);
        CrashDatagrams::Datagram& datagram = stop.datagrams[i];
        datagram.size = PacketHeader::kSize + length;
        static_assert(PacketHeader::kSize + CommandMessage::kHeaderSize + payload_size::kSpindle <=
                      CrashDatagrams::kMaxSize);
        PacketHeader header;
        header.sequence = firstPacket + static_cast<uint32_t>(i);
        header.tick = tick;
        header.type = static_cast<uint16_t>(PacketType::DATA);
        // Counts the command header and payload only, while datagram.size also includes the packet
        // header.
        header.length = static_cast<uint16_t>(length);
        header.Store(datagram.bytes.data());
        std::memcpy(datagram.bytes.data() + PacketHeader::kSize, command.message.bytes.data(), length);
        // Comes last, once header and command are both in place, because it works on the whole
        // datagram.
        SealPacket(datagram.bytes.data(), datagram.size);
    }
    stop.count = kRounds * kPerRound;
    return stop;
}
