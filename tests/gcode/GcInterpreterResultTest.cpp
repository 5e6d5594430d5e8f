// Result codes and line numbers of the interpreter for small programs: one
// table of cases per area (reader, parser, execution, motion, canned cycles).

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/MessageRegistry.h"
#include "core/Translation.h"
#include "gcode/GcDOM.h"
#include "gcode/GcMessages.h"
#include "gcode/GcInterpreter.h"
#include "GcInterpreterTestSupport.h"

namespace {

// One row of a table. The program is a std::string rather than a plain C string so that a row can
// hold NUL bytes, given with an explicit length: std::string("G0 X1\n\0\n", 8) keeps the NUL and
// the line feed behind it, where a C string would end at the sixth character.
struct ResultCase {
  const char* name;
  std::string program;
  int32_t result;
  int32_t line;  // LineNumber after the load; -1 to skip
};

// Loads every row through its own LoadProgram call and compares the code and then the line. The
// checks are EXPECT, so one failing row does not hide the rows after it, and the trace names the
// row that failed.
void RunCases(const ResultCase* cases, std::size_t count, GcLengthUnits unit = GcMillimetre) {
  for (std::size_t n = 0; n < count; ++n) {
    const ResultCase& c = cases[n];
    SCOPED_TRACE(c.name);
    const GcLoadResult load = LoadProgram(c.program, unit);
    // The codes are what is compared. The text only enters the failure output, so a table whose
    // test does not call RegisterGcodeMessages still checks the same thing.
    EXPECT_EQ(load.result, c.result) << GetMessageText(load.result);
    if (c.line >= 0) {
      EXPECT_EQ(load.line, c.line);
    }
  }
}

// The parentheses pick the constructor that takes a count and a character. The count must not be
// negative: the cast would make a huge length of it and the constructor would throw.
std::string Repeat(char ch, int count) { return std::string(static_cast<std::size_t>(count), ch); }

// A refused character is named with the word it stands in, so that the
// operator can find it on the reported line.
TEST(GcInterpreterResult, ABadCharacterIsNamedWithItsWord) {
  RegisterGcodeMessages();
  const struct {
    const char* name;
    std::string program;
    // Expected detail: the refused character in quotes, then the word it stands in with its blanks
    // gone. "I -1.5258789e-05" comes back as I-1.5258789e-05, the capital E of X1.5E3 as a small
    // e, and bytes that are not printable ASCII as hex in angle brackets. A character standing
    // alone on its line, such as "%", has no "in" part.
    const char* detail;
  } cases[] = {
      {"number in exponent form", "G2 X1 Y0 I -1.5258789e-05 J0\n", "'e' in I-1.5258789e-05"},
      {"exponent before another word", "G00 X1.5E3 Y2\n", "'e' in X1.5e3"},
      {"second decimal point", "G1 X1.2.3 F1\n", "'.' in X1.2.3"},
      {"word starting with e", "E1\n", "'e' in e1"},
      {"word starting with a digit", "G0 X1\n12\n", "'1' in 12"},
      {"percent line inside a plain file", "G0 X1\n%\nG0 X2\n", "'%'"},
      {"non-ASCII outside a comment", "G0 X1 \xc3\xa9\n", "'<C3>' in X1<C3><A9>"},
      // A NUL in the first 4 KiB refuses the file as not text (LineReader);
      // one further on is a bad character like any other.
      {"NUL byte after the first 4 KiB", Repeat('\n', 4096) + std::string("G0 X1\n\0\n", 8), "'<00>'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GcInterpreter interpreter;
    GcDOM document;
    const int32_t result = interpreter.LoadText(c.program, document);
    // ASSERT ends the whole test here, not just this row: the detail compared next describes a bad
    // character only if that is how the load was refused.
    ASSERT_EQ(result, kGcBadCharacterUsed) << GetMessageText(result);
    EXPECT_EQ(interpreter.RefusalOf(result).detail, c.detail);
  }
  // The counterpart: G5 is refused as an unknown G code, not for a bad character, so its detail
  // must stay empty. This catches a detail being handed out with a refusal that has none.
  GcInterpreter interpreter;
  GcDOM document;
  const int32_t result = interpreter.LoadText("G5\n", document);
  EXPECT_EQ(interpreter.RefusalOf(result).detail, "");
}

// A program's refusal as the operator reads it: its code, line and detail.
struct RefusalCase {
  const char* name;
  std::string program;
  // Compared with the code in the Refusal that RefusalOf builds, not with the value LoadText
  // returned. The distinction matters for a program cut short, where the refusal names the cut and
  // moves the fault itself into the detail.
  int32_t code;
  int32_t line;
  std::string detail;
};

// Loads each program as text into a new interpreter and asks that same interpreter to explain its
// own result. Code, line and detail are checked separately, so a failure shows which of the three
// is wrong.
void ExpectRefusals(const std::vector<RefusalCase>& cases) {
  // Some expected details quote a message text, such as "R i j k words all missing for arc", so
  // the texts are registered before the first load.
  RegisterGcodeMessages();
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    GcInterpreter interpreter;
    GcDOM document;
    const int32_t result = interpreter.LoadText(c.program, document);
    const GcInterpreter::Refusal refusal = interpreter.RefusalOf(result);
    EXPECT_EQ(refusal.code, c.code) << GetMessageText(refusal.code);
    EXPECT_EQ(refusal.line, c.line);
    EXPECT_EQ(refusal.detail, c.detail);
  }
}

// Refusals of a word the reader could not read name the character and the
// word, so that the operator finds them on the line.
TEST(GcInterpreterResult, ARefusedWordIsNamed) {
  // How the rows come about: after G a letter is read as the start of a function name, so "GO"
  // fails as an unknown one. In Z-.-2 a digit is due after the point and a second sign stands
  // there. Blanks are dropped before words are read, so "M3 00000" becomes M300000, which is above
  // 99 and refused as another controller's code.
  ExpectRefusals({
      {"letter O for a zero", "GO Z-279\n", kGcUnknownWordWhereUnaryOperationCouldBe, 1, "'o' in Go"},
      {"no digit after the point", "G1 Z-.-2\n", kGcNumberExpected, 1, "'-' in Z-.-2"},
      {"M code run into the next number", "M3 00000\n", kGcRefusedVendorMCode, 1, "M300000"},
  });
}

// A program cut short in the middle of its last line was refused for what
// the half line lacked ("R i j k words all missing for arc"): a refused last
// line without a line end names the cut first and keeps the fault found.
TEST(GcInterpreterResult, ARefusedLastLineWithoutALineEndSaysTheFileMayBeCutShort) {
  // The first two rows differ only in the final line feed. With it the arc's own code is reported
  // and the detail is empty; without it the code says cut short and the arc's message moves into
  // the detail. In the third row the detail carries both the message and the character with its
  // word. A last line without a line feed that is valid still loads, as the LineReader table
  // shows.
  ExpectRefusals({
      {"arc cut before its centre", "G0 X0 Y0\nG2 X10 Y0", kGcRefusedCutShort, 2, "R i j k words all missing for arc"},
      {"the same arc with its line end", "G0 X0 Y0\nG2 X10 Y0\n", kGcRIJKWordsAllMissingForArc, 2, ""},
      {"bad character on the last line", "G0 X0\nG1 X1.2.", kGcRefusedCutShort, 2, "Bad character used '.' in X1.2."},
  });
}

TEST(GcInterpreterResult, LineReader) {
  RegisterGcodeMessages();
  // The length limit is tested from both sides. "G0 X1" is 5 characters, so 248 blanks make 253,
  // which is read, and 249 make 254, which is refused. Blanks therefore count towards the limit
  // although they are dropped afterwards. Rows with NUL bytes need the exact length in the string
  // constructor; a wrong number would cut the row short or read past the literal.
  const ResultCase cases[] = {
      {"empty file", "", kGcRefusedEmptyFile, 0},
      {"NUL bytes are no program text", std::string("G0 X1\n\0\0\0\x01", 10), kGcRefusedNotTextFile, 0},
      {"a NUL after the first 4 KiB is read as text", Repeat('\n', 4096) + std::string("\0\n", 2), kGcBadCharacterUsed, -1},
      {"blank lines only", "\n  \n\t\r\n", kGcFileEndedWithNoPercentSign, 0},
      {"percent file ends at its closing line", "%\nG0 X1\n%\nG0 X2\n", kGcPercentEnd, 1},
      {"percent file with M30 first", "%\nG0 X1\nM30\n%\n", kGcProgramEnd, 2},
      {"blank lines before the opening percent", "\n\n%\nG0 X1\n%\n", kGcPercentEnd, 1},
      {"end of file without M30", "G0 X1\nG1 X2 F100\n", kGcProgramEnd, 2},
      {"percent line inside a plain file", "G0 X1\n%\nG0 X2\n", kGcBadCharacterUsed, 2},
      {"slash line stops the load", "G0 X1\n/G1 X5 F100\nG0 X9\n", kGcStop, 2},
      {"253 characters are read", "G0 X1" + Repeat(' ', 248) + "\n", kGcProgramEnd, 1},
      {"254 characters are too long", "G0 X1" + Repeat(' ', 249) + "\n", kGcCommandTooLong, 1},
      {"too long line is reported on its own line", "G0 X1\nG0 X1" + Repeat('0', 300) + "\n", kGcCommandTooLong, 2},
      {"too long first line", Repeat(' ', 10) + "G0" + Repeat('0', 400), kGcCommandTooLong, 1},
      {"last line without line feed", "G0 X1\nG0 X2", kGcProgramEnd, 2},
      {"CRLF line ends", "G0 X1\r\nG1 X2 F100\r\nM30\r\n", kGcProgramEnd, 3},
      {"nested comment", "G0 X1\n(a (b) c)\n", kGcNestedCommentFound, 2},
      {"unclosed comment", "G0 X1 (open\n", kGcUnclosedComment, 1},
      {"semicolon comment holds brackets", "G0 X1 ; part (2) of 3\nM30\n", kGcProgramEnd, 2},
      {"carriage return inside a line is dropped", "G0\rX1\nM30\n", kGcProgramEnd, 2},
      {"non-ASCII outside a comment", "G0 X1 \xc3\xa9\n", kGcBadCharacterUsed, 1},
      {"non-ASCII inside a comment", "(Não)\nM30\n", kGcProgramEnd, 2},
      {"NUL byte", std::string("G0 X1\n\0\n", 8), kGcRefusedNotTextFile, 0},
      {"upper and lower case", "g0 x1\nG0 X2\nm30\n", kGcProgramEnd, 3},
  };
  RunCases(cases, std::size(cases));
}

// Rows of one word or one rule each. Most expect a refusal; those expecting kGcProgramEnd hold the
// neighbouring form that must stay accepted, so that tightening a rule too far also fails here.
TEST(GcInterpreterResult, Parser) {
  // Limits come in pairs or just past the edge: sixteen parameter settings on a line load and
  // seventeen do not, D10 and H10 lie one above the highest index, and sixty nines or 10**39
  // exceed the largest float, about 3.4e38. In the row with G90 and G91.1 the two codes do not
  // clash; the refusal comes from X1, which has no motion code to use it.
  const ResultCase cases[] = {
      {"duplicate X", "G1 X1 X2 F1\n", kGcMultipleXWordsOnOneLine, 1},
      {"duplicate F", "F100 F200\n", kGcMultipleFWordsOnOneLine, 1},
      {"duplicate D", "G41 D1 D2\n", kGcMultipleDWordsOnOneLine, 1},
      {"X at the end of the line", "G1 X\n", kGcValueMissingAtLineEnd, 1},
      {"sign without digits", "G1 X-\n", kGcNumberExpected, 1},
      {"second decimal point", "G1 X1.2.3 F1\n", kGcBadCharacterUsed, 1},
      {"divide by zero", "G1 X[1/0] F1\n", kGcDivideByZero, 1},
      {"negative base, fractional power", "G1 X[[-8]**0.5] F1\n", kGcAttemptToRaiseNegativeToNonIntegerPower, 1},
      {"ln of zero", "G1 Xln[0] F1\n", kGcInvalidLineNumber, 1},
      {"sqrt of a negative", "G1 Xsqrt[-1] F1\n", kGcNegativeArgumentToSqrt, 1},
      {"acos out of range", "G1 Xacos[2] F1\n", kGcArgumentToAcosOutOfRange, 1},
      {"asin out of range", "G1 Xasin[-2] F1\n", kGcArgumentToAsinOutOfRange, 1},
      {"parameter 128", "#128=1\n", kGcParameterNumberOutOfRange, 1},
      {"parameter 0 read", "G1 X#0 F1\n", kGcParameterNumberOutOfRange, 1},
      {"parameter without equal sign", "#5\n", kGcEqualSignMissingInParameterSetting, 1},
      {"parameter number not whole", "#1.5=1\n", kGcIntegerExpected, 1},
      {"seventeen parameter settings", "#1=1#2=2#3=3#4=4#5=5#6=6#7=7#8=8#9=9#10=10#11=11#12=12#13=13#14=14#15=15#16=16#17=17\n", kGcCommandTooLong, 1},
      {"sixteen parameter settings", "#1=1#2=2#3=3#4=4#5=5#6=6#7=7#8=8#9=9#10=10#11=11#12=12#13=13#14=14#15=15#16=16\n", kGcProgramEnd, 1},
      {"unclosed expression", "G1 X[1+2\n", kGcUnclosedExpression, 1},
      {"unknown operator", "G1 X[1&2] F1\n", kGcUnknownOperation, 1},
      {"and misspelt", "G1 X[1 anx 2] F1\n", kGcUnknownOperationNameStartingWithA, 1},
      {"mod misspelt", "G1 X[1 mud 2] F1\n", kGcUnknownOperationNameStartingWithM, 1},
      {"or misspelt", "G1 X[1 ox 2] F1\n", kGcUnknownOperationNameStartingWithO, 1},
      {"xor misspelt", "G1 X[1 xar 2] F1\n", kGcUnknownOperationNameStartingWithX, 1},
      {"function without bracket", "G1 Xsin 1 F1\n", kGcLeftBracketMissingAfterUnaryOperationName, 1},
      {"atan without slash", "G1 Xatan[1] F1\n", kGcSlashMissingAfterFirstAtanArgument, 1},
      {"atan without second bracket", "G1 Xatan[1]/1 F1\n", kGcLeftBracketMissingAfterSlashWithAtan, 1},
      {"unknown function a", "G1 Xabz[1] F1\n", kGcUnknownWordStartingWithA, 1},
      {"unknown function c", "G1 Xcis[1] F1\n", kGcUnknownWordStartingWithC, 1},
      {"unknown function e", "G1 Xexq[1] F1\n", kGcUnknownWordStartingWithE, 1},
      {"unknown function f", "G1 Xfox[1] F1\n", kGcUnknownWordStartingWithF, 1},
      {"unknown function l", "G1 Xlog[1] F1\n", kGcUnknownWordStartingWithL, 1},
      {"unknown function r", "G1 Xrnd[1] F1\n", kGcUnknownWordStartingWithR, 1},
      {"unknown function s", "G1 Xsen[1] F1\n", kGcUnknownWordStartingWithS, 1},
      {"tan followed by a letter", "G1 Xtanh[1] F1\n", kGcLeftBracketMissingAfterUnaryOperationName, 1},
      {"unknown function t", "G1 Xtn[1] F1\n", kGcUnknownWordStartingWithT, 1},
      {"unknown function other", "G1 Xqq[1] F1\n", kGcUnknownWordWhereUnaryOperationCouldBe, 1},
      {"bad value start", "G1 X*1 F1\n", kGcBadNumberFormat, 1},
      {"literal beyond float range", "G1 X" + Repeat('9', 60) + " F1\n", kGcBadNumberFormat, 1},
      {"expression beyond float range", "G1 X[10**39] F1\n", kGcBadNumberFormat, 1},
      {"mod by zero", "G1 X[5 mod 0] F1\n", kGcDivideByZero, 1},
      {"N without digits", "N G0 X1\n", kGcBadFormatUnsignedInteger, 1},
      {"huge N number", "N99999999999999999999 G0 X1\n", kGcProgramEnd, 1},
      {"O word", "O100 G0 X1\n", kGcProgramEnd, 1},
      {"word starting with e", "E1\n", kGcBadCharacterUsed, 1},
      {"word starting with digit", "1\n", kGcBadCharacterUsed, 1},
      {"G code fraction", "G1.55 X1\n", kGcGCodeOutOfRange, 1},
      {"G code without a group", "G1.5 X1\n", kGcUnknownGCodeUsed, 1},
      {"G code above 99.9", "G100\n", kGcGCodeOutOfRange, 1},
      {"negative G code", "G-1\n", kGcNegativeGCodeUsed, 1},
      {"unknown G code", "G5\n", kGcUnknownGCodeUsed, 1},
      {"G04 with leading zero", "G04 P0.5\n", kGcProgramEnd, 1},
      {"G38.2 read exactly", "G38.2 Z-10 F100\n", kGcStop, 1},
      {"two motion codes", "G0 G1 X1\n", kGcTwoGCodesUsedFromSameModalGroup, 1},
      {"G80 dropped after a motion code", "G0 G80 X1\n", kGcProgramEnd, 1},
      {"G90 then G91.1 replace each other", "G90 G91.1 X1\n", kGcCannotUseAxisValuesWithoutAGCodeThatUsesThem, 1},
      {"two units", "G20 G21\n", kGcTwoGCodesUsedFromSameModalGroup, 1},
      {"M code not whole", "M3.5\n", kGcIntegerExpected, 1},
      {"negative M code", "M-3\n", kGcNegativeMCodeUsed, 1},
      {"M above 99 refused as another controller's", "M101\n", kGcRefusedVendorMCode, 1},
      {"huge M code refused", "M99999999999999\n", kGcRefusedVendorMCode, 1},
      {"unknown M code", "M10\n", kGcUnknownMCodeUsed, 1},
      {"two spindle M codes", "M3 M5\n", kGcTwoMCodesUsedFromSameModalGroup, 1},
      {"five M codes", "M0 M3 M6 M7 M48\n", kGcTooManyMCodesOnLine, 1},
      {"negative F", "F-1\n", kGcNegativeFWordUsed, 1},
      {"negative S", "S-1\n", kGcNegativeSpindleSpeedUsed, 1},
      {"negative P", "G4 P-1\n", kGcNegativePWordUsed, 1},
      {"zero Q", "G83 X0 Y0 Z-1 R1 Q0\n", kGcNegativeOrZeroQValueUsed, 1},
      {"negative D", "G41 D-1\n", kGcNegativeDWordToolRadiusIndexUsed, 1},
      {"D above 9", "G41 D10\n", kGcToolRadiusIndexTooBig, 1},
      {"negative H", "G43 H-1\n", kGcNegativeHWordToolLengthOffsetIndexUsed, 1},
      {"H above 9", "G43 H10\n", kGcToolLengthOffsetIndexTooBig, 1},
      {"negative L", "G81 X0 Z-1 R1 L-1\n", kGcNegativeLWordUsed, 1},
      {"negative T", "T-1\n", kGcNegativeToolIdUsed, 1},
      {"huge T", "T99999999999999\n", kGcSelectedToolSlotNumberTooLarge, 1},
      {"G80 with axes", "G80 X1\n", kGcCannotUseAxisValuesWithG80, 1},
      {"G92 without axes", "G92\n", kGcNoAxisWithG92, 1},
      {"motion code with axis code", "G1 G92 X1\n", kGcCannotUseTwoGCodesThatBothUseAxisValues, 1},
      {"G1 without axes", "G1\n", kGcProgramEnd, 1},
      {"G81 without axes", "G81 R1\n", kGcNoAxisForMotion, 1},
      {"axes without motion mode", "X1\n", kGcCannotUseAxisValuesWithoutAGCodeThatUsesThem, 1},
      {"axes after G80", "G80\nX1\n", kGcCannotUseAxisValuesWithoutAGCodeThatUsesThem, 2},
      {"G4 without P", "G4\n", kGcDwellTimeMissingWithG4, 1},
      {"G10 without L2", "G10 L1 P1 X0\n", kGcLineWithG10DoesNotHaveL2, 1},
      {"G10 P not whole", "G10 L2 P1.5 X0\n", kGcPValueNotAnIntegerWithG10L2, 1},
      {"G10 P out of range", "G10 L2 P10 X0\n", kGcPValueOutOfRangeWithG10L2, 1},
      {"G53 with G91", "G53 G91 G0 X1\n", kGcCannotUseG53Incremental, 1},
      {"G53 in incremental mode", "G91\nG53 G0 X1\n", kGcCannotUseG53Incremental, 2},
      {"G53 with G90 in incremental mode", "G91\nG53 G90 G0 X1\n", kGcProgramEnd, 2},
      {"A in canned cycle", "G81 X0 Z-1 R1 A1\n", kGcCannotPutAnAInCannedCycle, 1},
      {"B in canned cycle", "G81 X0 Z-1 R1 B1\n", kGcCannotPutABInCannedCycle, 1},
      {"C in canned cycle", "G81 X0 Z-1 R1 C1\n", kGcCannotPutACInCannedCycle, 1},
      {"D without G41", "D1\n", kGcDWordWithNoG41OrG42, 1},
      {"H without G43", "H1\n", kGcHWordWithNoG43, 1},
      {"I without arc", "G1 X1 I1 F1\n", kGcIWordWithNoG2OrG3OrG87ToUseIt, 1},
      {"J without arc", "G1 X1 J1 F1\n", kGcJWordWithNoG2OrG3OrG87ToUseIt, 1},
      {"K without arc", "G1 X1 K1 F1\n", kGcKWordWithNoG2OrG3OrG87ToUseIt, 1},
      {"L without cycle", "G1 X1 L1 F1\n", kGcLWordWithNoCannedCycleOrG10, 1},
      {"P without a use", "G1 X1 P1 F1\n", kGcPNotAllowed, 1},
      {"Q without G83", "G81 X0 Z-1 R1 Q1\n", kGcQWordWithNoG83, 1},
      {"R without a use", "G1 X1 R1 F1\n", kGcRWordWithNoGCodeThatUsesIt, 1},
      {"P with G41 gives the radius", "G41 P1\n", kGcProgramEnd, 1},
  };
  RunCases(cases, std::size(cases));
}

TEST(GcInterpreterResult, Execution) {
  const ResultCase cases[] = {
      {"units with compensation on", "G41 D1\nG20\n", kGcCannotChangeUnitsWithCutterRadiusComp, 2},
      {"XZ plane with compensation on", "G41 P1\nG18\n", kGcCannotUseXzPlaneWithCutterRadiusComp, 2},
      {"YZ plane with compensation on", "G42 P1\nG19\n", kGcCannotUseYzPlaneWithCutterRadiusComp, 2},
      {"compensation twice", "G41 P1\nG42 P1\n", kGcCannotTurnCutterRadiusCompOnWhenOn, 2},
      {"compensation out of the XY plane", "G18\nG41 P1\n", kGcCannotTurnCutterRadiusCompOnOutOfXyPlane, 2},
      {"T above 9", "T10\n", kGcSelectedToolSlotNumberTooLarge, 1},
      {"G43 without H", "G43\n", kGcOffsetIndexMissing, 1},
      {"G92 with compensation on", "G41 P1\nG92 X0\n", kGcCannotChangeAxisOffsetsWithCutterRadiusComp, 2},
      {"G28 with compensation on", "G41 P1\nG28\n", kGcCannotUseG28OrG30WithCutterRadiusComp, 2},
      {"G53 with compensation on", "G41 P1\nG1 X5 F1\nG53 G1 X10\n", kGcCannotUseG53WithCutterRadiusComp, 3},
      {"M2 ends the program", "G0 X1\nM2\nG0 X2\n", kGcProgramEnd, 2},
      {"M0 continues", "M0\nM1\nM60\nG0 X1\n", kGcProgramEnd, 4},
  };
  RunCases(cases, std::size(cases));
}

// Arcs, the first compensated move and probing, each block checked against the position and modes
// in force when it runs.
TEST(GcInterpreterResult, Motion) {
  // The arcs start at X0 Y0. I5.05 puts the centre at X5.05, so the radii are 5.05 at the start
  // and 4.95 at X10, a difference of 0.1 that is accepted; I5.2 gives 5.2 and 4.8, and 0.4 is
  // refused. An arc by R across 10 needs a radius of at least 5, so R4.99 cannot reach. With P1 as
  // the tool radius, a first compensated move of 0.5 is too short. A valid probe stops the load on
  // its own line, so the G0 X5 after it is not reached.
  const ResultCase cases[] = {
      {"arc radii 5.05 and 4.95", "G2 X10 I5.05\n", kGcProgramEnd, 1},
      {"arc radii 5.2 and 4.8", "G2 X10 I5.2\n", kGcArcRadiusMismatch, 1},
      {"half circle by R", "G2 X10 Y0 R5\n", kGcProgramEnd, 1},
      {"R too small", "G2 X10 Y0 R4.99\n", kGcArcRadiusTooSmallToReachEnd, 1},
      {"R arc to the start", "G2 X0 Y0 R5\n", kGcCurrentPointSameAsEndPointOfArc, 1},
      {"R with I", "G2 X10 R5 I5\n", kGcMixedRadiusIjkFormatForArc, 1},
      {"arc without R or centre", "G2 X10\n", kGcRIJKWordsAllMissingForArc, 1},
      {"zero radius arc", "G2 X10 I0 J0\n", kGcZeroRadiusArc, 1},
      {"K in the XY plane", "G2 X10 I5 K1\n", kGcKWordGivenForArcInXyPlane, 1},
      {"I in the YZ plane", "G19 G2 Y10 I5\n", kGcIWordGivenForArcInYzPlane, 1},
      {"J in the XZ plane", "G18 G2 X10 J5\n", kGcJWordGivenForArcInXzPlane, 1},
      {"inverse time arc without F", "G93 G2 X10 I5\n", kGcFWordMissingWithInverseTimeArcMove, 1},
      {"inverse time G1 without F", "G93 G1 X10\n", kGcFWordMissingWithInverseTimeG1Move, 1},
      {"full circle from I alone", "G3 I5\n", kGcProgramEnd, 1},
      {"first compensated move too short", "G41 P1\nG1 X0.5 Y0 F100\n", kGcCutterGougingWithCutterRadiusComp, 2},
      {"probe without axes", "G38.2 F100 A1\n", kGcXYZWordsAllMissingWithG38_2, 1},
      {"probe in inverse time", "G93\nG38.2 Z-10 F100\n", kGcCannotProbeInInverseTimeFeedMode, 2},
      {"probe with compensation", "G41 P1\nG38.2 Z-10 F100\n", kGcCannotProbeWithCutterRadiusCompOn, 2},
      {"probe with zero feed", "G38.2 Z-10\n", kGcCannotProbeWithZeroFeedRate, 1},
      {"probe moving a rotary axis", "F100\nG38.2 Z-10 A1\n", kGcCannotMoveRotaryAxesDuringProbing, 2},
      {"probe too short", "G38.2 Z-0.1 F100\n", kGcStartPointTooCloseToProbePoint, 1},
      {"probe stops the load", "G38.2 Z-10 F100\nG0 X5\n", kGcStop, 1},
  };
  RunCases(cases, std::size(cases));
}

// Required words and spindle state of the drilling cycles, in all three planes. The depth word
// follows the plane: Z in XY, X in YZ (G19) and Y in XZ (G18), and each has its own code for being
// missing and for lying above R.
TEST(GcInterpreterResult, CannedCycles) {
  // Rows about the spindle send M3 first where another fault is meant, since a stopped spindle is
  // a refusal of its own; G84 refuses M4 as well. The last two rows bound the work a single line
  // can ask for: L999999999 asks for that many holes, and Q0.0001 over the 1000001 from R1 down to
  // Z-1000000 would be some ten billion pecks. A float near 1000000 has steps of 0.0625, so
  // subtracting 0.0001 from it changes nothing.
  const ResultCase cases[] = {
      {"no R while no cycle is active", "G81 X0 Y0 Z-1\n", kGcRClearancePlaneUnspecifiedInCycle, 1},
      {"zero repeats", "G81 X0 Z-1 R1 L0\n", kGcCannotDoZeroRepeatsOfCycle, 1},
      {"bottom above R", "G81 X0 Z5 R1\n", kGcRLessThanZInCycleInXyPlane, 1},
      {"bottom above R in YZ", "G19 G81 Y0 X5 R1\n", kGcRLessThanXInCycleInYzPlane, 1},
      {"bottom above R in XZ", "G18 G81 X0 Y5 R1\n", kGcRLessThanYInCycleInXzPlane, 1},
      {"missing Z", "G81 X0 R1\n", kGcZValueUnspecifiedInXyPlaneCannedCycle, 1},
      {"missing X in YZ", "G19 G81 Y0 R1\n", kGcXValueUnspecifiedInYzPlaneCannedCycle, 1},
      {"missing Y in XZ", "G18 G81 X0 R1\n", kGcYValueUnspecifiedInXzPlaneCannedCycle, 1},
      {"G82 without P", "G82 X0 Z-1 R1\n", kGcDwellTimePMissingWithG82, 1},
      {"G83 without Q", "G83 X0 Z-1 R1\n", kGcQWordMissingWithG83, 1},
      {"G84 with the spindle stopped", "G84 X0 Z-1 R1\n", kGcSpindleNotTurningClockwiseInG84, 1},
      {"G84 counter-clockwise", "M4\nG84 X0 Z-1 R1\n", kGcSpindleNotTurningClockwiseInG84, 2},
      {"G86 without P", "M3\nG86 X0 Z-1 R1\n", kGcDwellTimePMissingWithG86, 2},
      {"G86 with the spindle stopped", "G86 X0 Z-1 R1 P1\n", kGcSpindleNotTurningInG86, 1},
      {"G87 without I", "M3\nG87 X0 Z-1 R1 J1 K-0.5\n", kGcIWordMissingWithG87, 2},
      {"G87 without J", "M3\nG87 X0 Z-1 R1 I1 K-0.5\n", kGcJWordMissingWithG87, 2},
      {"G87 without K", "M3\nG87 X0 Z-1 R1 I1 J1\n", kGcKWordMissingWithG87, 2},
      {"G87 with the spindle stopped", "G87 X0 Z-1 R1 I1 J1 K-0.5\n", kGcSpindleNotTurningInG87, 1},
      // The missing word is named by its letter in every plane.
      {"G87 without I in YZ", "M3\nG19 G87 Y0 X-1 R1 J1 K1\n", kGcIWordMissingWithG87, 2},
      {"G87 without K in YZ", "M3\nG19 G87 Y0 X-1 R1 I-0.5 J1\n", kGcKWordMissingWithG87, 2},
      {"G87 without J in XZ", "M3\nG18 G87 X0 Y-1 R1 I1 K1\n", kGcJWordMissingWithG87, 2},
      {"G88 without P", "M3\nG88 X0 Z-1 R1\n", kGcDwellTimePMissingWithG88, 2},
      {"G88 with the spindle stopped", "G88 X0 Z-1 R1 P1\n", kGcSpindleNotTurningInG88, 1},
      {"G89 without P", "G89 X0 Z-1 R1\n", kGcDwellTimePMissingWithG89, 1},
      {"later call remembers R", "G81 X0 Z-1 R1\nX5\n", kGcProgramEnd, 2},
      {"huge repeat count is refused", "G91 G81 X1 Z-1 R1 L999999999\n", kGcCommandTooLong, 1},
      {"peck too small to make progress", "G83 X0 Z-1000000 R1 Q0.0001\n", kGcCommandTooLong, 1},
  };
  RunCases(cases, std::size(cases));
}

TEST(GcInterpreterResult, NothingLeaksIntoTheNextLoad) {
  // A cycle and G98 in one program must not make a later program's cycle
  // without R, or its retract plane, depend on it.
  EXPECT_EQ(LoadProgram("G98 G81 X0 Y0 Z-1 R1\n").result, kGcProgramEnd);
  // Has to come after the load above. This program gives no R, so it would load if the R1 of the
  // program before it were still remembered.
  EXPECT_EQ(LoadProgram("G81 X0 Y0 Z-1\n").result, kGcRClearancePlaneUnspecifiedInCycle);
  // Starting from Z10 keeps the two retract planes apart: a G98 left over from the first program
  // would end the cycle at Z10, the R plane ends it at Z1.
  const GcLoadResult load = LoadProgram("G0 Z10\nG81 X0 Y0 Z-1 R1\n");
  // ASSERT, because the next check takes the last node of the document, and calling back() on an
  // empty one is undefined.
  ASSERT_EQ(load.result, kGcProgramEnd);
  // Retract to the R plane (G99 is the default), not to the old Z.
  EXPECT_EQ(TraceNode(*load.document.back()), "N2 RAPID X0.000 Y0.000 Z1.000");
}

TEST(GcInterpreterResult, ArcToleranceIsTheSameLengthInInches) {
  // 0.2 mm is 0.00787 in: radii 5.2 and 4.8 in differ by far more.
  EXPECT_EQ(LoadProgram("G2 X10 I5.2\n", GcInch).result, kGcArcRadiusMismatch);
  // Radii 0.502 and 0.498 differ by 0.004 in, about 0.10 mm, which is within the tolerance. I0.506
  // on the next line gives 0.506 and 0.494, a difference of 0.012 in or about 0.30 mm, which is
  // beyond it. Were 0.2 taken as inches, both would pass.
  EXPECT_EQ(LoadProgram("G2 X1 I0.502\n", GcInch).result, kGcProgramEnd);
  EXPECT_EQ(LoadProgram("G2 X1 I0.506\n", GcInch).result, kGcArcRadiusMismatch);
  // Here the load starts with LoadProgram's default unit and the program itself switches to
  // inches, so the tolerance must follow G20 and not only the unit set before the load.
  EXPECT_EQ(LoadProgram("G20\nG2 X1 I0.506\n").result, kGcArcRadiusMismatch);
}

// Checks the failed open alone: a path in a directory that does not exist must come back as the
// result kGcUnableToOpenFile.
TEST(GcInterpreterResult, FileAndTextLoadAlike) {
  GcInterpreter interpreter;
  GcDOM document;
  EXPECT_EQ(interpreter.LoadFile("/nonexistent/dir/none.nc", document), kGcUnableToOpenFile);
}

// Numbers are read to the nearest float, as from_chars reads them, bit for
// bit: short decimals, trailing zeros, halfway cases between two floats, the
// edge of exact whole floats (2^24), many digits, and signs.
TEST(GcInterpreterResult, NumbersReadToTheNearestFloat) {
  // Floats are 2 apart between 2^24 and 2^25, so 16777217 lies exactly between 16777216 and
  // 16777218 and rounds to the even one, 16777216; 33554431 likewise rounds up to 33554432. The
  // 39-digit number is the largest finite float. 18446744073709551616 is 2^64 and
  // 36893488147419103232 is 2^65, both of which a 64-bit count of the digits would wrap to 0.
  const char* const numbers[] = {
      "0.1",        "-0",           "-0.000",       "+1.25",          "007.50",        "5.",
      ".5",         "-.5",          "6798.0000",    "-0.0001",        "0.3",           "2.0005",
      "16777216",   "16777217",     "16777218.5",   "-16777215.0000", "1.00000005",    "0.0000000001",
      "1.00000000005", "12345678901234567890", "1234567890.12345", "33554431", "0.1000000000000000055511151231257827",
      "340282346638528859811704183484516925440",
      // Trailing zeros that make the digits too many for an exact float
      // until they are taken off, or still after.
      "16777216.0", "16777217.0", "0.50000000000", "1.0000000000", "12345.67800000000", "0.00000000010",
      "100000000000", "-3355443.20",
      // More than 19 digits: leading zeros do not count, and digits whose
      // whole number wraps past 2^64 to exactly 0 are still read in full.
      "0000000000000000000000012.5", "-0.00000000000000000000125", "000000000000000000000.0",
      "18446744073709551616", "0.18446744073709551616", "1844674407370955161.60", "36893488147419103232"};
  for (const char* text : numbers) {
    SCOPED_TRACE(text);
    const std::string number(text);
    float expected = 0;
    // from_chars accepts a leading minus but not a plus, so a plus is stepped over for the
    // reference value. The interpreter still gets the number with its sign as written.
    const std::from_chars_result parsed = std::from_chars(number.data() + (number[0] == '+' ? 1 : 0),
                                                          number.data() + number.size(), expected);
    GcInterpreter interpreter;
    GcDOM document;
    // A parameter setting stores the number without any motion or unit in between, and it can be
    // read back as the float itself; a node trace would show only three decimals of it.
    const int32_t result = interpreter.LoadText("#1=" + number + "\n", document);
    // If from_chars fails or stops before the end of the text, there is no value to compare, and
    // the interpreter is only required to refuse the line.
    if (parsed.ec != std::errc() || parsed.ptr != number.data() + number.size()) {
      EXPECT_NE(result, kGcProgramEnd);
      continue;
    }
    ASSERT_EQ(result, kGcProgramEnd) << GetMessageText(result);
    const float read = interpreter.Parameters().at(1);
    // Bytes are compared because == treats -0 and 0 as equal. "-0" and "-0.000" must keep their
    // sign bit.
    EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << read << " " << expected;
  }
}

// Words as programs write them, read the same whichever way the reader takes
// them apart: blanks and tabs inside words and numbers, small letters, signs,
// leading and trailing points, comments between words, long numbers, and
// junk after a number.
TEST(GcInterpreterResult, WordsReadAlikeInEveryForm) {
  struct Case {
    std::string program;
    int32_t result;
    const char* trace;  // of the last line's node; nullptr when refused
  };
  // The N in a trace is the line in the program, not the N word, so N0010 on the first line still
  // gives N1. "(Y9)" must stay a comment, or the Y2 behind it would be a second Y. 12.0005 shows
  // as 12.000 because its nearest float lies just below it. The G03 row starts at X1, so I.5 puts
  // the centre at 1.5, and the end at X2 has the same radius of 0.5.
  const Case cases[] = {
      {"G1 X1 Y2 F100\n", kGcProgramEnd, "N1 FEED X1.000 Y2.000 Z0.000 F100.0000"},
      {"g1x1y2f100\n", kGcProgramEnd, "N1 FEED X1.000 Y2.000 Z0.000 F100.0000"},
      {"G 0 0 X 2 6 . 5 0 0 0 Y\t-\t3 . 2 5\n", kGcProgramEnd, "N1 RAPID X26.500 Y-3.250 Z0.000"},
      {"G01X+1.25Y-.5F1500.\n", kGcProgramEnd, "N1 FEED X1.250 Y-0.500 Z0.000 F1500.0000"},
      {"G00 X.5 Y5.\r\n", kGcProgramEnd, "N1 RAPID X0.500 Y5.000 Z0.000"},
      {"N0010 G00 X-0.0000 Y0012.0005\n", kGcProgramEnd, "N1 RAPID X0.000 Y12.000 Z0.000"},
      {"G00 (a Move) X1 (Y9) Y2\n", kGcProgramEnd, "N1 RAPID X1.000 Y2.000 Z0.000"},
      {"G00 X1 Y2 ; Y3 (X4)\n", kGcProgramEnd, "N1 RAPID X1.000 Y2.000 Z0.000"},
      {"G00 X123456.78901234567890123 Y0.18446744073709551616\n", kGcProgramEnd,
       "N1 RAPID X123456.789 Y0.184 Z0.000"},
      {"G0 X1\nG03 X2.0000 Y0 I.5 J-0.0000 F 2 5 0 0\n", kGcProgramEnd,
       "N2 ARC X2.000 Y0.000 Z0.000 C1.500,0.000,0.000 N0,0,1 F2500.0000"},
      {"G00 X1.5.3\n", kGcBadCharacterUsed, nullptr},
      {"G00 X1.5E3\n", kGcBadCharacterUsed, nullptr},
      {"G00 X[1.5E3]\n", kGcUnknownOperation, nullptr},
      {"G00 X--1\n", kGcNumberExpected, nullptr},
      {"G00 X+\n", kGcNumberExpected, nullptr},
      {"G00 X.\n", kGcNumberExpected, nullptr},
      {"G00 X1 X2\n", kGcMultipleXWordsOnOneLine, nullptr},
      {"G00 X1" + std::string(60, ' ') + "Y2\n", kGcProgramEnd, "N1 RAPID X1.000 Y2.000 Z0.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const GcLoadResult load = LoadProgram(c.program);
    ASSERT_EQ(load.result, c.result) << GetMessageText(load.result);
    // For a refused row the code is the whole expectation; there is no last node to compare.
    if (c.trace == nullptr) continue;
    ASSERT_FALSE(load.document.empty());
    EXPECT_EQ(TraceNode(*load.document.back()), c.trace);
  }
}

// The line reader against the plain rule for each byte (blanks, tabs and
// carriage returns dropped, capitals made small, comments kept as written, a
// line feed only at the end): every byte value at every place of lines long
// and short, and lines of random words, blanks and comments.
TEST(GcInterpreterResult, LinesNormaliseByteForByte) {
  // What the plain rule makes of a line. kGcContinue means that text holds the normalised line;
  // with any other result the text is empty and not compared.
  struct Normalised {
    int32_t result = kGcContinue;
    std::string text;
  };
  // Walks the line from left to right and returns at the first fault, so in a line with several
  // faults the leftmost decides the code. It shares no code with the reader it checks; a change to
  // the reader's rules has to be made here as well.
  const auto reference = [](std::string_view line) {
    Normalised n;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char ch = line[i];
      if (ch == ' ' || ch == '\t' || ch == '\r') continue;
      if (ch == '\n') {
        // A line feed is dropped when it is the last byte and refused when anything follows it.
        // One inside a comment never gets here, since comments are copied whole below.
        if (i + 1 != line.size()) return Normalised{kGcNullMissingAfterNewline, {}};
        continue;
      }
      // The rest of the line is taken raw, brackets and blanks included, which is why nothing
      // behind the semicolon can raise a comment fault.
      if (ch == ';') {
        n.text += line.substr(i);
        break;
      }
      if (ch == '(') {
        // Whichever bracket comes first decides. In "(a(b" the opening one is found first, so the
        // line counts as nested although it is unclosed too.
        const std::size_t close = line.find_first_of("()", i + 1);
        if (close == std::string_view::npos) return Normalised{kGcUnclosedComment, {}};
        if (line[close] == '(') return Normalised{kGcNestedCommentFound, {}};
        n.text += line.substr(i, close + 1 - i);
        // Leaves the index on the closing bracket; the loop's own increment then steps past it, so
        // the bracket is not copied twice.
        i = close;
        continue;
      }
      // Only A to Z change. Bytes above 127 pass through untouched, where tolower would depend on
      // the locale and is undefined for a negative char.
      n.text += ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    }
    return n;
  };
  // The interpreter is given this document's address, so the document is declared first and is
  // destroyed after it. One interpreter runs all the lines, so its modes and position carry over
  // from one to the next.
  GcDOM document;
  GcInterpreter interpreter;
  interpreter.SetDocument(&document);
  int checked = 0;
  // Runs a line through the interpreter and holds it against the plain rule. If the rule finds a
  // fault, the result codes must agree. If not, the result is ignored, because most of these lines
  // fail later as G-code and may depend on state left by earlier lines; only the text the reader
  // produced is compared.
  const auto check = [&](const std::string& line) {
    const int32_t result = interpreter.ExecuteLine(line);
    const Normalised expected = reference(line);
    if (expected.result != kGcContinue) {
      EXPECT_EQ(result, expected.result) << '"' << line << '"';
    } else {
      const GcReaderState& state = interpreter.ReaderState();
      EXPECT_EQ(std::string(state.text, static_cast<std::size_t>(state.textLength)), expected.text)
          << '"' << line << '"';
      // The text must also end in a NUL right behind its stated length.
      EXPECT_EQ(state.text[state.textLength], '\0');
    }
    ++checked;
  };
  // Typical blocks, an unbroken run of letters on both sides of a blank, a line with both kinds of
  // comment, and a line of 253 characters, the longest that is read.
  const std::string bases[] = {"G01 X26.5000 Y29.5000 F1500", "g1x2", "M03", "G03X2.0000Y0I.5J-0.0000",
                               std::string(40, 'A') + " " + std::string(30, 'z'),
                               "N10\tG0 X1 (Part A) Y2 ;End", std::string(253, 'X')};
  for (const std::string& base : bases) {
    for (std::size_t at = 0; at < base.size(); ++at) {
      // Starts at 1, so NUL is left out; the LineReader table has rows for it. At the last place
      // of a line a line feed is allowed, at any other outside a comment it is a fault, and this
      // loop meets both.
      for (int b = 1; b < 256; ++b) {
        std::string line = base;
        line[at] = static_cast<char>(b);
        check(line);
      }
    }
  }
  const char pieces[] = "GXYZIJFMN0123456789.-+ \t\r()#;abcxyzAZ@[]\x7f\x80\xc3\xa9\xff";
  // A fixed seed gives the same 20000 lines on each run, so a failure can be repeated. The
  // unsigned arithmetic wraps by definition, and the draws take bits from 16 up because the low
  // bits of such a generator repeat after a short period.
  unsigned seed = 12345;
  for (int n = 0; n < 20000; ++n) {
    std::string line;
    seed = seed * 1103515245u + 12345u;
    // Lengths run from 0 to 59, so empty lines are tried too.
    const unsigned length = (seed >> 16) % 60;
    for (unsigned i = 0; i < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      // The -1 leaves out the literal's closing NUL. Blanks and brackets are among the pieces, so
      // nested and unclosed comments turn up often.
      line += pieces[(seed >> 16) % (sizeof pieces - 1)];
    }
    check(line);
  }
  // Guards against the loops being cut down unnoticed. The bases have 407 characters in all, times
  // 255 byte values is 103785, and the random lines bring it to 123785.
  EXPECT_GT(checked, 100000);
}

// Outside a comment the reader drops blanks and reads capitals as small
// letters; a comment's text is kept as written, and a ";" comment runs to
// the end of the line, brackets and all.
TEST(GcInterpreterResult, CommentsKeepTheirTextAsWritten) {
  struct Case {
    const char* name;
    std::string program;
    // Expected comment texts in document order, without their brackets or semicolon. An empty
    // comment still counts and gives an empty string.
    std::vector<std::string> comments;
  };
  // A carriage return inside a comment is missing from the node's text, "A\rB" giving "AB",
  // although the reader's own line still holds it by the plain rule of the test above. The long
  // comment places one after 200 characters and keeps the whole line within the 253 that are read.
  const Case cases[] = {
      {"capitals and blanks in a comment", "G0 X1 (Part  A\tB)\n", {"Part  A\tB"}},
      {"words after a comment", "(Hole 2)G0 X 1 Y\t2\n", {"Hole 2"}},
      {"empty comment", "G0 X1 ()\n", {""}},
      {"semicolon comment with brackets", "G0 X1 ; Part (2) OF 3\n", {"Part (2) OF 3"}},
      {"comment ending the line with a carriage return", "G0 X1 (End)\r\n", {"End"}},
      {"carriage return inside a comment", "G0 X1 (A\rB)\n", {"AB"}},
      {"closing bracket in a semicolon comment", "G0 X1 ;A)B\n", {"A)B"}},
      {"long comment", "G0 X1 (" + std::string(200, 'a') + "\r" + std::string(40, 'B') + ")\n",
       {std::string(200, 'a') + std::string(40, 'B')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GcInterpreter interpreter;
    GcDOM document;
    ASSERT_EQ(interpreter.LoadText(c.program, document), kGcProgramEnd);
    std::vector<std::string> comments;
    for (const auto& node : document) {
      // The cast gives null for nodes of other types, so the moves between the comments are
      // skipped and the order of the comments is kept.
      if (const auto* comment = dynamic_cast<const GcDOMComment*>(node.get())) comments.push_back(comment->text);
    }
    EXPECT_EQ(comments, c.comments);
  }
  // ExecuteLine takes a single line: a line feed with more text behind it is refused, yet the same
  // byte inside a bracketed comment belongs to the comment and the line runs. The load before it
  // puts the interpreter to work on a document first.
  GcInterpreter interpreter;
  GcDOM document;
  ASSERT_EQ(interpreter.LoadText("G0 X1\n", document), kGcProgramEnd);
  const std::string_view withLineFeed("G0 X2\nG0 X3");
  EXPECT_EQ(interpreter.ExecuteLine(withLineFeed), kGcNullMissingAfterNewline);
  EXPECT_EQ(interpreter.ExecuteLine("G0 X2 (a\nb)"), kGcContinue);
}

}  // namespace

// Every refusal of a whole load reaches the operator in the screen's
// language: the translation table has its row, whose English is the
// interpreter's own text, and a Portuguese text of its own.
TEST(GcInterpreterResult, EveryLoadRefusalHasItsTranslation) {
    Translator portuguese([] { return std::string(); });
    Translator english([] { return std::string("en"); });
    for (const MessageEntry& refusal : kGcodeRefusals) {
        // Rows are found by "gcMsg" followed by the decimal code, so renumbering a message means
        // renaming its row.
        const std::string key = "gcMsg" + std::to_string(refusal.code);
        SCOPED_TRACE(key);
        EXPECT_STREQ(english.Translate(key.c_str()), refusal.text);
        const std::string shown = portuguese.Translate(key.c_str());
        // Translate hands the key back when it has no row, so a text different from the key proves
        // the row exists. The next check proves that its Portuguese is not just the English
        // copied.
        EXPECT_NE(shown, key);
        EXPECT_NE(shown, refusal.text);
    }
    EXPECT_EQ(GetTranslatedMessageText(99999), GetMessageText(99999)) << "a code without a row keeps its text";
}

// Every interpreter text an operator may read comes in Portuguese: a code
// whose text is English has a row, and a row's English is the
// interpreter's own text, so the two cannot drift apart.
TEST(GcInterpreterResult, EveryInterpreterTextIsShownInPortuguese) {
    RegisterGcodeMessages();  // as the program does at start-up; run alone, nothing else has
    Translator portuguese([] { return std::string(); });
    Translator english([] { return std::string("en"); });
    struct Shown {
        int32_t code;
        const char* text;
    };
    // Expected texts written out by hand, so that the table is not merely compared with itself.
    // Four codes take theirs from a row, the last one from the interpreter's own text.
    constexpr Shown kShown[] = {
        {kGcCommandTooLong, "Comando longo demais"},
        {kGcUnknownWordStartingWithA, "Palavra desconhecida começando com a"},
        {kGcBadCharacterUsed, "Caractere inválido usado"},
        {kGcInternalError3, "Erro interno 3"},
        {kGcRepeatedM3, "Erro de sequencia M3 repetido"},  // Portuguese already: no row
    };
    for (const Shown& s : kShown) {
        SCOPED_TRACE(s.code);
        const std::string key = "gcMsg" + std::to_string(s.code);
        const char* row = portuguese.Translate(key.c_str());
        // Compares pointers, not characters: without a row Translate returns the very pointer it
        // was given. The key therefore has to be a named string that lives, unchanged, until this
        // line. When there is no row, the message's own text is what must match.
        EXPECT_EQ(row != key.c_str() ? std::string(row) : GetMessageText(s.code), s.text);
    }
    // Goes through the whole message table, but a message without a row is passed over, since a
    // text already in Portuguese needs none. Where there is a row, its English must equal the
    // registered text exactly, so rewording a message means changing both.
    for (const MessageEntry& message : kGcodeMessages) {
        const std::string key = "gcMsg" + std::to_string(message.code);
        const char* row = english.Translate(key.c_str());
        if (row != key.c_str()) {
            EXPECT_STREQ(row, message.text) << key;
        }
    }
}
