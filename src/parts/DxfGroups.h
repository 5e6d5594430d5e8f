#pragma once
// The group codes of a DXF file, text or binary, one (code, value) pair at a
// time. The whole file is in memory; values are views into it.
//
// Text files: a code line and a value line per group, ends of line LF or
// CR LF, blanks around both trimmed, a value ending at a NUL if it holds
// one. Binary files: the sentinel "AutoCAD Binary DXF" CR LF SUB NUL, then
// one-byte (release 12, 255 announcing a two-byte code) or two-byte group
// codes, each followed by a value of the type its code range gives.
//
// Failure rule: a group that is not whole throws DxfFormatError: DxfCutShort
// for a value cut off by the end of the file, DxfBadNumber for a real that is
// no number or not finite, DxfBadGroup for the rest (a code that is no
// number, a binary code of no known type). Not shared between threads.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct DxfFormatError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A value that should be a number and is none, or not a finite one (or an
// integer with a fraction): its group's reader names the entity.
struct DxfBadNumber : DxfFormatError {
  using DxfFormatError::DxfFormatError;
};

// A group that is not whole, or a structure the reader does not take: the
// reader of the entity or section it lies in names that and the line.
struct DxfBadGroup : DxfFormatError {
  using DxfFormatError::DxfFormatError;
};

// The data ends inside a group: the file was cut short. The reader names
// the section it ends in.
struct DxfCutShort : DxfFormatError {
  using DxfFormatError::DxfFormatError;
};

// One group. Text files give every value as text; binary files give numbers
// as numbers. Real() and Integer() read either kind.
struct DxfGroup {
  int code = 0;
  std::string_view text;  // the value of a text group, or of any group of a text file
  bool binaryNumber = false;
  double number = 0;       // the value of a binary number group
  std::size_t line = 0;    // text files: the code's line (from 1); binary: the byte offset

  // A finite real; throws DxfBadNumber otherwise.
  double Real() const;
  // An integer (a real with a fraction is refused); throws DxfBadNumber.
  long long Integer() const;
};

class DxfGroupReader {
 public:
  // The file's bytes, which must outlive the reader. Throws DxfFormatError
  // for a binary file whose sentinel or first group is not as expected.
  explicit DxfGroupReader(std::string_view data);

  // The next group; false at the end of the data. Throws DxfFormatError.
  bool Next(DxfGroup& group);
  bool IsBinary() const { return binary; }
  // Where the reader stands: in a text file the last line read (from 1), in
  // a binary file the byte offset.
  std::size_t Where() const { return binary ? at : lineNumber; }

 private:
  bool NextText(DxfGroup& group);
  bool NextBinary(DxfGroup& group);
  bool Line(std::string_view& line);

  std::string_view data;
  std::size_t at = 0;
  std::size_t lineNumber = 0;
  // Text files: where the first NUL at or after at is (size() if none);
  // npos until looked up.
  std::size_t nextNul = std::string_view::npos;
  bool binary = false;
  bool twoByteCodes = false;
};
