// Parsing one normalised line into the GcBlock: words, G and M codes with their
// modal groups, comments, parameter settings, and the checks of word use.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "gcode/GcInterpreter.h"
#include "gcode/GcMessages.h"

namespace {

// Modal group of each G code, indexed by ten times the code; -1 for none.
constexpr std::array<int8_t, 1000> MakeGGroups() {
  std::array<int8_t, 1000> groups{};
  // Zero is a real group number, so the zeroed table is first filled with -1; otherwise a code
  // left out of the lists below would pass as a member of group 0.
  for (int8_t& g : groups) g = -1;
  for (int code : {40, 100, 280, 281, 300, 530, 920, 921, 922, 923}) groups[code] = 0;
  // One decimal fits into the index: 382 is G38.2, which shares this group with G1, stored as 10.
  for (int code : {0, 10, 20, 30, 382, 800, 810, 820, 830, 840, 850, 860, 870, 880, 890})
    groups[code] = 1;
  for (int code : {170, 180, 190}) groups[code] = 2;
  for (int code : {900, 901, 910, 911}) groups[code] = 3;
  for (int code : {930, 940}) groups[code] = 5;
  for (int code : {200, 210}) groups[code] = 6;
  for (int code : {400, 410, 420}) groups[code] = 7;
  for (int code : {430, 490}) groups[code] = 8;
  for (int code : {980, 990}) groups[code] = 10;
  for (int code : {540, 550, 560, 570, 580, 590, 591, 592, 593}) groups[code] = 12;
  for (int code : {610, 611, 640}) groups[code] = 13;
  return groups;
}
// The table is built at compile time, so a code of 1000 or more in the lists above stops the build
// instead of writing past the end.
constexpr std::array<int8_t, 1000> kGGroups = MakeGGroups();

// Modal group of each M code 0 to 99; -1 for none.
constexpr std::array<int8_t, 100> MakeMGroups() {
  std::array<int8_t, 100> groups{};
  for (int8_t& g : groups) g = -1;
  // M codes index the table directly, without the factor of ten used for G codes.
  for (int code : {0, 1, 2, 30, 60}) groups[code] = 4;
  groups[6] = 6;
  for (int code : {3, 4, 5}) groups[code] = 7;
  for (int code : {7, 8, 9}) groups[code] = 8;
  for (int code : {48, 49}) groups[code] = 9;
  return groups;
}
constexpr std::array<int8_t, 100> kMGroups = MakeMGroups();

// Takes the tenfold form of the code. The -1 that stands for "no code" lies outside the range, so
// callers need not test for it.
bool IsCannedCycle(int32_t code) { return code >= 810 && code <= 890; }

// Group 0 codes that claim the line's axis words for themselves; SettleMotion asks this so that
// the same words do not also drive a motion.
bool IsAxisCode(int32_t code) { return code == 100 || code == 280 || code == 300 || code == 920; }

// Another controller's o-word: "o<name>" or an O number followed by a keyword
// of its subroutines, loops and branches. A plain O number (a program number)
// is read like a line number.
bool IsOWordConstruct(const char* text) {
  if (text[0] != 'o') return false;
  if (text[1] == '<') return true;
  int pos = 1;
  while (text[pos] >= '0' && text[pos] <= '9') ++pos;
  // An "o" without digits is left to ParseBlock, which refuses it as a badly formatted number.
  if (pos == 1) return false;
  static constexpr std::string_view kKeywords[] = {"sub", "endsub", "call", "return", "do", "while",
                                                   "endwhile", "if", "elseif", "else", "endif",
                                                   "repeat", "endrepeat", "break", "continue"};
  const std::string_view rest(text + pos);
  for (std::string_view keyword : kKeywords) {
    if (rest.substr(0, keyword.size()) != keyword) continue;
    const char after = rest.size() > keyword.size() ? rest[keyword.size()] : '\0';
    // A keyword counts only when no further letter follows it: "o10if[" is a construct, while
    // "o10ifx" is not and goes on as a line number.
    if (after < 'a' || after > 'z') return true;
  }
  return false;
}

}  // namespace

