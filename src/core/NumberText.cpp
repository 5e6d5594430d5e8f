#include "core/NumberText.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <system_error>
#include <type_traits>

namespace {

// Enough for "%.*f" of the largest double with the decimals we use.
constexpr std::size_t kLongestFixed = 330 + 32;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Where the number's sign or digits begin after leading blanks; a '+' is
// skipped (from_chars refuses it), a '-' is left for from_chars.
std::size_t NumberStart(std::string_view text, bool& plus) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    plus = i < text.size() && text[i] == '+';
    return plus ? i + 1 : i;
}

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMostExactDecimals = 22;
static_assert(std::size(kExactPowersOfTen) == kMostExactDecimals + 1);

// A plain decimal such as "-12.375" or "40": its digits make an integer of
// at most 2^53, at most 22 of them after the point, no exponent. Integer and
// power of ten are then both exact doubles, so the one correctly rounded
// division gives the nearest double, the value from_chars gives. Files are
// full of such numbers; any other text is left to from_chars. The end of the
// number, or nullptr.
const char* ReadPlainDecimal(const char* first, const char* last, double& value) {
    const char* p = first;
    const bool negative = p != last && *p == '-';
    if (negative) ++p;
    uint64_t digits = 0;
    std::ptrdiff_t count = 0;
    // Digits beyond 19 may wrap the integer round; it is then not used.
    auto take = [&] {
        const char* from = p;
        while (p != last && static_cast<unsigned char>(*p - '0') < 10) {
            digits = digits * 10 + static_cast<uint64_t>(*p - '0');
            ++p;
        }
        count += p - from;
        return p - from;
    };
    if (take() == 0) return nullptr;  // ".5" or "-"
    std::ptrdiff_t decimals = 0;
    if (p != last && *p == '.') {
        ++p;
        decimals = take();
        if (decimals == 0) return nullptr;  // "1."
    }
    if (count > 19) return nullptr;  // beyond 64 bits
    if (p != last && (*p == 'e' || *p == 'E')) return nullptr;
    if (digits > (uint64_t{1} << 53) || decimals > kMostExactDecimals) return nullptr;
    const double magnitude = static_cast<double>(digits) / kExactPowersOfTen[decimals];
    value = negative ? -magnitude : magnitude;
    return p;
}

template <typename T>
std::size_t ReadAny(std::string_view text, T& value) {
    bool plus = false;
    const std::size_t start = NumberStart(text, plus);
    if (plus && start < text.size() && text[start] == '-') return 0;  // "+-1"
    T parsed{};
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    if constexpr (std::is_same_v<T, double>) {
        if (const char* end = ReadPlainDecimal(first, last, parsed)) {
            value = parsed;
            return static_cast<std::size_t>(end - text.data());
        }
    }
    std::from_chars_result r;
    if constexpr (std::is_floating_point_v<T>) {
        r = std::from_chars(first, last, parsed, std::chars_format::general);
    } else {
        r = std::from_chars(first, last, parsed, 10);
    }
    if (r.ec != std::errc() || r.ptr == first) return 0;
    value = parsed;
    return static_cast<std::size_t>(r.ptr - text.data());
}

constexpr uint64_t kPowersOfTen[] = {1,      10,      100,      1000,      10000,
                                     100000, 1000000, 10000000, 100000000, 1000000000};
constexpr int kMostShortDecimals = 9;
static_assert(std::size(kPowersOfTen) == kMostShortDecimals + 1);

// The value times 10^decimals, rounded to the nearest integer with a tie to
// the even one, on the exact binary value: the rounding to_chars and printf
// do. Only for a finite value whose scaled magnitude stays below 10^18, so
// the result fits in 64 bits. A program's coordinates are all such values,
// and this is several times cheaper than the general conversion.
uint64_t ScaledMagnitude(double value, int decimals) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    // A subnormal has no hidden bit and the scale of the smallest normal.
    if (biased != 0) mantissa |= uint64_t{1} << 52;
    // |value| = mantissa * 2^-shift
    const int shift = 1075 - (biased == 0 ? 1 : biased);
    const uint64_t scale = kPowersOfTen[decimals];
    if (shift <= 0) return (mantissa << -shift) * scale;  // a whole number, small enough by the caller's test
    // mantissa * scale < 2^53 * 10^9 < 2^83: below half of 2^shift it rounds to 0.
    if (shift > 84) return 0;
    using Wide = unsigned __int128;
    const Wide scaled = static_cast<Wide>(mantissa) * scale;
    uint64_t whole = static_cast<uint64_t>(scaled >> shift);
    const Wide rest = scaled - (static_cast<Wide>(whole) << shift);
    const Wide half = static_cast<Wide>(1) << (shift - 1);
    if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
    return whole;
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the digits of number ending before end; the first digit's place.
char* WriteDigits(char* end, uint64_t number) {
    char* at = end;
    while (number >= 100) {
        const auto pair = static_cast<std::size_t>(number % 100) * 2;
        number /= 100;
        at -= 2;
        std::memcpy(at, kDigitPairs + pair, 2);
    }
    if (number >= 10) {
        at -= 2;
        std::memcpy(at, kDigitPairs + number * 2, 2);
    } else {
        *--at = static_cast<char>('0' + number);
    }
    return at;
}

// Writes exactly count digits of number (below 10^count, leading zeros
// kept) ending before end; the first digit's place.
char* WriteDecimals(char* end, uint64_t number, int count) {
    char* at = end;
    for (; count >= 2; count -= 2) {
        const auto pair = static_cast<std::size_t>(number % 100) * 2;
        number /= 100;
        at -= 2;
        std::memcpy(at, kDigitPairs + pair, 2);
    }
    if (count == 1) *--at = static_cast<char>('0' + number);
    return at;
}

}  // namespace

