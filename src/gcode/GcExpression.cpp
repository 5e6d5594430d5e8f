// Values of words: numbers, numbered parameters, bracketed expressions with
// binary operators, and unary functions.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "gcode/GcInterpreter.h"
#include "gcode/GcMessages.h"

namespace {

// Angles are degrees; the conversion uses pi as the single-precision constant.
constexpr double kPi = static_cast<double>(3.1415927f);

// The closing bracket counts as an operator, so the end of an expression goes through the same
// reduction steps as a real one. ReadOperatorName yields each of these except kNone.
enum Operator { kNone, kDivide, kModulo, kPower, kTimes, kAnd, kXor, kMinus, kOr, kPlus, kRightBracket };

// Higher binds tighter. The right bracket ranks below the real operators, so reading it forces all
// pending operations to run. The logical operators share a level with plus and minus and run left
// to right: [0 and 1 + 1] is (0 and 1) + 1 = 1.
int Precedence(int op) {
  switch (op) {
    case kRightBracket: return 1;
    case kAnd:
    case kXor:
    case kMinus:
    case kOr:
    case kPlus: return 2;
    case kDivide:
    case kModulo:
    case kTimes: return 3;
    case kPower: return 4;
    default: return 0;
  }
}

// left := left op right; 0 or an error code.
int32_t ExecuteBinary(float& left, int op, float right) {
  switch (op) {
    case kDivide:
      if (right == 0) return kGcDivideByZero;
      left = left / right;
      return kGcContinue;
    case kModulo:
      // A zero divisor has no remainder.
      if (right == 0) return kGcDivideByZero;
      left = std::fmod(left, right);
      // fmod takes the sign of the dividend; adding the size of the divisor makes the remainder
      // non-negative: -7 mod 3 gives -1, then 2.
      if (left < 0) left += std::fabs(right);
      return kGcContinue;
    case kPower:
      // A negative base has a real power only for a whole exponent. Zero to a negative power
      // passes here as infinity and is refused by ReadValue if it is still the bracket's value.
      if (left < 0 && std::floor(right) != right) return kGcAttemptToRaiseNegativeToNonIntegerPower;
      left = std::pow(left, right);
      return kGcContinue;
    case kTimes: left = left * right; return kGcContinue;
    case kAnd: left = (left != 0 && right != 0) ? 1.0f : 0.0f; return kGcContinue;
    case kXor: left = ((left != 0) != (right != 0)) ? 1.0f : 0.0f; return kGcContinue;
    case kMinus: left = left - right; return kGcContinue;
    case kOr: left = (left != 0 || right != 0) ? 1.0f : 0.0f; return kGcContinue;
    case kPlus: left = left + right; return kGcContinue;
    // ReadBracketExpression never gets here: once a right bracket is read, it reduces down to slot
    // 0 and ends the loop without being executed.
    default: return kGcInternalError2;
  }
}

enum Function { kAbs, kAcos, kAsin, kAtan, kCos, kExp, kFix, kFup, kLn, kRound, kSin, kSqrt, kTan };

struct FunctionName {
  const char* name;
  Function function;
};
constexpr FunctionName kFunctions[] = {
    {"abs", kAbs}, {"acos", kAcos}, {"asin", kAsin}, {"atan", kAtan}, {"cos", kCos},
    {"exp", kExp}, {"fix", kFix},   {"fup", kFup},   {"ln", kLn},     {"round", kRound},
    {"sin", kSin}, {"sqrt", kSqrt}, {"tan", kTan},
};

// Replaces value by the function's result, and leaves it unchanged when the argument is out of the
// function's domain. Trigonometric arguments and inverse results are in degrees; the work is done
// in double and rounded once to float.
int32_t EvaluateFunction(Function function, float& value) {
  const double v = value;
  switch (function) {
    case kAbs: value = std::fabs(value); return kGcContinue;
    case kAcos:
      if (value < -1 || value > 1) return kGcArgumentToAcosOutOfRange;
      value = static_cast<float>(std::acos(v) * 180.0 / kPi);
      return kGcContinue;
    case kAsin:
      if (value < -1 || value > 1) return kGcArgumentToAsinOutOfRange;
      value = static_cast<float>(std::asin(v) * 180.0 / kPi);
      return kGcContinue;
    case kCos: value = static_cast<float>(std::cos(v * kPi / 180.0)); return kGcContinue;
    case kExp: value = std::exp(value); return kGcContinue;
    // Rounds down, not towards zero: fix of -2.5 is -3, while fup of -2.5 is -2.
    case kFix: value = std::floor(value); return kGcContinue;
    case kFup: value = std::ceil(value); return kGcContinue;
    case kLn:
      if (value <= 0) return kGcInvalidLineNumber;
      value = std::log(value);
      return kGcContinue;
    // Halves go away from zero: 2.5 becomes trunc(3.0) = 3 and -2.5 becomes trunc(-3.0) = -3.
    case kRound: value = std::trunc(value + (value < 0 ? -0.5f : 0.5f)); return kGcContinue;
    case kSin: value = static_cast<float>(std::sin(v * kPi / 180.0)); return kGcContinue;
    case kSqrt:
      if (value < 0) return kGcNegativeArgumentToSqrt;
      value = std::sqrt(value);
      return kGcContinue;
    // 90 degrees is not refused: the rounded pi puts the angle just past the pole, so the result
    // is a large finite negative number.
    case kTan: value = static_cast<float>(std::tan(v * kPi / 180.0)); return kGcContinue;
    case kAtan: return kGcContinue;  // read with its two arguments by ReadFunction
  }
  return kGcContinue;
}

}  // namespace

