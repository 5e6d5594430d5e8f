/*
 * Pins down the text side of the error codes: the literal names of a sample of values, the shape
 * and uniqueness of the names across the whole range, and the empty string outside it. The last
 * test ties the displayed text to Translate applied to the same name, so a name doubles as the
 * lookup key of its translation.
 */
#include "core/ErrorCode.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/Translation.h"

namespace {

TEST(ErrorCode, NamesOfTheFixedValues) {
    struct Case {
        int value;
        const char* name;
    };
    const Case cases[] = {
        {0, "No Error"},           {1, "ecUnableToConnect"},  {5, "ecControllerError"},
        {16, "ecLimitCFault"},     {17, "ecServoXFault"},     {26, "ecLoadProgram"},
        {31, "ecDstInvalido"},     {38, "ecInvalidDXF"},      {42, "ecWorkSaveError"},
        {43, "ecServoFault"},      {44, "ecWorkRestored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_STREQ(ErrorCodeName(static_cast<ErrorCode>(c.value)), c.name);
    }
}

TEST(ErrorCode, EveryValueHasADistinctName) {
    std::set<std::string> names;
    for (int value = 0; value < kErrorCodeCount; ++value) {
        const std::string name = ErrorCodeName(static_cast<ErrorCode>(value));
        EXPECT_FALSE(name.empty()) << value;
        // rfind with position 0 can match at the start alone, so this is a prefix test.
        EXPECT_TRUE(value == 0 || name.rfind("ec", 0) == 0) << name;
        names.insert(name);
    }
    // The set drops repeats, so two values sharing a name would leave fewer than 45.
    EXPECT_EQ(names.size(), 45u);
}

TEST(ErrorCode, ValueWithoutNameGivesEmptyText) {
    EXPECT_STREQ(ErrorCodeName(static_cast<ErrorCode>(45)), "");
    EXPECT_STREQ(ErrorCodeName(static_cast<ErrorCode>(-1)), "");
}

// The process-wide translator keeps the language of a text once looked up,
// so the check accepts either language.
TEST(ErrorCode, TextIsTheTranslatedName) {
    const std::string servo = GetErrorCodeText(ecServoFault);
    EXPECT_TRUE(servo == "Servo error" || servo == "Erro de servo") << servo;
    // Starts at 1 because the text of ecNoError equals its name, which the EXPECT_NE below would
    // reject.
    for (int value = 1; value < kErrorCodeCount; ++value) {
        const auto code = static_cast<ErrorCode>(value);
        SCOPED_TRACE(ErrorCodeName(code));
        EXPECT_EQ(GetErrorCodeText(code), Translate(ErrorCodeName(code)));
        EXPECT_NE(GetErrorCodeText(code), ErrorCodeName(code));  // every name has a row
    }
    EXPECT_EQ(GetErrorCodeText(ecNoError), "No Error");
    EXPECT_EQ(GetErrorCodeText(static_cast<ErrorCode>(45)), "");
}

}  // namespace
