#pragma once
// What the machine's memory can still give this program.
//
// Failure rule: nothing throws; an unknown figure is std::nullopt.
// Thread rule: safe on any thread (it only reads the kernel's figures).

#include <cstdint>
#include <optional>

namespace platform {

// Bytes the kernel says can still be had without swapping (MemAvailable),
// capped by the address-space limit of this process when one is set.
std::optional<std::uint64_t> AvailableMemoryBytes();

}  // namespace platform
