#pragma once
// Small value types that only machine parameters use: the board's input and
// output pins and a six-axis integer position. Their layout is the raw form the
// controller link exchanges, so the sizes are checked.

#include <cstdint>
#include <type_traits>

// One input of the controller board. Pin n (1-based) is bit n - 1 of the input
// word InputsState; pin 0 means "not used". Polarity true is positive.
struct InputPin {
  uint16_t pin = 0;
  bool polarity = false;
  uint8_t reserved = 0;  // always 0 on the link

  friend bool operator==(const InputPin& a, const InputPin& b) {
    return a.pin == b.pin && a.polarity == b.polarity;
  }
};

// One output of the board; pin n is bit n - 1 of the output word OutputsState.
struct OutputPin : InputPin {
  OutputPin() = default;
  OutputPin(uint16_t pinNumber, bool positive) : InputPin{pinNumber, positive, 0} {}
};

// Six signed integers in the axis order of Position (X Y Z A B C).
struct PositionI_ {
  int32_t x = 0, y = 0, z = 0, a = 0, b = 0, c = 0;
};

struct PositionI : PositionI_ {
  PositionI() = default;
  explicit PositionI(int32_t all) : PositionI_{all, all, all, all, all, all} {}
  PositionI(int32_t x_, int32_t y_, int32_t z_, int32_t a_, int32_t b_, int32_t c_)
      : PositionI_{x_, y_, z_, a_, b_, c_} {}

  friend bool operator==(const PositionI& l, const PositionI& r) {
    return l.x == r.x && l.y == r.y && l.z == r.z && l.a == r.a && l.b == r.b && l.c == r.c;
  }
};

static_assert(sizeof(InputPin) == 4 && sizeof(OutputPin) == 4);
static_assert(sizeof(PositionI) == 24);
static_assert(std::is_trivially_copyable_v<InputPin> && std::is_trivially_copyable_v<PositionI>);