// Words may stand in any order, so the whole line is gathered into the block before anything is
// judged. SettleMotion then picks the motion, and it must run before CheckWordUse, which reads the
// motionToApply it sets. The tests of the form "if (result = ...)" rely on kGcContinue being zero.
int32_t GcInterpreter::ParseBlock() {
  GcBlock& block = state_.block;
  block.Reset(lineCounter);
  const char* text = state_.text;
  int pos = 0;
  if (text[pos] == '/') ++pos;
  // This has to precede the branch below, which would take the digits as a line number and leave
  // the keyword to be read as words.
  if (IsOWordConstruct(text + pos)) return kGcRefusedOWord;
  if (text[pos] == 'n' || text[pos] == 'o') {
    ++pos;
    if (text[pos] < '0' || text[pos] > '9') return kGcBadFormatUnsignedInteger;
    // Line numbers have no upper limit: saturate rather than overflow.
    int64_t number = 0;
    while (text[pos] >= '0' && text[pos] <= '9') {
      // The multiplication starts from less than INT32_MAX, so the result always fits in 64 bits.
      // 9999999999 ends up as 2147483647, and surplus digits are still consumed so that none is
      // left to be read as a word.
      if (number < INT32_MAX) number = number * 10 + (text[pos] - '0');
      ++pos;
    }
    block.nNumber = static_cast<int32_t>(number < INT32_MAX ? number : INT32_MAX);
  }
  while (pos < state_.textLength) {
    if (int32_t result = ReadWord(pos)) return result;
  }
  if (int32_t result = SettleMotion()) return result;
  if (int32_t result = CheckGroupZero()) return result;
  // ReadM admits one code from each of its five groups, so this trips only when all five are
  // present, as in M0 M6 M3 M8 M48.
  if (block.mCount > 4) return kGcTooManyMCodesOnLine;
  return CheckWordUse();
}

// Expects pos on the first character of a word; the chosen reader moves it onward, which is what
// lets the loop in ParseBlock end. Only lower-case letters are matched, so the text must be
// lower-cased beforehand.
int32_t GcInterpreter::ReadWord(int& pos) {
  GcBlock& block = state_.block;
  const unsigned char ch = static_cast<unsigned char>(state_.text[pos]);
  switch (ch) {
    case '#': return ReadParameterSetting(pos);
    case '(':
    case ';': return ReadComment(pos);
    case 'g': return ReadG(pos);
    case 'm': return ReadM(pos);
    case 'x': return ReadRealWord(pos, block.x, block.xFlag, kGcMultipleXWordsOnOneLine);
    case 'y': return ReadRealWord(pos, block.y, block.yFlag, kGcMultipleYWordsOnOneLine);
    case 'z': return ReadRealWord(pos, block.z, block.zFlag, kGcMultipleZWordsOnOneLine);
    case 'a': return ReadRealWord(pos, block.a, block.aFlag, kGcMultipleAWordsOnOneLine);
    case 'b': return ReadRealWord(pos, block.b, block.bFlag, kGcMultipleBWordsOnOneLine);
    case 'c': return ReadRealWord(pos, block.c, block.cFlag, kGcMultipleCWordsOnOneLine);
    case 'i': return ReadRealWord(pos, block.i, block.iFlag, kGcMultipleIWordsOnOneLine);
    case 'j': return ReadRealWord(pos, block.j, block.jFlag, kGcMultipleJWordsOnOneLine);
    case 'k': return ReadRealWord(pos, block.k, block.kFlag, kGcMultipleKWordsOnOneLine);
    case 'r': return ReadRealWord(pos, block.r, block.rFlag, kGcMultipleRWordsOnOneLine);
    case 'f': return ReadUnsignedRealWord(pos, block.f, kGcMultipleFWordsOnOneLine, kGcNegativeFWordUsed, false);
    case 's':
      return ReadUnsignedRealWord(pos, block.s, kGcMultipleSWordsOnOneLine, kGcNegativeSpindleSpeedUsed, false);
    case 'p': return ReadUnsignedRealWord(pos, block.p, kGcMultiplePWordsOnOneLine, kGcNegativePWordUsed, false);
    case 'q':
      return ReadUnsignedRealWord(pos, block.q, kGcMultipleQWordsOnOneLine, kGcNegativeOrZeroQValueUsed, true);
    case 'd':
      return ReadIndexWord(pos, block.d, kGcMultipleDWordsOnOneLine, kGcNegativeDWordToolRadiusIndexUsed,
                           kGcToolRadiusIndexTooBig);
    case 'h':
      return ReadIndexWord(pos, block.h, kGcMultipleHWordsOnOneLine, kGcNegativeHWordToolLengthOffsetIndexUsed,
                           kGcToolLengthOffsetIndexTooBig);
    // Passing kGcContinue as the last argument switches off the upper limit, so L and T are not
    // bound by kGcToolSlots as D and H are.
    case 'l': return ReadIndexWord(pos, block.l, kGcMultipleLWordsOnOneLine, kGcNegativeLWordUsed, kGcContinue);
    case 't': return ReadIndexWord(pos, block.t, kGcMultipleTWordsOnOneLine, kGcNegativeToolIdUsed, kGcContinue);
    default:
      state_.badCharacterAt = pos;
      return kGcBadCharacterUsed;
  }
}