char* WriteShortFixed(char* end, double value, int decimals) {
    // The scaled value must stay below 10^18 (and NaN fails the test).
    static constexpr double kLimits[] = {1e18, 1e17, 1e16, 1e15, 1e14, 1e13, 1e12, 1e11, 1e10, 1e9};
    static_assert(std::size(kLimits) == kMostShortDecimals + 1);
    if (decimals < 0 || decimals > kMostShortDecimals || !(std::fabs(value) < kLimits[decimals])) return nullptr;
    const uint64_t scale = kPowersOfTen[decimals];
    // A value that a float holds (a program's coordinates mostly are) has at
    // most 24 significant bits; times 10^9 at most, which is 2^9 times a
    // 21-bit number, the product is exact in a double. Below 2^52, adding
    // and taking away 2^52 then rounds it to the nearest integer, ties to
    // even: the rounding of the exact value.
    constexpr double kTwoTo52 = 4503599627370496.0;
    const double product = std::fabs(value) * static_cast<double>(scale);
    const uint64_t scaled = static_cast<double>(static_cast<float>(value)) == value && product < kTwoTo52
                                ? static_cast<uint64_t>((product + kTwoTo52) - kTwoTo52)
                                : ScaledMagnitude(value, decimals);
    char* at = end;
    if (decimals > 0) {
        at = WriteDecimals(end, scaled % scale, decimals);
        *--at = '.';
    }
    at = WriteDigits(at, scaled / scale);
    // The sign is written for every negative value, -0 and those that round
    // to zero included, as to_chars and printf write it.
    if (std::signbit(value)) *--at = '-';
    return at;
}

namespace {

// prefix and "%.*f" of a value that WriteShortFixed takes, in one append;
// false for any other value, which the general conversion writes.
bool AppendShortFixed(std::string& text, std::string_view prefix, double value, int decimals) {
    // A short prefix, then the number.
    constexpr std::size_t kShortPrefix = 16;
    char buffer[kShortPrefix + kShortFixedBytes];
    char* const end = buffer + sizeof buffer;
    char* at = WriteShortFixed(end, value, decimals);
    if (at == nullptr) return false;
    if (prefix.size() > kShortPrefix) {
        text += prefix;
    } else {
        // A word's letter and blanks: a few bytes, cheaper one by one than
        // through a library copy of a length known only here.
        for (std::size_t i = prefix.size(); i > 0; --i) *--at = prefix[i - 1];
    }
    text.append(at, static_cast<std::size_t>(end - at));  // the (pointer, count) form: the cheap one
    return true;
}

template <typename T>
std::size_t ReadList(std::string_view text, char separator, std::span<T> values) {
    std::size_t count = 0;
    std::size_t at = 0;
    for (T& v : values) {
        if (count > 0) {
            if (at >= text.size() || text[at] != separator) break;
            ++at;
        }
        const std::size_t used = ReadNumber(text.substr(at), v);
        if (used == 0) break;
        at += used;
        ++count;
    }
    return count;
}

}  // namespace

std::string FormatFixed(double value, int decimals) {
    std::string text;
    AppendFixed(text, value, decimals);
    return text;
}

void AppendFixed(std::string& text, double value, int decimals) { AppendFixed(text, {}, value, decimals); }

void AppendFixed(std::string& text, std::string_view prefix, double value, int decimals) {
    if (AppendShortFixed(text, prefix, value, decimals)) return;
    text += prefix;
    std::array<char, kLongestFixed> buffer;
    const auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed,
                                 decimals < 0 ? 0 : decimals);
    if (r.ec != std::errc()) {
        text += FormatShortest(value);  // beyond the buffer: still a number
        return;
    }
    text.append(buffer.data(), r.ptr);
}

std::string FormatGeneral(double value, int significant) {
    std::array<char, 64> buffer;
    const auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::general,
                                 significant < 1 ? 1 : significant > 40 ? 40 : significant);
    return std::string(buffer.data(), r.ptr);
}

std::string FormatShortest(float value) {
    std::array<char, 64> buffer;
    const auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), r.ptr);
}

std::string FormatShortest(double value) {
    std::array<char, 64> buffer;
    const auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), r.ptr);
}

std::size_t ReadNumber(std::string_view text, double& value) { return ReadAny(text, value); }
std::size_t ReadNumber(std::string_view text, float& value) { return ReadAny(text, value); }
std::size_t ReadNumber(std::string_view text, int32_t& value) { return ReadAny(text, value); }

std::optional<double> ParseNumber(std::string_view text) {
    double value = 0;
    // The plain decimal that makes up the whole text, as most numbers in
    // files are, without the look for blanks and signs around it.
    if (!text.empty() && (text.front() == '-' || static_cast<unsigned char>(text.front() - '0') < 10)) {
        const char* const last = text.data() + text.size();
        if (ReadPlainDecimal(text.data(), last, value) == last) return value;
    }
    std::size_t used = ReadNumber(text, value);
    if (used == 0) return std::nullopt;
    while (used < text.size() && IsBlank(text[used])) ++used;
    if (used != text.size()) return std::nullopt;
    return value;
}

std::size_t ReadNumbers(std::string_view text, char separator, std::span<float> values) {
    return ReadList(text, separator, values);
}

std::size_t ReadNumbers(std::string_view text, char separator, std::span<int32_t> values) {
    return ReadList(text, separator, values);
}

std::string FormatFixedList(std::span<const float> values, int decimals, char separator) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += separator;
        text += FormatFixed(values[i], decimals);
    }
    return text;
}
