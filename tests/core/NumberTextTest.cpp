#include "core/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <sstream>
#include <string>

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
