#pragma once
// Numbers in files and in messages to the board, written and read without the
// locale: once the GUI sets one, printf, scanf, atof and streams would write
// and expect a decimal comma, and files would change meaning between
// machines. Every number that goes to a file or the board passes here.
// All functions may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// As printf "%.*f" in the C locale: FormatFixed(2.5, 3) is "2.500".
std::string FormatFixed(double value, int decimals);
// FormatFixed appended to text: a writer of many numbers fills one buffer.
void AppendFixed(std::string& text, double value, int decimals);
// prefix, then FormatFixed appended to text, as a rule in one append: a
// program writer's words ("X 12.5000") are mostly such pairs.
void AppendFixed(std::string& text, std::string_view prefix, double value, int decimals);
// FormatFixed(value, decimals) for a writer that fills its own buffer: the
// text is written so that it ends just before end, which needs at most
// kShortFixedBytes before it, and its first character's place is returned.
// Null, with nothing written, for decimals above 9 or a value whose scaled
// magnitude reaches 10^18 (or NaN, an infinity): FormatFixed writes those.
inline constexpr std::size_t kShortFixedBytes = 32;
char* WriteShortFixed(char* end, double value, int decimals);
// As printf "%.*g" in the C locale: FormatGeneral(1500, 6) is "1500",
// FormatGeneral(0.0001, 6) is "0.0001", FormatGeneral(1e-7, 6) is "1e-07".
std::string FormatGeneral(double value, int significant = 6);
// The shortest text that reads back as the same value ("0.1", "1e+20").
std::string FormatShortest(float value);
std::string FormatShortest(double value);

// Reads a decimal number at the start of text, as strtod would in the C
// locale: leading blanks and one '+' or '-' are taken, then digits with an
// optional '.' fraction and exponent, or "inf" / "nan". The number of
// characters used, or 0 when there is no number (or it is out of the type's
// range); value is then unchanged.
std::size_t ReadNumber(std::string_view text, double& value);
std::size_t ReadNumber(std::string_view text, float& value);
std::size_t ReadNumber(std::string_view text, int32_t& value);
// The whole text as one number, blanks around it allowed.
std::optional<double> ParseNumber(std::string_view text);
// Reads up to values.size() numbers separated by separator (blanks allowed
// before each number), as sscanf("%f,%f", ...) would: the count read, and
// the values read so far stored.
std::size_t ReadNumbers(std::string_view text, char separator, std::span<float> values);
std::size_t ReadNumbers(std::string_view text, char separator, std::span<int32_t> values);
// The numbers joined by separator, each as FormatFixed(value, decimals).
std::string FormatFixedList(std::span<const float> values, int decimals, char separator);