// Any real number is acceptable here, negative ones included, so no value could mean "not given"
// and a separate flag records it. The flag is set only once the value has been read without error.
int32_t GcInterpreter::ReadRealWord(int& pos, float& value, bool& flag, int32_t duplicate) {
  if (flag) return duplicate;
  ++pos;
  if (int32_t result = ReadValue(pos, value)) return result;
  flag = true;
  return kGcContinue;
}

// Here -1 in the field itself means "not given yet". That works because a negative number is
// refused before it can be stored. Q also refuses zero, since the peck loop of G83 needs a
// positive step to get deeper.
int32_t GcInterpreter::ReadUnsignedRealWord(int& pos, float& value, int32_t duplicate, int32_t negative,
                                            bool zeroRefused) {
  if (value != -1) return duplicate;
  ++pos;
  float read = 0;
  if (int32_t result = ReadValue(pos, read)) return result;
  if (zeroRefused ? read <= 0 : read < 0) {
    value = 0;
    return negative;
  }
  value = read;
  return kGcContinue;
}

int32_t GcInterpreter::ReadIndexWord(int& pos, int32_t& value, int32_t duplicate, int32_t negative,
                                     int32_t tooBig) {
  if (value != -1) return duplicate;
  ++pos;
  int32_t read = 0;
  if (int32_t result = ReadWholeNumber(pos, read, 1e9)) return result;
  if (read < 0) {
    value = 0;
    return negative;
  }
  if (tooBig != kGcContinue && read > kGcToolSlots - 1) return tooBig;
  value = read;
  return kGcContinue;
}

// Turns the number into ten times the code and files it in the slot of its modal group, where -1
// means free. Small float errors are absorbed: 38.2 gives 382, but 59.15 gives 591.5 and is
// refused.
int32_t GcInterpreter::ReadG(int& pos) {
  GcBlock& block = state_.block;
  ++pos;
  float value = 0;
  if (int32_t result = ReadValue(pos, value)) return result;
  const float tenfold = static_cast<float>(static_cast<double>(value) * 10.0);
  const float floor = std::floor(tenfold);
  float code = floor;
  if (tenfold - floor > 0.999f)
    code = std::ceil(tenfold);
  else if (tenfold - floor > 0.001f)
    return kGcGCodeOutOfRange;
  // Both limits must come before the table lookup, whose index runs from 0 to 999; G100 gives 1000
  // and stops here.
  if (code > 999) return kGcGCodeOutOfRange;
  if (code < 0) return kGcNegativeGCodeUsed;
  const int32_t g = static_cast<int32_t>(code);
  const int group = kGGroups[g];
  if (group < 0) return kGcUnknownGCodeUsed;
  int32_t& slot = block.g[group];
  // G80 may share a line with another motion code in either order, and the other code wins: after
  // G1 a G80 is dropped, and after G80 a G1 replaces it. In group 3 the last code wins, so G90 G91
  // leaves 910.
  if (slot != -1) {
    if (g == 800) return kGcContinue;
    if (slot != 800 && group != 3) return kGcTwoGCodesUsedFromSameModalGroup;
  }
  slot = g;
  return kGcContinue;
}

