// The interpreter object, the line reader and line normalisation.

#include "gcode/GcInterpreter.h"
#include "gcode/GcMessages.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>


#include "gcode/GcDOM.h"
#include "platform/RegularFile.h"

// Lines of a program, from a file read in chunks or from memory. A line is what
// precedes a line feed (or the end of the input); "too long" follows the rule of
// a 256-byte line buffer: 255 characters read, line feed included, is too long.
class GcLineSource {
 public:
  explicit GcLineSource(std::string_view text) : data_(text.data()), end_(text.size()) {}
  explicit GcLineSource(FILE* file) : file_(file), buffer_(kChunk, '\0'), data_(buffer_.data()) {}

  // Next line into line (content without its line feed). False at the end of
  // the input. tooLong: the line is too long; the rest of it has been skipped
  // and line holds its start. Inlined: it is called once per line.
  [[gnu::always_inline]] bool Next(std::string_view& line, bool& tooLong) {
    tooLong = false;
    unended_ = false;
    for (;;) {
      const char* start = data_ + pos_;
      const std::size_t avail = end_ - pos_;
      const void* nl = std::memchr(start, '\n', avail);
      if (nl != nullptr) {
        const std::size_t len = static_cast<const char*>(nl) - start;
        line = std::string_view(start, len);
        pos_ += len + 1;
        tooLong = len + 1 >= kGcLineBufferSize - 1;
        return true;
      }
      if (avail >= kGcLineBufferSize - 1) {
        // Too long whatever follows: keep the start, skip through the line feed.
        held_.assign(start, kGcLineBufferSize - 1);
        pos_ = end_;
        SkipLine();
        line = held_;
        tooLong = true;
        return true;
      }
      if (!Refill()) {
        if (avail == 0) return false;
        line = std::string_view(data_ + pos_, avail);
        pos_ = end_;
        unended_ = true;
        return true;
      }
    }
  }

  // The line Next gave last ends the input without a line feed.
  bool LastLineUnended() const { return unended_; }

  // Whether the input's first 4 KiB hold a NUL byte: no program text does,
  // nearly every binary file does. Reads the first chunk of a file, which a
  // later rewind reads again from the buffer.
  bool StartHoldsNul() {
    if (pos_ == 0 && end_ == 0) Refill();
    const std::size_t n = std::min<std::size_t>(end_, 4096);
    return std::memchr(data_, '\0', n) != nullptr;
  }

  // Back to the start of the input. The lines looked at before a rewind are
  // the first few, still in the buffer unless they filled it: they are read
  // again from there instead of from the file (a pipe could not give them
  // twice, and a file would be read twice for nothing).
  void Rewind() {
    pos_ = 0;
    if (file_ != nullptr && !holdsStart_) {
      std::rewind(file_);
      end_ = 0;
      eof_ = false;
      holdsStart_ = true;
    }
  }

 private:
  static constexpr std::size_t kChunk = 1 << 16;

  // Moves the unread rest to the front and reads more; false when nothing more.
  bool Refill() {
    if (file_ == nullptr || eof_) return false;
    const std::size_t rest = end_ - pos_;
    if (pos_ > 0) holdsStart_ = false;
    std::memmove(buffer_.data(), buffer_.data() + pos_, rest);
    pos_ = 0;
    end_ = rest;
    const std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
    end_ += got;
    if (got == 0) eof_ = true;
    return got != 0;
  }

  void SkipLine() {
    for (;;) {
      const void* nl = std::memchr(data_ + pos_, '\n', end_ - pos_);
      if (nl != nullptr) {
        pos_ = static_cast<const char*>(nl) - data_ + 1;
        return;
      }
      pos_ = end_;
      if (!Refill()) return;
    }
  }

  FILE* file_ = nullptr;
  std::string buffer_;
  std::string held_;
  const char* data_ = nullptr;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  bool holdsStart_ = true;  // the buffer begins with the input's first byte
  bool unended_ = false;     // see LastLineUnended
};

