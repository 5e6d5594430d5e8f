/*
 * Feeds byte strings held in memory to DxfGroupReader and checks the groups it cuts, the input it
 * refuses and the doubles that DxfGroup::Real gives. Both reader tests go through ReadAll, which
 * drains a reader into copies and turns a DxfFormatError into a flag. The test of reals uses no
 * reader and sets a group's text itself. The rows of each table run under SCOPED_TRACE, so a
 * failure names its row.
 */
#include "parts/DxfGroups.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct ReadGroup {
  int code;
  std::string text;
  std::size_t line;
};

// Every group of a text file, or nothing when the reader refuses it.
std::vector<ReadGroup> ReadAll(const std::string& bytes, bool& refused) {
  // Declared outside the try, so groups cut before a refusal stay in the result. Callers must go
  // by the flag: an empty input gives no groups either, yet is not refused.
  std::vector<ReadGroup> groups;
  refused = false;
  try {
    DxfGroupReader reader(bytes);
    DxfGroup g;
    while (reader.Next(g)) groups.push_back({g.code, std::string(g.text), g.line});
  } catch (const DxfFormatError& e) {
    // Checked here, so every refused row checks the message too; an exception of another type
    // passes through and fails the test.
    EXPECT_STREQ(e.what(), "Unsupported dxf format.");
    refused = true;
  }
  return groups;
}

// A std::string made from a literal stops at its first NUL, so the two parts are joined around an
// explicit one.
std::string Nul(const char* before, const char* after) { return std::string(before) + '\0' + after; }

// The text reader takes its codes and values as CAD systems and editors
// write them: blanks and CR around both, a NUL ending a value, codes with a
// sign or leading zeros. A faster line reader must cut every line the same.
TEST(DxfGroupReader, TextLinesAreCutAndTrimmedAsWritten) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<ReadGroup> groups;
  };
  // The byte-order mark is a literal of its own because "\xBF0" would take the 0 as a further hex
  // digit.
  const Case cases[] = {
      {"plain", "0\nLINE\n10\n1.5\n", {{0, "LINE", 1}, {10, "1.5", 3}}},
      {"CR LF", "0\r\nLINE\r\n10\r\n1.5\r\n", {{0, "LINE", 1}, {10, "1.5", 3}}},
      {"blanks around code and value", "  10 \r\n \t1.5\t \r\n", {{10, "1.5", 1}}},
      {"blanks inside a value stay", "1\n  two  words \n", {{1, "two  words", 1}}},
      {"sign and leading zeros", "+10\n1\n010\n2\n0000000005\n3\n", {{10, "1", 1}, {10, "2", 3}, {5, "3", 5}}},
      {"code of ten digits", "1000000000\nx\n", {{1000000000, "x", 1}}},
      {"code after a form feed", "\f7\nx\n", {{7, "x", 1}}},
      {"empty value", "1\n\n2\n \r\n", {{1, "", 1}, {2, "", 3}}},
      {"last line without its end", "1\nA\n2\nB", {{1, "A", 1}, {2, "B", 3}}},
      {"byte-order mark", "\xEF\xBB\xBF" "0\nSECTION\n", {{0, "SECTION", 1}}},
      {"NUL ends a value", Nul("1\nAB", "CD\n2\nE\n"), {{1, "AB", 1}, {2, "E", 3}}},
      {"NUL ends a code", Nul("1", "junk\nA\n"), {{1, "A", 1}}},
      {"NULs in several lines, far apart",
       Nul("1\nA\n2\n", "B\n3\n") + Nul("C ", "\n4\nD\n5\nE\n"),
       {{1, "A", 1}, {2, "", 3}, {3, "C", 5}, {4, "D", 7}, {5, "E", 9}}},
      {"NUL just before a line end", Nul("1\nA", "\n2\nB\n"), {{1, "A", 1}, {2, "B", 3}}},
      {"NUL in the last line", Nul("1\nA\n2\nB", "C"), {{1, "A", 1}, {2, "B", 3}}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool refused = true;
    const std::vector<ReadGroup> groups = ReadAll(c.bytes, refused);
    EXPECT_FALSE(refused);
    // Fatal, because the loop below indexes the expected groups by the size of the read ones.
    ASSERT_EQ(groups.size(), c.groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
      EXPECT_EQ(groups[i].code, c.groups[i].code) << i;
      EXPECT_EQ(groups[i].text, c.groups[i].text) << i;
      EXPECT_EQ(groups[i].line, c.groups[i].line) << i;
    }
  }
}

TEST(DxfGroupReader, ACodeThatIsNoCountIsRefused) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The value is what counts, not its digits: 0000000005 reads as 5 above, while 99999999999 is
  // past 4294967295.
  const Case cases[] = {
      {"empty code", "\nA\n"},
      {"blank code", " \t\r\nA\n"},
      {"negative code", "-1\nA\n"},
      {"code with a fraction", "10.5\nA\n"},
      {"code with a letter", "1x\nA\n"},
      {"two numbers", "1 0\nA\n"},
      {"beyond 32 bits", "99999999999\nA\n"},
      {"sign only", "+\nA\n"},
      {"two signs", "+-1\nA\n"},
      {"code without its value", "0\nLINE\n10\n"},
      {"code cut by a NUL to nothing", Nul("", "10\nA\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool refused = false;
    ReadAll(c.bytes, refused);
    EXPECT_TRUE(refused);
  }
}

// Values read as reals come out as the nearest double of their text, as a
// general decimal reader gives it, whatever their form.
TEST(DxfGroupReader, RealValuesReadToTheNearestDouble) {
  struct Case {
    const char* text;
    double value;
  };
  // A double holds powers of ten exactly up to 10^22, so 1e-22 comes out right from one division
  // and 1e-23 need not.
  const Case cases[] = {
      {"1.5", 1.5},
      {"  -0.25 ", -0.25},
      {"+12.75", 12.75},
      {"0.1", 0.1},
      {"-0", -0.0},
      {"1e3", 1000},
      {"2.5E-3", 2.5e-3},
      {"1.", 1},
      {".5", 0.5},
      {"123456789.123456789", 123456789.123456789},
      {"9007199254740993", 9007199254740992.0},  // 2^53 + 1: a tie, to the even neighbour
      {"0.30000000000000004", 0.30000000000000004},
      {"3.1415926535897932384626", 3.1415926535897932384626},
      {"0.0000000000000000000001", 1e-22},
      {"0.00000000000000000000001", 1e-23},
      {"0.000000000000000001", 1e-18},
      {"-4503599627370495.5", -4503599627370495.5},
      {"9007199254740992", 9007199254740992.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DxfGroup g;
    g.text = c.text;
    const double v = g.Real();
    EXPECT_EQ(v, c.value);
    // -0.0 == 0.0 holds, so only the sign bit shows whether "-0" kept its sign.
    EXPECT_EQ(std::signbit(v), std::signbit(c.value));
  }
  // A C-style reader such as strtod would take "nan", "inf" and "0x10", and stop quietly before
  // the x of "1.5x"; 1e400 is beyond the largest double, about 1.8e308.
  for (const char* bad : {"", "-", "1e400", "nan", "inf", "1,5", "0x10", "1.5x"}) {
    SCOPED_TRACE(bad);
    DxfGroup g;
    g.text = bad;
    EXPECT_THROW((void)g.Real(), DxfFormatError);
  }
}

}  // namespace
