#pragma once
// The way a jog drives its axis, from the key that asks it to the link that
// sends it. Its numbers travel nowhere and are stored nowhere: the link alone
// turns it into the board's own code. Where an axis may also be at rest,
// std::optional<JogDirection> holds it.

#include <cstdint>

enum class JogDirection : uint8_t { Minus, Plus };