int32_t GcInterpreter::ReadM(int& pos) {
  GcBlock& block = state_.block;
  ++pos;
  int32_t code = 0;
  if (int32_t result = ReadWholeNumber(pos, code, 1e9)) return result;
  if (code < 0) return kGcNegativeMCodeUsed;
  // Accepted and ignored by older readers, but such codes switch another
  // controller's outputs and modes, which this machine would silently skip.
  if (code > 99) {
    state_.badCharacterAt = pos - 1;  // the word's last character: the word is named
    return kGcRefusedVendorMCode;
  }
  // The two tests above leave 0 to 99, exactly the range of the table.
  const int group = kMGroups[code];
  if (group < 0) return kGcUnknownMCodeUsed;
  if (block.m[group] != -1) return kGcTwoMCodesUsedFromSameModalGroup;
  block.m[group] = code;
  ++block.mCount;
  return kGcContinue;
}

// A "(" comment ends at ")" or, if never closed, at the end of the text; a ";" comment runs to the
// end of the text and keeps any ")" as an ordinary character. Line ends inside are dropped and the
// pieces joined. A second comment on the line replaces the first.
int32_t GcInterpreter::ReadComment(int& pos) {
  GcBlock& block = state_.block;
  const char opening = state_.text[pos];
  ++pos;
  block.comment.clear();
  block.hasComment = true;
  constexpr std::size_t kLongestComment = 255;
  const char* const text = state_.text;
  const int length = state_.textLength;
  while (pos < length) {
    // The run of characters kept as they are, up to a line end (left out)
    // or the closing bracket; what goes beyond the longest comment is not kept.
    int stop = pos;
    while (stop < length && text[stop] != '\n' && text[stop] != '\r' && !(opening == '(' && text[stop] == ')'))
      ++stop;
    // With 250 characters kept and a run of 20 to come, the room is 5. The other 15 are lost, but
    // pos still passes them.
    const std::size_t room = kLongestComment - std::min(block.comment.size(), kLongestComment);
    block.comment.append(text + pos, std::min(static_cast<std::size_t>(stop - pos), room));
    pos = stop;
    if (pos == length) break;
    ++pos;
    if (text[pos - 1] == ')') return kGcContinue;
  }
  return kGcContinue;
}

// Reads "#number=value" and queues the pair in state_; the parameter itself is not changed here.
int32_t GcInterpreter::ReadParameterSetting(int& pos) {
  ++pos;
  if (state_.text[pos] == '<') return kGcRefusedNamedParameter;
  int32_t number = 0;
  if (int32_t result = ReadWholeNumber(pos, number, 1e9)) return result;
  if (number < 1 || number > kGcMaxProgramParameter) return kGcParameterNumberOutOfRange;
  if (state_.text[pos] != '=') return kGcEqualSignMissingInParameterSetting;
  ++pos;
  float value = 0;
  if (int32_t result = ReadValue(pos, value)) return result;
  // A line with more settings than the queue holds is refused as a whole.
  if (state_.parameterCount >= kGcMaxParameterSettings) return kGcCommandTooLong;
  state_.parameterNumbers[state_.parameterCount] = number;
  state_.parameterValues[state_.parameterCount] = value;
  ++state_.parameterCount;
  return kGcContinue;
}

// Decides which code the axis words belong to: a motion code on this line, a group 0 code that
// claims them, or failing both the modal motion of earlier lines.
int32_t GcInterpreter::SettleMotion() {
  GcBlock& block = state_.block;
  const int32_t motion = block.g[1];
  const bool axes = block.HasAxes();
  const bool axisCode = IsAxisCode(block.g[0]);
  if (motion == 800) {
    // G80 leaves no motion to use the axis words, so G80 X5 is refused, while G80 G92 X0 passes
    // because G92 takes them.
    if (axes && !axisCode) return kGcCannotUseAxisValuesWithG80;
    if (!axes && block.g[0] == 920) return kGcNoAxisWithG92;
    block.motionToApply = 800;
  } else if (motion != -1) {
    if (axisCode) return kGcCannotUseTwoGCodesThatBothUseAxisValues;
    // G0 to G3 may stand without axis words; any other motion, such as G81, needs at least one.
    if (!axes && motion != 0 && motion != 10 && motion != 20 && motion != 30) return kGcNoAxisForMotion;
    block.motionToApply = motion;
  } else if (axisCode) {
    if (!axes && block.g[0] == 920) return kGcNoAxisWithG92;
  } else if (axes) {
    if (state_.motionMode == -1 || state_.motionMode == 800) return kGcCannotUseAxisValuesWithoutAGCodeThatUsesThem;
    block.motionToApply = state_.motionMode;
  } else if ((block.iFlag || block.jFlag || block.kFlag) &&
             (state_.motionMode == 20 || state_.motionMode == 30)) {
    // Centre words alone are enough to carry on a modal arc: "I5" after a G2 line applies G2
    // again.
    block.motionToApply = state_.motionMode;
  }
  return kGcContinue;
}

