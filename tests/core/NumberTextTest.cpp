#include "core/NumberText.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/GeometryTypes.h"
#include "core/StringUtils.h"
#include "support/CommaLocale.h"

namespace {

constexpr double kValues[] = {0,      -0.0,     1,         1500,   0.5,       -2.5,      10.0005, 0.0001,
                              1e-7,   123456.7, 1234567.0, 1e20,   -3.14159,  2.0000005, 1e300,   0.125,
                              299.99, 1.23456,  -1.2345,   0.99995, 99999.95, 5e-324};

std::string Printf(const char* format, int precision, double value) {
    char text[512];
    std::snprintf(text, sizeof text, format, precision, value);
    return text;
}

// Our text must be exactly what printf gives in the C locale: every file
// written so far was written by printf or a stream, and stays byte-identical.
void ExpectSameAsPrintf() {
    for (double v : kValues) {
        SCOPED_TRACE(v);
        for (int decimals : {0, 2, 3, 4, 6}) EXPECT_EQ(FormatFixed(v, decimals), Printf("%.*f", decimals, v));
        EXPECT_EQ(FormatGeneral(v), Printf("%.*g", 6, v));
        EXPECT_EQ(FormatGeneral(v, 3), Printf("%.*g", 3, v));
        const float f = static_cast<float>(v);
        float back = 0;
        EXPECT_GT(ReadNumber(FormatShortest(f), back), 0u);
        if (!std::isinf(f)) {
            EXPECT_EQ(back, f);
        }
    }
}

TEST(NumberText, FormatsAsPrintfDoesInTheCLocale) { ExpectSameAsPrintf(); }

// Fixed text is written without the general conversion for the values a
// program holds; it must round exactly as printf does (to nearest, a tie on
// the exact binary value to the even digit) everywhere, and the values it
// leaves to the general conversion must come out the same too.
TEST(NumberText, FixedTextRoundsAsPrintfOverLargeTables) {
    std::vector<double> values = {0.0, -0.0, 5e-324, -5e-324, 2.2250738585072014e-308, 1e-300, -1e-9, 4e-5, 5e-5,
                                  -5e-5, 6e-5, 0.5, 1.5, 2.5, -0.5, -1.5, 0.03125, 0.09375, -0.03125, 1e300, -1e300,
                                  1.7976931348623157e308, std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(), 4503599627370495.5, 9007199254740993.0};
    // Where the short writer hands over to the general one, at each number of decimals.
    for (double limit = 1e18; limit >= 1e8; limit /= 10) {
        double below = limit;
        double above = limit;
        for (int i = 0; i < 4; ++i) {
            values.insert(values.end(), {below, -below, above, -above});
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, 1e300);
        }
    }
    // Ties: at four decimals a value ends in an exact 5 when it is an odd
    // multiple of 1/32; at fewer decimals, of 1/2, 1/4 and 1/8.
    for (int64_t k = -4000; k <= 4000; k += 1) {
        for (double step : {0.5, 0.25, 0.125, 0.03125}) {
            const double tie = static_cast<double>(2 * k + 1) * step;
            values.insert(values.end(), {tie, std::nextafter(tie, 1e300), std::nextafter(tie, -1e300)});
        }
        values.push_back(static_cast<double>(k) * 1e9 + 0.03125);
    }
    // Floats as a program stores its coordinates: a stride through every bit pattern.
    for (uint64_t bits = 0; bits < (uint64_t{1} << 32); bits += 40009) {
        const auto pattern = static_cast<uint32_t>(bits);
        float f = 0;
        std::memcpy(&f, &pattern, sizeof f);
        if (!std::isnan(f)) values.push_back(f);
    }
    std::mt19937_64 random(20261214);
    for (int i = 0; i < 20000; ++i) {
        const double magnitude = std::ldexp(1.0, static_cast<int>(random() % 120) - 60);
        values.push_back((static_cast<double>(random() >> 11) * 0x1p-53 - 0.5) * magnitude);
    }
    int failures = 0;
    for (double v : values) {
        for (int decimals = 0; decimals <= 10; ++decimals) {
            if (decimals != 4 && decimals != 0 && decimals != 6 && random() % 4 != 0) continue;
            const std::string ours = FormatFixed(v, decimals);
            const std::string printf = Printf("%.*f", decimals, v);
            if (ours != printf && ++failures <= 20) {
                ADD_FAILURE() << std::hexfloat << v << " at " << decimals << ": " << ours << " against " << printf;
            }
            // A writer's own buffer gets the same text, or is told to use the general form.
            char buffer[kShortFixedBytes];
            const char* first = WriteShortFixed(buffer + sizeof buffer, v, decimals);
            const bool shortForm = decimals <= 9 && std::fabs(v) * std::pow(10.0, decimals) < 1e18;
            if ((first != nullptr) != shortForm ||
                (first != nullptr && std::string(first, static_cast<const char*>(buffer + sizeof buffer)) != printf)) {
                if (++failures <= 20) ADD_FAILURE() << std::hexfloat << v << " at " << decimals << " in a buffer";
            }
        }
    }
    EXPECT_EQ(failures, 0);
    // A prefix goes before the number, whether it is written the short way or not, and whatever its length.
    for (const char* prefix : {"", " ", "X ", " Y ", "a prefix longer than sixteen bytes "}) {
        for (double v : {-0.03125, 12.5, 1e300, -std::numeric_limits<double>::infinity()}) {
            SCOPED_TRACE(prefix);
            std::string appended = "G1 ";
            AppendFixed(appended, prefix, v, 4);
            EXPECT_EQ(appended, "G1 " + std::string(prefix) + Printf("%.*f", 4, v));
        }
    }
}

