/*
 * Tests the single parameter classes apart from the full set: text form, raw byte form, the
 * modified flag and copying. The table-driven tests pick an object by kind from AllClasses and
 * reach it through ParameterBase, so they exercise the virtual interface that storage code relies
 * on. Values enter through FromString, Set or SetValue, and these differ in what they do to the
 * flag. FromString leaves it alone except for text, Set marks a change or marks regardless
 * depending on the class, and SetValue stores the flag it is handed.
 */
#include "params/Parameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

// One instance of every class, so a table of cases can name them by kind.
struct AllClasses {
  ParameterUInt uint{"UInt", 1, BoardScope, Persistent, 7};
  ParameterUInt64 uint64{"UInt64", 2, BoardScope, Persistent, 7};
  ParameterFloat real{"Float", 3, BoardScope, Persistent, 80};
  ParameterBool flag{"Bool", 4, BoardScope, Persistent, false};
  ParameterPoint point{"Point", 5, ApplicationScope, Persistent, Point{1, 2}};
  ParameterPosition position{"Position", 6, ApplicationScope, Persistent, Position{1, 2, 3, 4, 5, 6}};
  ParameterPositionI positionI{"PositionI", 7, BoardScope, Transient, PositionI{1, 2, 3, 4, 5, 6}};
  ParameterInputPin input{"Input", 8, BoardScope, Persistent, InputPin{5, true}};
  ParameterOutputPin output{"Output", 9, BoardScope, Persistent, OutputPin{6, false}};
  ParameterString text{"Text", 10, ApplicationScope, Persistent, "abc"};
  ParameterMachineModes mode{"Mode", 11, BoardScope, Persistent, 2};

  // Any kind without a line of its own ends up at the text parameter, so a new class needs an
  // entry here before a table can name it.
  ParameterBase& ByName(const std::string& kind) {
    if (kind == "uint") return uint;
    if (kind == "uint64") return uint64;
    if (kind == "float") return real;
    if (kind == "bool") return flag;
    if (kind == "point") return point;
    if (kind == "position") return position;
    if (kind == "positionI") return positionI;
    if (kind == "input") return input;
    if (kind == "output") return output;
    if (kind == "mode") return mode;
    return text;
  }
};

TEST(ParameterTextForm, ParsesAndWritesEachClass) {
  struct Case {
    const char* kind;
    const char* text;
    const char* written;  // whole text form after parsing `text`
  };
  // Negative text wraps to the width of the type: -1 becomes 2^32 - 1 = 4294967295, and -2 becomes
  // 2^64 - 2 in the 64-bit class. For the pin, 70000 - 65536 = 4464 remains. Bool and polarity
  // turn a non-zero number into 1, so "12,5" is written as "12,1".
  const Case cases[] = {
      {"uint", "42", "42"},
      {"uint", "  17abc", "17"},  // leading blanks and trailing text as stoul takes them
      {"uint", "-1", "4294967295"},
      {"uint", "4294967295", "4294967295"},
      {"uint64", "18446744073709551615", "18446744073709551615"},
      {"uint64", "-2", "18446744073709551614"},
      {"float", "80", "80.000000"},
      {"float", "-0.33", "-0.330000"},
      {"bool", "2", "1"},
      {"bool", "0", "0"},
      {"point", "1000,2000", "1000.000000,2000.000000"},
      {"position", "0,122,225,1,0,0", "0.000000,122.000000,225.000000,1.000000,0.000000,0.000000"},
      {"positionI", "-1,2,-3,4,-5,6", "-1,2,-3,4,-5,6"},
      {"input", "3,1", "3,1"},
      {"input", "70000,0", "4464,0"},  // the pin number is kept in 16 bits
      {"output", "12,5", "12,1"},
      {"text", "a, b & <c>", "a, b & <c>"},
      {"mode", "4", "4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " '" + c.text + "'");
    AllClasses all;
    ParameterBase& p = all.ByName(c.kind);
    p.FromString(c.text);
    EXPECT_EQ(p.ToString(), c.written);
    // The written form reads back to the same value.
    AllClasses again;
    // The second object starts from its defaults, so a written form that failed to parse could not
    // pass on the value left by the first parse.
    ParameterBase& q = again.ByName(c.kind);
    q.FromString(p.ToString());
    EXPECT_EQ(q.ToString(), c.written);
  }
}

TEST(ParameterTextForm, ParseErrorsLeaveTheValue) {
  struct Case {
    const char* kind;
    const char* text;
    const char* message;  // runtime_error text, or "" for a standard conversion error
  };
  // 4294967296 is one past the 32-bit range and must be refused, not wrapped. Where unsigned long
  // has 64 bits, stoul alone would accept it, so the class needs its own range check. "- 5" fails
  // because no blank may stand between sign and digits. A composite with an unreadable component,
  // such as "1,2,x", reports a wrong count, and the two pin classes share the wording of the point
  // class.
  const Case cases[] = {
      {"uint", "abc", ""},
      {"uint", "4294967296", ""},
      {"uint", "- 5", ""},
      {"uint64", "abc", ""},
      {"uint64", "18446744073709551616", ""},
      {"float", "abc", ""},
      {"bool", "yes", ""},
      {"point", "1.5", "Wrong number of values in point."},
      {"point", "", "Wrong number of values in point."},
      {"position", "1,2,3,4,5", "Wrong number of values in position."},
      {"positionI", "1,2,x", "Wrong number of values in positioni."},
      {"input", "3", "Wrong number of values in point."},
      {"output", "", "Wrong number of values in point."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " '" + c.text + "'");
    AllClasses all;
    ParameterBase& p = all.ByName(c.kind);
    // Taken before the parse, so a composite that stored its first components and then failed on a
    // later one would be caught.
    const std::string before = p.ToString();
    if (*c.message != '\0') {
      try {
        p.FromString(c.text);
        // Reached when FromString returns normally, which would mean that bad text was accepted.
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), c.message);
      }
    } else {
      EXPECT_ANY_THROW(p.FromString(c.text));
    }
    EXPECT_EQ(p.ToString(), before) << "a failed parse changed the value";
    EXPECT_FALSE(p.modified);
  }
}

