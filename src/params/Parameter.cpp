/*
 * Turns parameter values into the text used for storage and back, and holds the locked text
 * parameter. For points, positions and pins a negative component means the whole value as a
 * comma-separated list, while 0 and up selects one member; scalars and texts ignore it. Parsing
 * comes before storing throughout, so text that cannot be read throws and the old value stays.
 */
#include "params/Parameter.h"

#include "core/NumberText.h"

#include <cctype>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace {

// Six decimals, as the settings database has always held them.
constexpr int kStoredDecimals = 6;

std::string FormatFloat(float v) { return FormatFixed(v, kStoredDecimals); }

// Gives each value the same fixed decimals, so 1 and 2.5 become 1.000000,2.500000.
template <class... V>
std::string JoinFloats(V... v) {
  const float values[] = {v...};
  return FormatFixedList(values, kStoredDecimals, ',');
}

// A number at the start of the text, as std::stof reads it but without the
// locale.
float ParseFloat(const std::string& text) {
  float v = 0;
  // Throws the exception type std::stof would, so callers handle an unreadable number the same way
  // for floats and integers.
  if (ReadNumber(text, v) == 0) throw std::invalid_argument("stof");
  return v;
}

// Each value is followed by a comma and the last comma is then removed, so at least one value is
// required.
template <class... V>
std::string JoinInts(V... v) {
  std::string text;
  ((text += std::to_string(v), text += ','), ...);
  text.pop_back();
  return text;
}

// std::stoul as it behaves where unsigned long has 32 bits: leading blanks and
// trailing text accepted, a leading minus negates modulo 2^32, and a magnitude
// above 4294967295 is out of range.
uint32_t ParseUInt32(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  // A digit must follow directly, because stoull would itself skip blanks and take a second sign,
  // letting "--5" through.
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) {
    throw std::invalid_argument("stoul");
  }
  // Read in 64 bits so that 4294967296 is seen as too large instead of wrapping to 0; stoull
  // itself throws for anything beyond its own range.
  const unsigned long long magnitude = std::stoull(text.substr(i));
  if (magnitude > std::numeric_limits<uint32_t>::max()) throw std::out_of_range("stoul");
  const auto v = static_cast<uint32_t>(magnitude);
  // "-1" has magnitude 1 and yields 4294967295.
  return negative ? static_cast<uint32_t>(0u - v) : v;
}

// Returns a reference so that one function serves both writing in FromString and reading in
// ToString. An index other than 0 or 1 throws before anything is assigned.
float& Component(Point& p, int component) {
  switch (component) {
    case 0: return p.x;
    case 1: return p.y;
    default: throw std::out_of_range("Point component " + std::to_string(component));
  }
}

// C appears only in the return type and cannot be deduced, so callers spell out both arguments:
// float for Position, int32_t for PositionI.
template <class P, class C>
C& AxisComponent(P& p, int component) {
  switch (component) {
    case 0: return p.x;
    case 1: return p.y;
    case 2: return p.z;
    case 3: return p.a;
    case 4: return p.b;
    case 5: return p.c;
    default: throw std::out_of_range("Position component " + std::to_string(component));
  }
}

}  // namespace

void ParameterBase::FromString(const std::string&, int) {}

std::string ParameterBase::ToString(int) const { return {}; }

// ---- scalars

void ParameterUInt::FromString(const std::string& text, int) { value.store(ParseUInt32(text)); }

std::string ParameterUInt::ToString(int) const { return std::to_string(value.load()); }

void ParameterUInt64::FromString(const std::string& text, int) {
  try {
    // A negative text is stored as its 64-bit pattern: "-1" becomes 18446744073709551615, which is
    // also what ToString then writes.
    value.store(static_cast<uint64_t>(std::stoll(text)));
  } catch (const std::out_of_range&) {
    // Values of 2^63 and above are what ToString writes for the top bits of a
    // 64-bit word; read them back rather than refuse our own text.
    const size_t first = text.find_first_not_of(" \t\n\v\f\r");
    // A negative number reaching this point lies below -2^63. It is refused because stoull would
    // accept the minus and wrap the value.
    if (first == std::string::npos || text[first] == '-') throw;
    value.store(std::stoull(text));
  }
}

std::string ParameterUInt64::ToString(int) const { return std::to_string(value.load()); }

void ParameterFloat::FromString(const std::string& text, int) { value.store(ParseFloat(text)); }

std::string ParameterFloat::ToString(int) const { return FormatFloat(value.load()); }

// Any non-zero integer counts as true; a word such as "true" is no number and makes stoi throw.
void ParameterBool::FromString(const std::string& text, int) { value.store(std::stoi(text) != 0); }

std::string ParameterBool::ToString(int) const { return value.load() ? "1" : "0"; }

// ---- point and positions: a whole value is scanned into a copy first, so a
// text with too few numbers leaves the stored value as it was.

void ParameterPoint::FromString(const std::string& text, int component) {
  if (component >= 0) {
    // Parsed outside Modify, so a bad number throws before the stored point is touched.
    const float v = ParseFloat(text);
    Modify([&](Point& p) { Component(p, component) = v; });
    return;
  }
  float v[2];
  if (ReadNumbers(text, ',', v) < 2) {
    throw std::runtime_error("Wrong number of values in point.");
  }
  Replace(Point(v[0], v[1]));
}

std::string ParameterPoint::ToString(int component) const {
  Point p = Get();
  // Component needs a modifiable point, which is why the local copy is not const.
  if (component >= 0) return FormatFloat(Component(p, component));
  return JoinFloats(p.x, p.y);
}