namespace {

bool IsSpace(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
}

bool IsBlank(std::string_view line) {
  for (char ch : line)
    if (!IsSpace(ch)) return false;
  return true;
}

// A line that holds only "%" (white space around it allowed).
bool IsPercentLine(std::string_view line) {
  std::size_t last = line.size();
  while (last > 0 && IsSpace(line[last - 1])) --last;
  if (last == 0 || line[last - 1] != '%') return false;
  return IsBlank(line.substr(0, last - 1));
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// What a byte outside a comment does to the normalised line: most bytes are
// kept (capital letters as small ones), blanks are dropped, and a line feed
// or the start of a comment is looked at on its own. One table look-up per
// byte: every line of a program passes through here.
enum class ByteRole : unsigned char { Keep, Drop, Look };
struct ByteTable {
  ByteRole role[256];
  char kept[256];
};

constexpr ByteTable MakeByteTable() {
  ByteTable table{};
  for (int b = 0; b < 256; ++b) {
    const char ch = static_cast<char>(b);
    table.role[b] = ByteRole::Keep;
    table.kept[b] = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    if (ch == ' ' || ch == '\t' || ch == '\r') table.role[b] = ByteRole::Drop;
    if (ch == '\n' || ch == '(' || ch == ';') table.role[b] = ByteRole::Look;
  }
  return table;
}
constexpr ByteTable kLineBytes = MakeByteTable();

// Eight bytes at a time: a word of a line is copied in one step up to the
// first byte that the table may not simply keep, which is then looked up
// alone. Every byte a step copies is one the table keeps, capitals made small.
static_assert(std::endian::native == std::endian::little, "the first byte of a step is its lowest");
constexpr std::uint64_t kEachByte = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;

// High bit set in each byte that stops a step: every byte below ')' (blanks,
// line feed, the opening bracket, and a few kept ones) and ';'. Bytes of 128
// and above are kept as they are and never stop it.
std::uint64_t StopBytes(std::uint64_t bytes) {
  const std::uint64_t ascii = ~bytes & kHighBits;
  const std::uint64_t below = ~((bytes | kHighBits) - ')' * kEachByte) & ascii;
  const std::uint64_t semicolons = bytes ^ (';' * kEachByte);
  const std::uint64_t isSemicolon = ~(((semicolons & ~kHighBits) + ~kHighBits) | semicolons) & kHighBits;
  return below | isSemicolon;
}

// The bytes with 'A' to 'Z' made small.
std::uint64_t SmallLetters(std::uint64_t bytes) {
  const std::uint64_t low = bytes & ~kHighBits;
  const std::uint64_t fromA = low + (0x80 - 'A') * kEachByte;
  const std::uint64_t pastZ = low + (0x80 - 'Z' - 1) * kEachByte;
  const std::uint64_t capitals = fromA & ~pastZ & ~bytes & kHighBits;
  return bytes | (capitals >> 2);
}

}  // namespace

GcBlock::GcBlock() { Reset(0); }

void GcBlock::Reset(int32_t line) {
  xFlag = yFlag = zFlag = aFlag = bFlag = cFlag = false;
  iFlag = jFlag = kFlag = rFlag = false;
  d = -1;
  f = -1;
  for (int32_t& code : g) code = -1;
  h = -1;
  l = -1;
  lineNumber = line;
  motionToApply = -1;
  mCount = 0;
  for (int32_t& code : m) code = -1;
  p = -1;
  q = -1;
  s = -1;
  t = -1;
  hasComment = false;
  comment.clear();
}

GcInterpreter::GcInterpreter() {
  Init();
}

GcInterpreter::~GcInterpreter() = default;

void GcInterpreter::Init() {
  currentPosition = Position();
  axisOffsets = Position();
  originOffsets = Position();
  programOrigin = Position();
  machinePosition = Position();
  arcCentreMode = GcDistanceMode::Incremental;
  plane = GcPlane::XY;
  distanceMode = GcDistanceMode::Absolute;
  feedMode = GcFeedMode::UnitsPerMinute;
  feedRate = 0;
  compensationSide = GcCompensation::Off;
  compensationRadius = 0;
  toolLengthOffset = 0;
  currentToolSlot = 0;
  selectedToolSlot = 0;
  coordinateSystem = 1;
  spindleState = SpindleOff;
  toolCount = kGcToolSlots;
  feedOverride = speedOverride = true;
  for (GcToolSlot& slot : tools) slot = GcToolSlot();
  // Every load starts from the same reader state: nothing of a previous program
  // (canned-cycle values, retract mode) carries over into the next.
  state_ = GcReaderState();
  SyncToolSlots();
}

int32_t GcInterpreter::LoadFile(const std::string& path, GcDOM& document) {
  document_ = &document;
  if (source_ != nullptr) return kGcFileAlreadyOpen;
  platform::ReadOpenResult opened;
  std::unique_ptr<FILE, FileCloser> file(platform::OpenRegularFileForReading(path, &opened));
  if (opened == platform::ReadOpenResult::NotRegular) return kGcRefusedNotRegularFile;
  if (!file) return kGcUnableToOpenFile;
  // The source reads in chunks of its own: a stream buffer between would
  // only split each read in two and copy the bytes once more.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  // The size is only a hint for the document's room: a file that changes or
  // cannot be sized just loads with less room made ahead.
  std::error_code sizeError;
  const std::uintmax_t size = std::filesystem::file_size(path, sizeError);
  if (!sizeError && size > 0) document.ReserveForText(static_cast<std::size_t>(size));
  GcLineSource source(file.get());
  const int32_t result = Load(source, document);
  document.ReleaseSpareRoom();
  return result;
}

int32_t GcInterpreter::LoadText(std::string_view program, GcDOM& document) {
  document_ = &document;
  if (source_ != nullptr) return kGcFileAlreadyOpen;
  GcLineSource source(program);
  return Load(source, document);
}

int32_t GcInterpreter::Load(GcLineSource& source, GcDOM& document) {
  document_ = &document;
  lineCounter = 0;
  state_.block.lineNumber = 0;

  // The first line that is not blank decides whether the file is delimited by "%".
  std::string_view line;
  bool tooLong = false;
  int32_t physicalLine = 0;
  if (source.StartHoldsNul()) return kGcRefusedNotTextFile;
  for (;;) {
    if (!source.Next(line, tooLong)) return physicalLine == 0 ? kGcRefusedEmptyFile : kGcFileEndedWithNoPercentSign;
    ++physicalLine;
    if (tooLong) {
      state_.block.lineNumber = physicalLine;
      return kGcCommandTooLong;
    }
    if (!IsBlank(line)) break;
  }
  if (IsPercentLine(line)) {
    state_.percentDelimited = true;
  } else {
    state_.percentDelimited = false;
    source.Rewind();
  }

  ClearLineBuffers();
  SyncToolSlots();
  source_ = &source;
  int32_t result;
  for (int32_t sinceCheck = 0;; ++sinceCheck) {
    if (sinceCheck == kCancelCheckLines) {
      sinceCheck = 0;
      if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
        result = kGcStop;
        break;
      }
    }
    result = ReadNextLine(nullptr);
    if (result != kGcContinue) break;
    for (int n = 0; n < state_.parameterCount; ++n)
      StoreParameter(state_.parameterNumbers[n], state_.parameterValues[n]);
    result = RunBlock();
    if (result != kGcContinue) break;
  }
  source_ = nullptr;
  return result;
}