int32_t GcInterpreter::CheckGroupZero() {
  GcBlock& block = state_.block;
  switch (block.g[0]) {
    case 40:
      if (block.p == -1) return kGcDwellTimeMissingWithG4;
      return kGcContinue;
    case 100: {
      if (block.l != 2) return kGcLineWithG10DoesNotHaveL2;
      // The small shift lets a P just under a whole number still count as that number: 0.99995
      // becomes 1.00005 and reads as 1. A missing P is -1, which passes the whole-number test and
      // is then refused by the range test.
      const double shifted = static_cast<double>(block.p) + 0.0001;
      const double whole = std::floor(shifted);
      if (shifted - whole > 0.0002) return kGcPValueNotAnIntegerWithG10L2;
      if (whole < 1 || whole > 9) return kGcPValueOutOfRangeWithG10L2;
      return kGcContinue;
    }
    case 530:
      // A distance code on this line outranks the stored mode, so G90 G53 is accepted even while
      // incremental mode is active.
      if (block.g[3] == 910 || (block.g[3] != 900 && distanceMode == GcDistanceMode::Incremental))
        return kGcCannotUseG53Incremental;
      return kGcContinue;
    case -1:
    case 280:
    case 281:
    case 300:
    case 920:
    case 921:
    case 922:
    case 923: return kGcContinue;
    // Each group 0 code in MakeGGroups has a case above; a code added there without one ends up
    // here.
    default: return kGcInternalError1;
  }
}

// Most tests use motionToApply rather than the code written on the line, so words stay valid when
// a modal motion carries on: after a G83 line, "X10 Q2" passes. D and H are stricter and need G41
// or G42, or G43, on the same line.
int32_t GcInterpreter::CheckWordUse() {
  const GcBlock& block = state_.block;
  const int32_t motion = block.motionToApply;
  if (IsCannedCycle(block.g[1])) {
    if (block.aFlag) return kGcCannotPutAnAInCannedCycle;
    if (block.bFlag) return kGcCannotPutABInCannedCycle;
    if (block.cFlag) return kGcCannotPutACInCannedCycle;
  }
  const bool compensation = block.g[7] == 410 || block.g[7] == 420;
  if (block.d != -1 && !compensation) return kGcDWordWithNoG41OrG42;
  if (block.h != -1 && block.g[8] != 430) return kGcHWordWithNoG43;
  const bool usesCentre = motion == 20 || motion == 30 || motion == 870;
  if (block.iFlag && !usesCentre) return kGcIWordWithNoG2OrG3OrG87ToUseIt;
  if (block.jFlag && !usesCentre) return kGcJWordWithNoG2OrG3OrG87ToUseIt;
  if (block.kFlag && !usesCentre) return kGcKWordWithNoG2OrG3OrG87ToUseIt;
  if (block.l != -1 && !IsCannedCycle(motion) && block.g[0] != 100) return kGcLWordWithNoCannedCycleOrG10;
  if (block.p != -1 && block.g[0] != 40 && block.g[0] != 100 && !compensation &&
      motion != 820 && motion != 860 && motion != 880 && motion != 890)
    return kGcPNotAllowed;
  if (block.q != -1 && motion != 830) return kGcQWordWithNoG83;
  if (block.rFlag && motion != 20 && motion != 30 && !IsCannedCycle(motion)) return kGcRWordWithNoGCodeThatUsesIt;
  return kGcContinue;
}