TEST(ParameterTextForm, ComponentsOfCompositeValues) {
  AllClasses all;
  // The second argument picks one component and the text then holds a single number; the other
  // components keep their values.
  all.point.FromString("7.5", 1);
  EXPECT_EQ(all.point.ToString(), "1.000000,7.500000");
  EXPECT_EQ(all.point.ToString(0), "1.000000");
  all.position.FromString("-9", 5);
  EXPECT_EQ(all.position.ToString(), "1.000000,2.000000,3.000000,4.000000,5.000000,-9.000000");
  EXPECT_EQ(all.position.ToString(2), "3.000000");
  all.positionI.FromString("11", 0);
  EXPECT_EQ(all.positionI.ToString(0), "11");
  all.input.FromString("9", 0);
  all.input.FromString("0", 1);
  EXPECT_EQ(all.input.ToString(), "9,0");
  EXPECT_EQ(all.input.ToString(0), "9");
  // The pin classes accept an index beyond 1 here and give "0", while point and position throw
  // out_of_range for an index past their last component.
  EXPECT_EQ(all.input.ToString(3), "0");
  // Position has components 0 to 5 and point has 0 and 1, so 6 and 2 are the first indexes out of
  // range.
  EXPECT_THROW(all.position.FromString("1", 6), std::out_of_range);
  EXPECT_THROW(all.point.ToString(2), std::out_of_range);
}

TEST(ParameterTextForm, ModifiedFlagAfterParse) {
  AllClasses all;
  // Set by hand beforehand, because a flag that was false from the start could not tell keeping
  // from clearing.
  all.real.modified = true;
  all.real.FromString("3");
  EXPECT_TRUE(all.real.modified) << "parsing keeps the flag";
  all.text.modified = true;
  all.text.FromString("x");
  EXPECT_FALSE(all.text.modified) << "a text parameter's parse clears it";
  all.position.FromString("1,1,1,1,1,1");
  EXPECT_FALSE(all.position.modified);
}