// Chooses the reader by the first character and, on success, leaves pos just behind the value.
// Brackets, parameter numbers and function arguments come back here, so values nest freely. Blanks
// and capital letters match no branch and are refused. After an error, value must not be used.
int32_t GcInterpreter::ReadValue(int& pos, float& value) {
  const char ch = state_.text[pos];
  int32_t result;
  if (pos >= state_.textLength) {
    return kGcValueMissingAtLineEnd;
  } else if (ch == '[') {
    ++pos;
    result = ReadBracketExpression(pos, value);
  } else if (ch == '#') {
    ++pos;
    if (state_.text[pos] == '<') return kGcRefusedNamedParameter;
    int32_t number = 0;
    // The number is itself read as a value, so ##5 takes its index from parameter 5, and #3+1
    // inside brackets is parameter 3 plus one. An index made of an expression needs its own
    // brackets, as in #[3+1].
    result = ReadWholeNumber(pos, number, 1e9);
    if (result == 0) {
      if (number < 1 || number > kGcMaxProgramParameter) return kGcParameterNumberOutOfRange;
      value = FetchParameter(number);
    }
  } else if (ch >= 'a' && ch <= 'z') {
    result = ReadFunction(pos, value);
  } else if (ch == '+' || ch == '-' || ch == '.' || (ch >= '0' && ch <= '9')) {
    // A sign belongs to a literal only: -[2] or -#5 comes here, finds no digit and ends in
    // kGcNumberExpected.
    result = ReadNumber(pos, value);
  } else {
    return kGcBadNumberFormat;
  }
  if (result != 0) return result;
  // Values beyond the float range (a long literal, an overflowing expression)
  // would carry infinities into the document: refused as bad numbers.
  if (!std::isfinite(value)) return kGcBadNumberFormat;
  return kGcContinue;
}

