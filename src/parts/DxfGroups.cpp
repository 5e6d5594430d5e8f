#include "parts/DxfGroups.h"

#include <cmath>
#include <cstring>

#include "core/NumberText.h"

namespace {

constexpr std::string_view kBinarySentinel("AutoCAD Binary DXF\r\n\x1a\0", 22);
constexpr std::string_view kUnsupported = "Unsupported dxf format.";

[[noreturn]] void Refuse() { throw DxfBadGroup(std::string(kUnsupported)); }
[[noreturn]] void RefuseNumber() { throw DxfBadNumber(std::string(kUnsupported)); }
[[noreturn]] void RefuseCutShort() { throw DxfCutShort(std::string(kUnsupported)); }

std::string_view Trim(std::string_view s) {
  const std::size_t nul = s.find('\0');
  if (nul != std::string_view::npos) s = s.substr(0, nul);
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// How a binary file stores the value of a group code.
enum class ValueType { Text, Chunk, Real, Int16, Int32, Int64, Bool };

ValueType TypeOf(int code) {
  auto in = [code](int lo, int hi) { return code >= lo && code <= hi; };
  if (in(0, 9) || in(100, 109) || in(300, 309) || in(320, 369) || in(390, 399) || in(410, 419) ||
      in(430, 439) || in(470, 481) || code == 999 || in(1000, 1003) || in(1005, 1009)) {
    return ValueType::Text;
  }
  if (in(310, 319) || code == 1004) return ValueType::Chunk;
  if (in(10, 59) || in(110, 149) || in(210, 239) || in(460, 469) || in(1010, 1059)) return ValueType::Real;
  if (in(60, 79) || in(170, 179) || in(270, 289) || in(370, 389) || in(400, 409) || in(1060, 1070)) {
    return ValueType::Int16;
  }
  if (in(90, 99) || in(420, 429) || in(440, 459) || code == 1071) return ValueType::Int32;
  if (in(160, 169)) return ValueType::Int64;
  if (in(290, 299)) return ValueType::Bool;
  Refuse();
}

template <typename T>
T Little(const char* p) {
  T v{};
  std::memcpy(&v, p, sizeof v);  // the format and every machine we run on are little-endian
  return v;
}

}  // namespace

double DxfGroup::Real() const {
  double v = number;
  if (!binaryNumber) {
    const std::optional<double> parsed = ParseNumber(text);
    if (!parsed) RefuseNumber();
    v = *parsed;
  }
  if (!std::isfinite(v)) RefuseNumber();
  return v;
}

long long DxfGroup::Integer() const {
  const double v = Real();
  // Counts and flags beyond this are no drawing's.
  if (v != std::floor(v) || std::fabs(v) > 9.0e15) RefuseNumber();
  return static_cast<long long>(v);
}

DxfGroupReader::DxfGroupReader(std::string_view bytes) : data(bytes) {
  // A byte-order mark some editors put before a text file.
  if (data.substr(0, 3) == "\xEF\xBB\xBF") at = 3;
  if (data.substr(0, 18) != kBinarySentinel.substr(0, 18)) return;
  binary = true;
  // The sentinel, then 0 SECTION with one- or two-byte group codes.
  if (data.substr(0, kBinarySentinel.size()) != kBinarySentinel) Refuse();
  const std::string_view rest = data.substr(kBinarySentinel.size());
  if (rest.substr(0, 9) == std::string_view("\0SECTION\0", 9)) {
    twoByteCodes = false;
  } else if (rest.substr(0, 10) == std::string_view("\0\0SECTION\0", 10)) {
    twoByteCodes = true;
  } else {
    Refuse();
  }
  at = kBinarySentinel.size();
}

bool DxfGroupReader::Next(DxfGroup& group) {
  group = DxfGroup();
  return binary ? NextBinary(group) : NextText(group);
}

// Inlined into NextText, its only caller, which reads two lines per group.
[[gnu::always_inline]] inline bool DxfGroupReader::Line(std::string_view& line) {
  const std::size_t size = data.size();
  if (at >= size) return false;
  const char* const begin = data.data();
  const char* const stop = begin + size;
  // Lines of a drawing are a few bytes long: they are walked byte by byte,
  // blanks before the text skipped on the way, which costs less than a
  // library search set up for each of them.
  const char* first = begin + at;
  while (first != stop && (*first == ' ' || *first == '\t')) ++first;
  const char* end = first;
  while (end != stop && *end != '\n') ++end;
  // A value ends at a NUL. NULs are rare, so the next one is looked for once
  // over the rest of the file instead of once per line.
  if (nextNul == std::string_view::npos || nextNul < at) {
    const void* nul = std::memchr(begin + at, '\0', size - at);
    nextNul = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - begin) : size;
  }
  // The blanks skipped stop at a NUL too, so the NUL never comes before first.
  const char* last = begin + nextNul < end ? begin + nextNul : end;
  while (last != first && (last[-1] == '\r' || last[-1] == ' ' || last[-1] == '\t')) --last;
  line = std::string_view(first, static_cast<std::size_t>(last - first));
  at = static_cast<std::size_t>(end - begin) + 1;
  ++lineNumber;
  return true;
}