GcInterpreter::Refusal GcInterpreter::RefusalOf(int32_t result) const {
  switch (result) {
    case kGcStop: return {state_.probePending ? kGcRefusedProbeMove : kGcRefusedBlockDelete, LineNumber(), {}};
    // The closing "%" line is not counted as a block: it is the one after the last.
    case kGcPercentEnd: return {kGcRefusedPercentEnd, LineNumber() + 1, {}};
    default: break;
  }
  // Where the reader stopped in a word, the character and the word are named.
  std::string detail;
  switch (result) {
    case kGcBadCharacterUsed:
    case kGcUnknownWordWhereUnaryOperationCouldBe:
    case kGcNumberExpected: detail = BadCharacterText(true); break;
    case kGcRefusedVendorMCode: detail = BadCharacterText(false); break;
    default: break;
  }
  // A file that stops in the middle of a line (a copy or a transfer broken
  // off) shows as whatever fault its last half line makes: the cut is named
  // first.
  if (state_.lineUnended) {
    const std::string fault = GetMessageText(result);
    return {kGcRefusedCutShort, LineNumber(), detail.empty() ? fault : fault + " " + detail};
  }
  return {result, LineNumber(), detail};
}

std::string GcInterpreter::BadCharacterText(bool characterToo) const {
  const std::string_view text(state_.text, static_cast<std::size_t>(state_.textLength));
  const std::size_t at = static_cast<std::size_t>(state_.badCharacterAt);
  if (state_.badCharacterAt < 0 || at >= text.size()) return {};
  // The word runs from the letter before the character (a letter read where
  // a number went on, as in an exponent, stays with that number) to the next
  // letter after it. The line was read in small letters and without blanks:
  // the word's own letter is shown in capitals, as programs write it.
  const auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
  std::size_t first = at;
  while (first > 0 && !letter(text[first - 1])) --first;
  if (first > 0) --first;
  std::size_t last = at + 1;
  while (last < text.size() && !letter(text[last]) && text[last] != '(' && text[last] != ';') ++last;
  const auto shown = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7f) return std::string(1, c);
    static constexpr char kHex[] = "0123456789ABCDEF";
    return std::string("<") + kHex[byte >> 4] + kHex[byte & 15] + ">";
  };
  std::string word;
  for (std::size_t i = first; i < last; ++i) word += shown(text[i]);
  if (first < at && letter(word[0])) word[0] = static_cast<char>(word[0] - 'a' + 'A');
  if (!characterToo) return word;
  // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on a
  // literal added to a temporary string.
  std::string named = "'";
  named += shown(text[at]);
  named += '\'';
  if (last - first > 1) {
    named += " in ";
    named += word;
  }
  return named;
}

