#include "core/MessageRegistry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The registry is process-wide: every test uses codes of its own.

TEST(MessageRegistry, LaterRowOrTableWins) {
    const MessageEntry first[] = {{3, "B"}, {4, "four"}};
    const MessageEntry second[] = {{3, "A"}};
    RegisterMessages(first, 2);
    RegisterMessages(second, 1);
    EXPECT_EQ(GetMessageText(3), "A");
    EXPECT_EQ(GetMessageText(4), "four");

    const MessageEntry sameTable[] = {{5, "old"}, {5, "new"}};
    RegisterMessages(sameTable, 2);
    EXPECT_EQ(GetMessageText(5), "new");
}

TEST(MessageRegistry, NonPositiveCountRegistersNothing) {
    const MessageEntry rows[] = {{6, "six"}};
    RegisterMessages(rows, 0);
    RegisterMessages(rows, -1);
    EXPECT_EQ(GetMessageText(6), "Erro 6");
}

TEST(MessageRegistry, CodeWithoutTextGivesErro) {
    const MessageEntry empty[] = {{7, ""}};
    RegisterMessages(empty, 1);
    struct Case {
        int code;
        const char* text;
    };
    const Case cases[] = {{1022, "Erro 1022"}, {-5, "Erro -5"}, {7, "Erro 7"}, {65535, "Erro 65535"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(GetMessageText(c.code), c.text);
    }
}

// A failed lookup used to insert the code with an empty text; asking again
// must give the same answer, and registering the code later must still work.
TEST(MessageRegistry, FailedLookupLeavesCodeRegistrable) {
    EXPECT_EQ(GetMessageText(1013), "Erro 1013");
    EXPECT_EQ(GetMessageText(1013), "Erro 1013");
    const MessageEntry rows[] = {{1013, "Timeout"}};
    RegisterMessages(rows, 1);
    EXPECT_EQ(GetMessageText(1013), "Timeout");
}

}  // namespace
