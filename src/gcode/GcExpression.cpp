// Values of words: numbers, numbered parameters, bracketed expressions with
// binary operators, and unary functions.

#include <charconv>
#include <cmath>
#include <cstring>

#include "gcode/GcInterpreter.h"

namespace {

// Angles are degrees; the conversion uses pi as the single-precision constant.
constexpr double kPi = static_cast<double>(3.1415927f);

enum Operator { kNone, kDivide, kModulo, kPower, kTimes, kAnd, kXor, kMinus, kOr, kPlus, kRightBracket };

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
      if (right == 0) return 10;
      left = left / right;
      return 0;
    case kModulo:
      // A zero divisor has no remainder.
      if (right == 0) return 10;
      left = std::fmod(left, right);
      if (left < 0) left += std::fabs(right);
      return 0;
    case kPower:
      if (left < 0 && std::floor(right) != right) return 11;
      left = std::pow(left, right);
      return 0;
    case kTimes: left = left * right; return 0;
    case kAnd: left = (left != 0 && right != 0) ? 1.0f : 0.0f; return 0;
    case kXor: left = ((left != 0) != (right != 0)) ? 1.0f : 0.0f; return 0;
    case kMinus: left = left - right; return 0;
    case kOr: left = (left != 0 || right != 0) ? 1.0f : 0.0f; return 0;
    case kPlus: left = left + right; return 0;
    default: return 16;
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

int32_t EvaluateFunction(Function function, float& value) {
  const double v = value;
  switch (function) {
    case kAbs: value = std::fabs(value); return 0;
    case kAcos:
      if (value < -1 || value > 1) return 8;
      value = static_cast<float>(std::acos(v) * 180.0 / kPi);
      return 0;
    case kAsin:
      if (value < -1 || value > 1) return 9;
      value = static_cast<float>(std::asin(v) * 180.0 / kPi);
      return 0;
    case kCos: value = static_cast<float>(std::cos(v * kPi / 180.0)); return 0;
    case kExp: value = std::exp(value); return 0;
    case kFix: value = std::floor(value); return 0;
    case kFup: value = std::ceil(value); return 0;
    case kLn:
      if (value <= 0) return 196;
      value = std::log(value);
      return 0;
    case kRound: value = std::trunc(value + (value < 0 ? -0.5f : 0.5f)); return 0;
    case kSin: value = static_cast<float>(std::sin(v * kPi / 180.0)); return 0;
    case kSqrt:
      if (value < 0) return 121;
      value = std::sqrt(value);
      return 0;
    case kTan: value = static_cast<float>(std::tan(v * kPi / 180.0)); return 0;
    case kAtan: return 0;  // read with its two arguments by ReadFunction
  }
  return 0;
}

}  // namespace

int32_t GcInterpreter::ReadValue(int& pos, float& value) {
  const char ch = state_.text[pos];
  int32_t result;
  if (pos >= state_.textLength) {
    return 133;
  } else if (ch == '[') {
    ++pos;
    result = ReadBracketExpression(pos, value);
  } else if (ch == '#') {
    ++pos;
    int32_t number = 0;
    result = ReadWholeNumber(pos, number, 1e9);
    if (result == 0) {
      if (number < 1 || number > kGcMaxProgramParameter) return 142;
      value = FetchParameter(number);
    }
  } else if (ch >= 'a' && ch <= 'z') {
    result = ReadFunction(pos, value);
  } else if (ch == '+' || ch == '-' || ch == '.' || (ch >= '0' && ch <= '9')) {
    result = ReadNumber(pos, value);
  } else {
    return 14;
  }
  if (result != 0) return result;
  // Values beyond the float range (a long literal, an overflowing expression)
  // would carry infinities into the document: refused as bad numbers.
  if (!std::isfinite(value)) return 14;
  return 0;
}

