#include "core/ErrorCode.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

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
        EXPECT_TRUE(value == 0 || name.rfind("ec", 0) == 0) << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 45u);
}

TEST(ErrorCode, ValueWithoutNameGivesEmptyText) {
    EXPECT_STREQ(ErrorCodeName(static_cast<ErrorCode>(45)), "");
    EXPECT_STREQ(ErrorCodeName(static_cast<ErrorCode>(-1)), "");
}

}  // namespace