// Inlined into ReadValue, its only caller, once per number of a program.
[[gnu::always_inline]] inline int32_t GcInterpreter::ReadNumber(int& pos, float& value) {
  const char* text = state_.text;
  int at = pos;
  if (text[at] == '+') ++at;
  // The token for from_chars starts behind a plus sign, which from_chars does not accept, but
  // includes a minus sign, which it does.
  const int start = at;
  const bool negative = text[at] == '-';
  if (negative) ++at;
  // The digits as a whole number and how many of them follow the point, for
  // the short numbers of ordinary programs (more than 19 digits after the
  // leading zeros may wrap it, and are read by from_chars).
  std::uint64_t mantissa = 0;
  const int wholeStart = at;
  // Characters below '0' wrap to large unsigned values, so one comparison rejects both sides of
  // the digit range. There is no length check: the scan relies on a non-digit character following
  // the text.
  for (unsigned digit; (digit = static_cast<unsigned char>(text[at]) - unsigned{'0'}) <= 9; ++at)
    mantissa = mantissa * 10 + digit;
  int digitCount = at - wholeStart;
  int decimals = 0;
  if (text[at] == '.') {
    ++at;
    const int fractionStart = at;
    for (unsigned digit; (digit = static_cast<unsigned char>(text[at]) - unsigned{'0'}) <= 9; ++at)
      mantissa = mantissa * 10 + digit;
    decimals = at - fractionStart;
    digitCount += decimals;
  }
  // Set before any check, so both ways of converting leave pos behind the same digits. An exponent
  // is not part of the number: 1e5 stops at the e.
  pos = at;
  // Digits on one side of the point are enough, so "5." and ".5" pass, while "-" and "." alone do
  // not.
  if (digitCount == 0) {
    state_.badCharacterAt = at;
    return kGcNumberExpected;
  }
  // The digits from the first one not zero on.
  int significant = digitCount;
  // Up to 19 digits always fit in 64 bits. Beyond that, leading zeros are discounted, as they add
  // nothing to the mantissa: nineteen zeros followed by 1.5 make 21 digits but only two
  // significant ones, and the mantissa is a correct 15.
  if (digitCount > 19) {
    for (int i = wholeStart; i < at && (text[i] == '0' || text[i] == '.'); ++i)
      if (text[i] == '0') --significant;
  }
  if (significant <= 19) {
    // Both operands are exact floats, so the one rounding of the quotient
    // gives the nearest float, as from_chars does. Trailing zeros change
    // neither the quotient's value nor so its rounding: they are only taken
    // off when the digits are too many for an exact float as they stand.
    constexpr std::uint64_t kExactWhole = std::uint64_t{1} << 24;
    // 1e10 is the largest power of ten a float holds exactly: its odd factor 5^10 = 9765625 fits
    // in 24 bits, 5^11 = 48828125 does not.
    constexpr int kExactTens = 10;
    static constexpr float kTens[kExactTens + 1] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                                    1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    if (mantissa > kExactWhole || decimals > kExactTens) {
      // Only zeros behind the point may go, each together with one decimal. 100.000000 arrives as
      // 100000000 with six decimals and leaves as 100 with none.
      while (decimals > 0 && mantissa % 10 == 0) {
        mantissa /= 10;
        --decimals;
      }
    }
    if (mantissa <= kExactWhole && decimals <= kExactTens) {
      // For -12.50 this is 1250 / 100 = 12.5, negated on the next line. A number such as
      // 123.456789 has too large a mantissa and falls through to from_chars.
      const float magnitude = static_cast<float>(mantissa) / kTens[decimals];
      value = negative ? -magnitude : magnitude;
      return kGcContinue;
    }
  }
  const std::from_chars_result parsed = std::from_chars(text + start, text + at, value);
  if (parsed.ec == std::errc::result_out_of_range) return kGcBadNumberFormat;
  if (parsed.ec != std::errc() || parsed.ptr != text + at) return kGcSscanfFailed;
  return kGcContinue;
}

int32_t GcInterpreter::ReadWholeNumber(int& pos, int32_t& value, double limit) {
  float read = 0;
  if (int32_t result = ReadValue(pos, read)) return result;
  double whole = std::floor(static_cast<double>(read));
  const double fraction = static_cast<double>(read) - whole;
  if (fraction > 0.9999)
    whole = std::ceil(static_cast<double>(read));
  else if (fraction > 0.0001)
    return kGcIntegerExpected;
  // Beyond any meaningful index or count: kept out of the int32 range checks of
  // the callers without overflowing.
  if (whole > limit) whole = limit;
  if (whole < -limit) whole = -limit;
  value = static_cast<int32_t>(whole);
  return kGcContinue;
}

// Reads one operator and moves pos behind it; on an error pos stays. Running out of text here
// means that the bracket was never closed.
int32_t GcInterpreter::ReadOperatorName(int& pos, int& op) {
  const char* text = state_.text;
  if (pos >= state_.textLength) return kGcUnclosedExpression;
  const char ch = text[pos];
  // Compares the rest of an operator's name without reading past the text. No word boundary is
  // asked for, so 1or2 reads as 1 or 2.
  auto follows = [&](const char* rest) {
    const std::size_t n = std::strlen(rest);
    return pos + 1 + static_cast<int>(n) <= state_.textLength &&
           std::memcmp(text + pos + 1, rest, n) == 0;
  };
  switch (ch) {
    case '+': op = kPlus; pos += 1; return kGcContinue;
    case '-': op = kMinus; pos += 1; return kGcContinue;
    case '/': op = kDivide; pos += 1; return kGcContinue;
    case ']': op = kRightBracket; pos += 1; return kGcContinue;
    case '*':
      // The double star must be tried first, or a power would read as a multiplication followed by
      // a bad value.
      if (text[pos + 1] == '*') {
        op = kPower;
        pos += 2;
      } else {
        op = kTimes;
        pos += 1;
      }
      return kGcContinue;
    case 'a':
      if (!follows("nd")) return kGcUnknownOperationNameStartingWithA;
      op = kAnd;
      pos += 3;
      return kGcContinue;
    case 'm':
      if (!follows("od")) return kGcUnknownOperationNameStartingWithM;
      op = kModulo;
      pos += 3;
      return kGcContinue;
    case 'o':
      if (!follows("r")) return kGcUnknownOperationNameStartingWithO;
      op = kOr;
      pos += 2;
      return kGcContinue;
    case 'x':
      if (!follows("or")) return kGcUnknownOperationNameStartingWithX;
      op = kXor;
      pos += 3;
      return kGcContinue;
    default: return kGcUnknownOperation;
  }
}