// Plain decimals are read without the general conversion; they must give the
// same double, and use the same characters, as from_chars in every form.
TEST(NumberText, ReadsEveryFormOfDecimalAsFromCharsDoes) {
    std::vector<std::string> texts = {"0", "-0", "+0", "-0.0", "1.", "-1.", ".5", "-.5", "+.5", "1e5", "1E-5",
                                      "2.5e", "2.5e+", "1.5x", "12,5", "--1", "1.2.3", "9007199254740992",
                                      "9007199254740993", "9007199254740993.0", "18446744073709551615",
                                      "18446744073709551616", "1234567890123456789", "12345678901234567890",
                                      "0.1234567890123456789", "0.0000000000000000000001",
                                      "1.0000000000000000000001", "4503599627370495.5", "0.30000000000000004"};
    std::mt19937_64 random(36);
    const char* const tails[] = {"", " ", "e", "e2", "E-2", ".", "x", ",", "-", "0"};
    for (int i = 0; i < 60000; ++i) {
        std::string text;
        const uint64_t sign = random() % 6;
        if (sign == 0) text += '-';
        if (sign == 1) text += '+';
        if (sign == 2) text += ' ';
        const int whole = static_cast<int>(random() % 21);
        const int fraction = static_cast<int>(random() % 26) - 2;
        for (int k = 0; k < whole; ++k) text += static_cast<char>('0' + random() % 10);
        if (fraction >= 0) text += '.';
        for (int k = 0; k < fraction; ++k) text += static_cast<char>('0' + random() % 10);
        if (random() % 4 == 0) text += tails[random() % std::size(tails)];
        texts.push_back(text);
        // And the texts a writer makes: shortest and fixed forms of doubles.
        const double v = std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 100) - 90);
        char buffer[400];
        texts.emplace_back(buffer, std::to_chars(buffer, buffer + sizeof buffer, -v).ptr);
        texts.emplace_back(buffer, std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed,
                                                 static_cast<int>(random() % 23))
                                       .ptr);
    }
    int failures = 0;
    for (const std::string& text : texts) {
        // The reference: blanks and one '+' skipped, then from_chars (which refuses "+-").
        std::size_t at = text.find_first_not_of(' ');
        if (at == std::string::npos) at = text.size();
        if (at < text.size() && text[at] == '+' && !(at + 1 < text.size() && text[at + 1] == '-')) ++at;
        double expected = 7;
        const auto r = std::from_chars(text.data() + at, text.data() + text.size(), expected);
        const std::size_t expectedUsed = r.ec != std::errc() ? 0 : static_cast<std::size_t>(r.ptr - text.data());
        if (expectedUsed == 0) expected = 7;
        double got = 7;
        const std::size_t used = ReadNumber(text, got);
        if ((used != expectedUsed || std::memcmp(&got, &expected, sizeof got) != 0) && ++failures <= 20) {
            ADD_FAILURE() << "'" << text << "': " << used << " " << std::hexfloat << got << " against " << expectedUsed
                          << " " << expected;
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(NumberText, ReadsAsStrtodDoesInTheCLocale) {
    struct ReadCase {
        const char* text;
        std::size_t used;
        double value;
    };
    const ReadCase cases[] = {
        {"1.5", 3, 1.5},       {"  -2.25 rest", 7, -2.25}, {"+3", 2, 3},   {".5", 2, 0.5},
        {"5.", 2, 5},          {"1e3,", 3, 1000},          {"1,5", 1, 1},  {"abc", 0, 0},
        {"", 0, 0},            {"-", 0, 0},                {"+-1", 0, 0},  {"1e999", 0, 0},
        {"\t\n7", 3, 7},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.text);
        double v = 0;
        EXPECT_EQ(ReadNumber(c.text, v), c.used);
        if (c.used > 0) {
            EXPECT_EQ(v, c.value);
        }
    }
    double inf = 0;
    EXPECT_EQ(ReadNumber("inf", inf), 3u);
    EXPECT_TRUE(std::isinf(inf));
    EXPECT_EQ(ParseNumber(" 2.5 "), 2.5);
    EXPECT_FALSE(ParseNumber("2.5x"));
    EXPECT_FALSE(ParseNumber("2,5"));
    float pair[2] = {};
    EXPECT_EQ(ReadNumbers("1.5, -2", ',', pair), 2u);
    EXPECT_EQ(pair[1], -2.0f);
    EXPECT_EQ(ReadNumbers("1.5;2", ',', pair), 1u);
    int32_t ints[3] = {};
    EXPECT_EQ(ReadNumbers("1,+2,-3", ',', ints), 3u);
    EXPECT_EQ(ints[2], -3);
}

TEST(NumberText, ACommaLocaleChangesNothing) {
    test_locale::ScopedCommaLocale comma;
    // The locale really is in force for streams (and printf when it could be made).
    std::ostringstream stream;
    stream << 1.5;
    EXPECT_EQ(stream.str(), "1,5");
    EXPECT_EQ(comma.printfComma, comma.cLibrary);
    for (double v : kValues) {
        SCOPED_TRACE(v);
        for (int decimals : {0, 3, 6}) EXPECT_EQ(FormatFixed(v, decimals).find(','), std::string::npos);
    }
    EXPECT_EQ(FormatFixed(2.5, 3), "2.500");
    EXPECT_EQ(FormatGeneral(1500.25), "1500.25");
    double v = 0;
    EXPECT_EQ(ReadNumber("2.5", v), 3u);
    EXPECT_EQ(v, 2.5);
    // The texts built on them: points and positions of the settings, the
    // settings header of a program file, labels.
    EXPECT_EQ(Position(1.5f, -2, 3.25f, 0, 0, 0).ToText(), "1.500000,-2.000000,3.250000,0.000000,0.000000,0.000000");
    const std::optional<Point> p = Point::FromText("1.5,-2.25");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->x, 1.5f);
    EXPECT_EQ(p->y, -2.25f);
    EXPECT_EQ(Position::FromText(Position(1.5f, 2, 3, 4, 5, 6.5f).ToText()), Position(1.5f, 2, 3, 4, 5, 6.5f));
    EXPECT_EQ(ParseKeyValues("kw:1.7 fr:2250.5")["kw"], 1.7f);
    EXPECT_EQ(FloatToString(1.23456f, 3), "1.235");
}

}  // namespace