namespace {

// A group code of plain digits, as nearly every file writes it; anything
// else (a sign, blanks ReadNumber skips, too many digits) is left to it.
bool PlainCode(std::string_view text, int32_t& code) {
  if (text.empty() || text.size() > 9) return false;
  int32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  code = value;
  return true;
}

}  // namespace

bool DxfGroupReader::NextText(DxfGroup& group) {
  std::string_view codeLine;
  if (!Line(codeLine)) return false;
  group.line = lineNumber;
  int32_t code = 0;
  std::string_view value;
  if (!PlainCode(codeLine, code)) {
    const std::size_t used = ReadNumber(codeLine, code);
    if (codeLine.empty() || used != codeLine.size() || code < 0) Refuse();
  }
  if (!Line(value)) RefuseCutShort();
  group.code = code;
  group.text = value;
  return true;
}

bool DxfGroupReader::NextBinary(DxfGroup& group) {
  if (at >= data.size()) return false;
  group.line = at;
  auto need = [&](std::size_t n) {
    if (data.size() - at < n) RefuseCutShort();
  };
  int code;
  if (twoByteCodes) {
    need(2);
    code = Little<uint16_t>(data.data() + at);
    at += 2;
  } else {
    code = static_cast<unsigned char>(data[at++]);
    if (code == 255) {
      need(2);
      code = Little<uint16_t>(data.data() + at);
      at += 2;
    }
  }
  group.code = code;
  switch (TypeOf(code)) {
    case ValueType::Text: {
      const std::size_t end = data.find('\0', at);
      if (end == std::string_view::npos) RefuseCutShort();
      group.text = Trim(data.substr(at, end - at));
      at = end + 1;
      break;
    }
    case ValueType::Chunk: {
      need(1);
      const std::size_t n = static_cast<unsigned char>(data[at]);
      need(1 + n);
      group.text = data.substr(at + 1, n);
      at += 1 + n;
      break;
    }
    case ValueType::Real:
      need(8);
      group.number = Little<double>(data.data() + at);
      group.binaryNumber = true;
      at += 8;
      break;
    case ValueType::Int16:
      need(2);
      group.number = Little<int16_t>(data.data() + at);
      group.binaryNumber = true;
      at += 2;
      break;
    case ValueType::Int32:
      need(4);
      group.number = Little<int32_t>(data.data() + at);
      group.binaryNumber = true;
      at += 4;
      break;
    case ValueType::Int64:
      need(8);
      // Only handles and such use these; their size matters, not their value.
      group.number = 0;
      group.binaryNumber = true;
      at += 8;
      break;
    case ValueType::Bool:
      need(1);
      group.number = static_cast<unsigned char>(data[at]);
      group.binaryNumber = true;
      at += 1;
      break;
  }
  return true;
}
