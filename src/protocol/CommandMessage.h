#pragma once
// The command message: the payload of every request to the board and of the
// board's reply. Little-endian:
//
//   offset 0  u16 code      CommandCode
//   offset 2  u16 status    0 in a request; in a reply 0 = carried out
//   offset 4  u32 sequence  the command layer's sequence number
//   offset 8  payload       0 to 268 bytes, laid out by code
//
// A message buffer always holds 276 bytes, the longest message, so a reply
// written over a request never runs past it.

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/GeometryTypes.h"
#include "protocol/WireBytes.h"

enum class CommandCode : uint16_t {
    Reset = 1,
    Stop = 2,
    Hold = 3,
    Resume = 4,
    UpdateConfig = 5,
    SetFirmwareUpdateMode = 6,
    Reboot = 7,
    GetStatus = 8,
    Setposition = 9,
    FeedOverride = 10,
    SpindleSpeedOverride = 11,
    // 12 is not used.
    SetParameters = 13,
    GetParameters = 14,
    JogOn = 15,
    JogAxes = 16,
    JogOff = 17,
    Command18 = 18,
    Home = 19,
    MoveTo = 20,
    ProbeTo = 21,
    ProbeToWithFeed = 22,
    ArcTo = 23,
    Delay = 24,
    Spindle = 25,
    // 26 is not used.
    SpindleSpeed = 27,
    SetOutput = 28,
    SetOutputs = 29,
    LoadProgramSegment = 30,
    SetProgramControl = 31,
    ThcControl = 32,
    ThcJog = 33,
    UpdateConfigWithFlag = 34,
};

// Payload sizes that the board relies on, by command.
namespace payload_size {
inline constexpr int kFirmwareGuard = 12;  // SetFirmwareUpdateMode, Reboot
inline constexpr int kStatusReply = 12;
inline constexpr int kSetposition = 24;
inline constexpr int kOverride = 4;
inline constexpr int kParameterArea = 256;  // SetParameters sent directly: 4 + 256
inline constexpr int kJog = 20;             // JogOn, JogOff
inline constexpr int kJogAxes = 32;
inline constexpr int kCommand18 = 8;
inline constexpr int kHome = 32;
inline constexpr int kMoveTo = 36;
inline constexpr int kProbeTo = 40;
inline constexpr int kProbeToWithFeed = 36;
inline constexpr int kArcTo = 60;
inline constexpr int kDelay = 12;
inline constexpr int kSpindle = 12;
inline constexpr int kSetOutput = 16;
inline constexpr int kSetOutputs = 12;
inline constexpr int kProgramSegment = 268;
inline constexpr int kProgramSegmentData = 256;
inline constexpr int kSetProgramControl = 16;
inline constexpr int kThcControl = 8;
inline constexpr int kThcJog = 4;
inline constexpr int kUpdateConfigFlag = 4;
}  // namespace payload_size

// Fixed pair that the board's firmware asks for in SetFirmwareUpdateMode and
// Reboot, so that no stray datagram can start either.
inline constexpr uint32_t kFirmwareGuard1 = 0x5A55AA5Au;
inline constexpr uint32_t kFirmwareGuard2 = 0xC3A5965Au;

struct CommandMessage {
    static constexpr size_t kHeaderSize = 8;
    static constexpr size_t kMaxPayload = 268;
    static constexpr size_t kSize = kHeaderSize + kMaxPayload;

    // Unfilled payload bytes are sent as zero.
    std::array<uint8_t, kSize> bytes{};

    CommandMessage() = default;
    explicit CommandMessage(CommandCode code) { SetCode(code); }

    CommandCode Code() const { return static_cast<CommandCode>(wire::LoadU16(bytes.data())); }
    void SetCode(CommandCode code) { wire::StoreU16(bytes.data(), static_cast<uint16_t>(code)); }
    uint16_t Status() const { return wire::LoadU16(bytes.data() + 2); }
    void SetStatus(uint16_t status) { wire::StoreU16(bytes.data() + 2, status); }
    uint32_t Sequence() const { return wire::LoadU32(bytes.data() + 4); }
    void SetSequence(uint32_t sequence) { wire::StoreU32(bytes.data() + 4, sequence); }

    uint8_t* Payload() { return bytes.data() + kHeaderSize; }
    const uint8_t* Payload() const { return bytes.data() + kHeaderSize; }

    // Payload field writers and readers; offset counts from the payload's start.
    void PutU8(size_t offset, uint8_t v) { Payload()[offset] = v; }
    void PutU32(size_t offset, uint32_t v) { wire::StoreU32(Payload() + offset, v); }
    void PutI32(size_t offset, int32_t v) { wire::StoreI32(Payload() + offset, v); }
    void PutF32(size_t offset, float v) { wire::StoreF32(Payload() + offset, v); }
    // Six f32 in the axis order X Y Z A B C.
    void PutPosition(size_t offset, const Position& p);
    // Three f32 x, y, z.
    void PutVector3(size_t offset, const Vector3& v);

    uint8_t GetU8(size_t offset) const { return Payload()[offset]; }
    uint32_t GetU32(size_t offset) const { return wire::LoadU32(Payload() + offset); }
    int32_t GetI32(size_t offset) const { return wire::LoadI32(Payload() + offset); }
    float GetF32(size_t offset) const { return wire::LoadF32(Payload() + offset); }
    Position GetPosition(size_t offset) const;
};