void ParameterPosition::FromString(const std::string& text, int component) {
  if (component >= 0) {
    const float v = ParseFloat(text);
    Modify([&](Position& p) { AxisComponent<Position, float>(p, component) = v; });
    return;
  }
  float v[6];
  // All six axes are required; "1,2,3,4,5" is refused, not filled up with zeros.
  if (ReadNumbers(text, ',', v) < 6) {
    throw std::runtime_error("Wrong number of values in position.");
  }
  Replace(Position(v[0], v[1], v[2], v[3], v[4], v[5]));
}

std::string ParameterPosition::ToString(int component) const {
  Position p = Get();
  if (component >= 0) return FormatFloat(AxisComponent<Position, float>(p, component));
  return JoinFloats(p.x, p.y, p.z, p.a, p.b, p.c);
}

void ParameterPositionI::FromString(const std::string& text, int component) {
  if (component >= 0) {
    // stoi stops at the first character that is not a digit, so "12.7" stores 12.
    const int32_t v = std::stoi(text);
    Modify([&](PositionI& p) { AxisComponent<PositionI, int32_t>(p, component) = v; });
    return;
  }
  PositionI p = Get();
  // Scans into the copy p. Blanks may follow a comma but not precede it: "1 ,2" stops after the
  // first number.
  if (std::sscanf(text.c_str(), "%d,%d,%d,%d,%d,%d", &p.x, &p.y, &p.z, &p.a, &p.b, &p.c) < 6) {
    throw std::runtime_error("Wrong number of values in positioni.");
  }
  Replace(p);
}

std::string ParameterPositionI::ToString(int component) const {
  PositionI p = Get();
  if (component >= 0) return std::to_string(AxisComponent<PositionI, int32_t>(p, component));
  return JoinInts(p.x, p.y, p.z, p.a, p.b, p.c);
}

// ---- pins

template <class Pin>
void PinParameter<Pin>::FromString(const std::string& text, int component) {
  // Component 0 is the pin number, any higher one the polarity, and a negative one the pair.
  if (component == 0) {
    const auto pin = static_cast<uint16_t>(std::stoi(text));
    this->Modify([&](Pin& p) { p.pin = pin; });
    return;
  }
  if (component > 0) {
    const bool polarity = std::stoi(text) != 0;
    this->Modify([&](Pin& p) { p.polarity = polarity; });
    return;
  }
  // %d writes an int, so both numbers go through int variables before they are converted to the
  // pin's own member types.
  int pin = 0;
  int polarity = 0;
  if (std::sscanf(text.c_str(), "%d,%d", &pin, &polarity) < 2) {
    throw std::runtime_error("Wrong number of values in point.");
  }
  Pin p;
  p.pin = static_cast<uint16_t>(pin);
  p.polarity = polarity != 0;
  this->Replace(p);
}

template <class Pin>
std::string PinParameter<Pin>::ToString(int component) const {
  // One Get for both members, so number and polarity belong to the same reading.
  const Pin p = this->Get();
  if (component == 0) return std::to_string(p.pin);
  if (component > 0) return p.polarity ? "1" : "0";
  // The pair form FromString reads back: pin 7 with polarity set gives "7,1".
  return std::to_string(p.pin) + (p.polarity ? ",1" : ",0");
}

// The member templates are defined in this source file, so each pin type used elsewhere needs its
// instantiation here.
template class PinParameter<InputPin>;
template class PinParameter<OutputPin>;

// ---- text

ParameterString& ParameterString::operator=(const ParameterString& other) {
  if (this != &other) {
    ParameterBase::operator=(other);
    // Get returns a copy and has released the other lock before SetValue takes this one. The two
    // locks are never held together, so crossing assignments cannot deadlock.
    SetValue(other.Get(), other.modified.load());
  }
  return *this;
}

std::string ParameterString::Get() const {
  std::lock_guard<ValueLock> hold(lock_);
  return value_;
}

void ParameterString::Set(const std::string& text) { SetValue(text, true); }

void ParameterString::SetValue(const std::string& text, bool modifiedFlag) {
  {
    std::lock_guard<ValueLock> hold(lock_);
    value_ = text;
  }
  // Set after the text, so a thread that sees the flag from this call also finds the new text.
  modified.store(modifiedFlag);
}

// data must be a non-null, zero-terminated string; the text ends at its first zero byte.
void ParameterString::Set(const void* data) { Set(std::string(static_cast<const char*>(data))); }

size_t ParameterString::Size() const {
  std::lock_guard<ValueLock> hold(lock_);
  // Counts the terminating zero, so "abc" needs 4 bytes, matching what CopyTo writes.
  return value_.size() + 1;
}

bool ParameterString::CopyTo(void* buffer, size_t capacity) const {
  std::lock_guard<ValueLock> hold(lock_);
  // Length test and copy share one lock. The text may still have grown since the caller asked for
  // Size, in which case this returns false and writes nothing.
  if (capacity < value_.size() + 1) return false;
  std::memcpy(buffer, value_.c_str(), value_.size() + 1);
  return true;
}

void ParameterString::SetValue(const void* data, bool modifiedFlag) {
  SetValue(std::string(static_cast<const char*>(data)), modifiedFlag);
}

// Clears the modified flag: text just read from storage already matches its row and need not be
// saved again.
void ParameterString::FromString(const std::string& text, int) { SetValue(text, false); }

std::string ParameterString::ToString(int) const { return Get(); }