TEST(ParameterSet, FloatAndBoolMarkOnlyChanges) {
  ParameterFloat f{"F", 1, BoardScope, Persistent, 80};
  // 80 is the value the object was built with, so nothing changes and no mark is due.
  f.Set(80.0f);
  EXPECT_FALSE(f.modified);
  f.Set(std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(f.modified);
  f.modified = false;
  f.Set(std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(f.modified) << "NaN never compares equal";

  ParameterBool b{"B", 2, BoardScope, Persistent, true};
  const bool same = true;
  b.Set(&same);
  EXPECT_FALSE(b.modified);
  b.Set(false);
  EXPECT_TRUE(b.modified);
  EXPECT_FALSE(b.Get());
}

TEST(ParameterSet, OtherClassesAlwaysMark) {
  ParameterUInt u{"U", 1, BoardScope, Persistent, 5};
  // Same value as the default and still marked, unlike float and bool: these classes do not
  // compare before they store.
  u.Set(5u);
  EXPECT_TRUE(u.modified);
  ParameterPosition p{"P", 2, BoardScope, Persistent};
  p.Set(Position{});
  EXPECT_TRUE(p.modified);
  ParameterString s{"S", 3, ApplicationScope, Persistent, "a"};
  s.Set(std::string("a"));
  EXPECT_TRUE(s.modified);
}

TEST(ParameterSet, SetValueStoresTheGivenFlag) {
  ParameterFloat f{"F", 1, BoardScope, Persistent, 1};
  // The flag starts out true and the value stays 1, so a false flag afterwards can come from
  // nothing but the argument of SetValue.
  f.modified = true;
  const float v = 1;
  f.SetValue(&v, false);
  EXPECT_FALSE(f.modified);
  ParameterPoint p{"P", 2, ApplicationScope, Persistent};
  const Point q{3, 4};
  p.SetValue(&q, true);
  EXPECT_TRUE(p.modified);
  EXPECT_EQ(p.ToString(), "3.000000,4.000000");
}

TEST(ParameterRawForm, SizesAndLittleEndianLayout) {
  AllClasses all;
  EXPECT_EQ(all.uint.Size(), 4u);
  EXPECT_EQ(all.uint64.Size(), 8u);
  EXPECT_EQ(all.real.Size(), 4u);
  EXPECT_EQ(all.flag.Size(), 1u);
  // Two floats of 4 bytes make 8, and six components of 4 bytes make 24. A pin fills 4 bytes: two
  // for the number, one for the polarity and one that is written as zero.
  EXPECT_EQ(all.point.Size(), 8u);
  EXPECT_EQ(all.position.Size(), 24u);
  EXPECT_EQ(all.positionI.Size(), 24u);
  EXPECT_EQ(all.input.Size(), 4u);
  EXPECT_EQ(all.output.Size(), 4u);

  // Pin 0x0102, positive: bytes 02 01 01 00.
  const unsigned char pinBytes[4] = {0x02, 0x01, 0x07, 0xAA};
  all.input.SetValue(pinBytes, false);
  EXPECT_EQ(all.input.Get().pin, 0x0102);
  EXPECT_TRUE(all.input.Get().polarity) << "any non-zero polarity byte is positive";
  unsigned char out[4] = {};
  ASSERT_TRUE(all.input.CopyTo(out, sizeof out));
  const unsigned char expected[4] = {0x02, 0x01, 0x01, 0x00};
  EXPECT_EQ(std::memcmp(out, expected, 4), 0);

  const unsigned char boolByte = 0x10;
  all.flag.SetValue(&boolByte, false);
  EXPECT_EQ(all.flag.ToString(), "1");
}

TEST(ParameterRawForm, StringRoundTripsThroughItsRawForm) {
  ParameterString s{"S", 1, ApplicationScope, Persistent, "host.local"};
  // Ten characters plus the terminator. SetValue is given no length, so it depends on that extra
  // byte to find the end of the text.
  EXPECT_EQ(s.Size(), 11u);
  char small[5];
  // Five bytes cannot hold the eleven, and the copy is refused as a whole instead of being cut
  // short.
  EXPECT_FALSE(s.CopyTo(small, sizeof small));
  char buffer[32];
  ASSERT_TRUE(s.CopyTo(buffer, sizeof buffer));
  ParameterString t{"T", 2, ApplicationScope, Persistent};
  t.SetValue(buffer, false);
  EXPECT_EQ(t.Get(), "host.local");
}

TEST(ParameterCopy, CopiesNameIdFlagsAndValue) {
  ParameterPosition p{"P", 13, BoardScope, Persistent, Position{1, 2, 3, 4, 5, 6}};
  // Marked before the copy, since a new parameter starts unmarked and a lost flag would otherwise
  // go unnoticed.
  p.modified = true;
  ParameterPosition q = p;
  EXPECT_EQ(q.name, "P");
  EXPECT_EQ(q.id, 13);
  EXPECT_TRUE(q.modified);
  EXPECT_EQ(q.scope, BoardScope);
  EXPECT_EQ(q.ToString(), p.ToString());
}

}  // namespace