int32_t GcInterpreter::ExecuteLine(std::string_view text) {
  if (document_ == nullptr) return kGcFileNotOpen;
  int32_t result = ReadNextLine(&text);
  if (result != kGcContinue) return result;
  for (int n = 0; n < state_.parameterCount; ++n)
    StoreParameter(state_.parameterNumbers[n], state_.parameterValues[n]);
  return RunBlock();
}

int32_t GcInterpreter::ExecuteLineWithParameters(const std::string_view* text) {
  if (document_ == nullptr) return kGcFileNotOpen;
  SyncToolSlots();
  if (text != nullptr) {
    if (int32_t result = ReadNextLine(text)) return result;
  }
  for (int n = 0; n < state_.parameterCount; ++n)
    StoreParameter(state_.parameterNumbers[n], state_.parameterValues[n]);
  return RunBlock();
}

void GcInterpreter::ClearLineBuffers() {
  state_.text[0] = '\0';
  state_.textLength = 0;
  state_.lineUnended = false;
}

int32_t GcInterpreter::ReadNextLine(const std::string_view* text) {
  if (state_.probePending) {
    StoreParameterPosition(5061, CurrentPosition());
    state_.probePending = false;
  }
  if (text == nullptr && source_ == nullptr) return kGcFileNotOpen;

  std::string_view line;
  if (text != nullptr) {
    state_.lineUnended = false;
    if (text->size() >= kGcLineBufferSize) return kGcCommandTooLong;
    line = *text;
  } else {
    bool tooLong = false;
    state_.lineUnended = false;
    if (!source_->Next(line, tooLong)) return kGcProgramEnd;
    state_.lineUnended = source_->LastLineUnended();
    if (tooLong) {
      // The line is reported where it stands, not as the line before it.
      state_.block.lineNumber = lineCounter + 1;
      return kGcCommandTooLong;
    }
    while (!line.empty() && IsSpace(line.back())) line.remove_suffix(1);
  }
  if (int32_t result = NormalizeLine(line.data(), static_cast<int>(line.size()))) {
    state_.block.lineNumber = lineCounter + 1;
    return result;
  }
  if (text == nullptr && state_.percentDelimited && state_.textLength == 1 &&
      state_.text[0] == '%')
    return kGcPercentEnd;

  state_.parameterCount = 0;
  ++lineCounter;
  if (int32_t result = ParseBlock()) return result;
  return state_.text[0] == '/' ? kGcStop : kGcContinue;
}

