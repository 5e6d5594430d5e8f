#include "core/NumberText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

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

template <typename T>
std::size_t ReadAny(std::string_view text, T& value) {
    bool plus = false;
    const std::size_t start = NumberStart(text, plus);
    if (plus && start < text.size() && text[start] == '-') return 0;  // "+-1"
    T parsed{};
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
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

void AppendFixed(std::string& text, double value, int decimals) {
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