// Starts behind the opening bracket and ends behind the closing one. operators[i] stands between
// values[i] and values[i + 1], and the pending operators rise strictly in precedence. In
// [2+3*4**2] all three wait until the bracket, which then reduces 4**2 to 16, 3*16 to 48 and 2+48
// to 50.
int32_t GcInterpreter::ReadBracketExpression(int& pos, float& value) {
  // Four precedence levels keep at most four pending operations; six slots.
  float values[6];
  int operators[6];
  if (int32_t result = ReadValue(pos, values[0])) return result;
  if (int32_t result = ReadOperatorName(pos, operators[0])) return result;
  int top = 1;
  while (operators[0] != kRightBracket) {
    if (int32_t result = ReadValue(pos, values[top])) return result;
    if (int32_t result = ReadOperatorName(pos, operators[top])) return result;
    // A tighter operator needs the value just read as its own left side, so the earlier operation
    // waits. Equal precedence does not wait, which makes operators group from the left: 2**3**2 is
    // 8**2 = 64.
    if (Precedence(operators[top]) > Precedence(operators[top - 1])) {
      ++top;
      continue;
    }
    for (;;) {
      if (int32_t result = ExecuteBinary(values[top - 1], operators[top - 1], values[top]))
        return result;
      // The new operator takes the place of the executed one, with the result as its left side. It
      // may now meet an older operator that binds at least as tightly, so the check repeats one
      // slot lower.
      operators[top - 1] = operators[top];
      if (top > 1 && Precedence(operators[top - 1]) <= Precedence(operators[top - 2]))
        --top;
      else
        break;
    }
  }
  value = values[0];
  return kGcContinue;
}

int32_t GcInterpreter::ReadFunction(int& pos, float& value) {
  const char* text = state_.text;
  const char first = text[pos];
  const FunctionName* found = nullptr;
  // No name in the table is the beginning of another, so the first match is the only one and the
  // table's order is free. A name added later must keep this.
  for (const FunctionName& f : kFunctions) {
    const std::size_t n = std::strlen(f.name);
    if (pos + static_cast<int>(n) <= state_.textLength && std::memcmp(text + pos, f.name, n) == 0) {
      found = &f;
      break;
    }
  }
  if (found == nullptr) {
    switch (first) {
      case 'a': return kGcUnknownWordStartingWithA;
      case 'c': return kGcUnknownWordStartingWithC;
      case 'e': return kGcUnknownWordStartingWithE;
      case 'f': return kGcUnknownWordStartingWithF;
      case 'l': return kGcUnknownWordStartingWithL;
      case 'r': return kGcUnknownWordStartingWithR;
      case 's': return kGcUnknownWordStartingWithS;
      case 't': return kGcUnknownWordStartingWithT;
      default: state_.badCharacterAt = pos; return kGcUnknownWordWhereUnaryOperationCouldBe;
    }
  }
  pos += static_cast<int>(std::strlen(found->name));
  if (text[pos] != '[') return kGcLeftBracketMissingAfterUnaryOperationName;
  ++pos;
  if (int32_t result = ReadBracketExpression(pos, value)) return result;
  // The two-argument form is atan[y]/[x]. The slash belongs to the function here and divides
  // nothing, and the signs of both arguments choose the quadrant: atan[1]/[1] is 45, atan[1]/[-1]
  // is 135. A zero second argument is allowed.
  if (found->function == kAtan) {
    if (text[pos] != '/') return kGcSlashMissingAfterFirstAtanArgument;
    ++pos;
    if (text[pos] != '[') return kGcLeftBracketMissingAfterSlashWithAtan;
    ++pos;
    float second = 0;
    if (int32_t result = ReadBracketExpression(pos, second)) return result;
    value = static_cast<float>(std::atan2(static_cast<double>(value), static_cast<double>(second)) *
                               180.0 / kPi);
    return kGcContinue;
  }
  return EvaluateFunction(found->function, value);
}