int32_t GcInterpreter::ReadNumber(int& pos, float& value) {
  const char* text = state_.text;
  if (text[pos] == '+') ++pos;
  const int start = pos;
  if (text[pos] == '-') ++pos;
  bool digits = false;
  bool point = false;
  for (;; ++pos) {
    const char ch = text[pos];
    if (ch >= '0' && ch <= '9') {
      digits = true;
    } else if (ch == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return 134;
  const std::from_chars_result parsed = std::from_chars(text + start, text + pos, value);
  if (parsed.ec == std::errc::result_out_of_range) return 14;
  if (parsed.ec != std::errc() || parsed.ptr != text + pos) return 161;
  return 0;
}

int32_t GcInterpreter::ReadWholeNumber(int& pos, int32_t& value, double limit) {
  float read = 0;
  if (int32_t result = ReadValue(pos, read)) return result;
  double whole = std::floor(static_cast<double>(read));
  const double fraction = static_cast<double>(read) - whole;
  if (fraction > 0.9999)
    whole = std::ceil(static_cast<double>(read));
  else if (fraction > 0.0001)
    return 135;
  // Beyond any meaningful index or count: kept out of the int32 range checks of
  // the callers without overflowing.
  if (whole > limit) whole = limit;
  if (whole < -limit) whole = -limit;
  value = static_cast<int32_t>(whole);
  return 0;
}

int32_t GcInterpreter::ReadOperatorName(int& pos, int& op) {
  const char* text = state_.text;
  if (pos >= state_.textLength) return 172;
  const char ch = text[pos];
  auto follows = [&](const char* rest) {
    const std::size_t n = std::strlen(rest);
    return pos + 1 + static_cast<int>(n) <= state_.textLength &&
           std::memcmp(text + pos + 1, rest, n) == 0;
  };
  switch (ch) {
    case '+': op = kPlus; pos += 1; return 0;
    case '-': op = kMinus; pos += 1; return 0;
    case '/': op = kDivide; pos += 1; return 0;
    case ']': op = kRightBracket; pos += 1; return 0;
    case '*':
      if (text[pos + 1] == '*') {
        op = kPower;
        pos += 2;
      } else {
        op = kTimes;
        pos += 1;
      }
      return 0;
    case 'a':
      if (!follows("nd")) return 176;
      op = kAnd;
      pos += 3;
      return 0;
    case 'm':
      if (!follows("od")) return 177;
      op = kModulo;
      pos += 3;
      return 0;
    case 'o':
      if (!follows("r")) return 178;
      op = kOr;
      pos += 2;
      return 0;
    case 'x':
      if (!follows("or")) return 179;
      op = kXor;
      pos += 3;
      return 0;
    default: return 175;
  }
}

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
    if (Precedence(operators[top]) > Precedence(operators[top - 1])) {
      ++top;
      continue;
    }
    for (;;) {
      if (int32_t result = ExecuteBinary(values[top - 1], operators[top - 1], values[top]))
        return result;
      operators[top - 1] = operators[top];
      if (top > 1 && Precedence(operators[top - 1]) <= Precedence(operators[top - 2]))
        --top;
      else
        break;
    }
  }
  value = values[0];
  return 0;
}

int32_t GcInterpreter::ReadFunction(int& pos, float& value) {
  const char* text = state_.text;
  const char first = text[pos];
  const FunctionName* found = nullptr;
  for (const FunctionName& f : kFunctions) {
    const std::size_t n = std::strlen(f.name);
    if (pos + static_cast<int>(n) <= state_.textLength && std::memcmp(text + pos, f.name, n) == 0) {
      found = &f;
      break;
    }
  }
  if (found == nullptr) {
    switch (first) {
      case 'a': return 180;
      case 'c': return 181;
      case 'e': return 182;
      case 'f': return 183;
      case 'l': return 184;
      case 'r': return 185;
      case 's': return 186;
      case 't': return 187;
      default: return 188;
    }
  }
  pos += static_cast<int>(std::strlen(found->name));
  if (text[pos] != '[') return 97;
  ++pos;
  if (int32_t result = ReadBracketExpression(pos, value)) return result;
  if (found->function == kAtan) {
    if (text[pos] != '/') return 156;
    ++pos;
    if (text[pos] != '[') return 96;
    ++pos;
    float second = 0;
    if (int32_t result = ReadBracketExpression(pos, second)) return result;
    value = static_cast<float>(std::atan2(static_cast<double>(value), static_cast<double>(second)) *
                               180.0 / kPi);
    return 0;
  }
  return EvaluateFunction(found->function, value);
}