// Inlined into ReadNextLine, its only caller, once per line.
[[gnu::always_inline]] inline int32_t GcInterpreter::NormalizeLine(const char* raw, int length) {
  char* const text = state_.text;
  char* out = text;
  const char* in = raw;
  const char* const end = raw + length;
  while (in != end) {
    // Plain bytes are copied a step at a time, and blanks within a step are
    // dropped without leaving it. The output never runs ahead of the input,
    // so a copy stays within seven bytes past the end of the line.
    bool alone = false;
    while (!alone && end - in >= 8) {
      std::uint64_t bytes;
      std::memcpy(&bytes, in, sizeof bytes);
      std::uint64_t small = SmallLetters(bytes);
      std::uint64_t stop = StopBytes(bytes);
      for (int left = 8;;) {
        std::memcpy(out, &small, sizeof small);
        if (stop == 0) {
          in += left;
          out += left;
          break;
        }
        const int kept = std::countr_zero(stop) / 8;
        in += kept;
        out += kept;
        if (kLineBytes.role[static_cast<unsigned char>(*in)] != ByteRole::Drop) {
          alone = true;
          break;
        }
        ++in;
        left -= kept + 1;
        if (left == 0) break;
        small >>= 8 * (kept + 1);
        stop >>= 8 * (kept + 1);
      }
    }
    if (in == end) break;
    const auto byte = static_cast<unsigned char>(*in++);
    const ByteRole role = kLineBytes.role[byte];
    if (role == ByteRole::Keep) {
      *out++ = kLineBytes.kept[byte];
      continue;
    }
    if (role == ByteRole::Drop) continue;
    const char ch = static_cast<char>(byte);
    if (ch == '\n') {
      if (in != end) return kGcNullMissingAfterNewline;
      continue;
    }
    // A comment is kept as it stands, blanks and capitals included.
    *out++ = ch;
    if (ch == ';') {
      // A ";" comment runs to the end of the line, brackets and all.
      const auto rest = static_cast<std::size_t>(end - in);
      std::memcpy(out, in, rest);
      out += rest;
      break;
    }
    for (;;) {
      if (in == end) return kGcUnclosedComment;
      const char inside = *in++;
      if (inside == '(') return kGcNestedCommentFound;
      *out++ = inside;
      if (inside == ')') break;
    }
  }
  *out = '\0';
  state_.textLength = static_cast<int>(out - text);
  return kGcContinue;
}

void GcInterpreter::StoreParameter(int32_t number, float value) {
  parameters_[number] = value;
}

float GcInterpreter::FetchParameter(int32_t number) {
  return parameters_[number];
}

int32_t GcInterpreter::SetParameter(int32_t number, float value) {
  StoreParameter(number, value);
  return kGcContinue;
}

int32_t GcInterpreter::GetParameter(int32_t number, float& value) {
  value = FetchParameter(number);
  return kGcContinue;
}

Position GcInterpreter::ReadParameterPosition(int32_t first) {
  return Position(FetchParameter(first), FetchParameter(first + 1), FetchParameter(first + 2),
                  FetchParameter(first + 3), FetchParameter(first + 4), FetchParameter(first + 5));
}

void GcInterpreter::StoreParameterPosition(int32_t first, const Position& p) {
  for (int axis = 0; axis < Position::kAxes; ++axis) StoreParameter(first + axis, p[axis]);
}

float GcInterpreter::UnitDivisor() const {
  switch (lengthUnit) {
    case GcInch: return 25.4f;
    case GcCentimetre: return 10.0f;
    default: return 1.0f;
  }
}

int32_t GcInterpreter::SyncToolSlots() {
  if (toolCount > kGcToolSlots) return kGcContinue;
  for (int n = 0; n < kGcToolSlots; ++n) {
    if (n < toolCount) {
      tools[n].length /= UnitDivisor();
      tools[n].diameter /= UnitDivisor();
    } else {
      tools[n] = GcToolSlot();
    }
  }
  return kGcContinue;
}

GcToolSlot GcInterpreter::ToolSlot(int index) const {
  if (index < 0 || index >= kGcToolSlots) return GcToolSlot();
  GcToolSlot slot = tools[index];
  slot.length /= UnitDivisor();
  slot.diameter /= UnitDivisor();
  return slot;
}

Position GcInterpreter::CurrentPosition() const {
  const float divisor = UnitDivisor();
  Position p;
  p.x = (machinePosition.x - programOrigin.x) / divisor;
  p.y = (machinePosition.y - programOrigin.y) / divisor;
  p.z = (machinePosition.z - programOrigin.z - toolLengthOffset) / divisor -
        toolLengthOffset / divisor;
  p.a = machinePosition.a - programOrigin.a;
  p.b = machinePosition.b - programOrigin.b;
  p.c = machinePosition.c - programOrigin.c;
  return p;
}
