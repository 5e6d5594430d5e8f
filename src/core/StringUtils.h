#pragma once
// Small stateless helpers on text: number formatting for G-code words and
// labels, file-name pieces, the key:value reader of a program's settings
// header, splitting, UTF-8 / wide conversion, and a few file helpers.
// All may be called from any thread.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// "%.*f" of the value as double with precision decimals, rounded by the
// formatting (FloatToString(1.23456f, 3) is "1.235"); at most 31 characters.
std::string FloatToString(float value, unsigned precision);
// "%*d": right-aligned in at least width characters; at most 31 characters.
std::string IntToString(int value, unsigned width);
// "%*u", as IntToString.
std::string UIntToString(unsigned value, unsigned width);

// Copy with every byte passed through std::tolower (bytes above 127 unchanged
// in the default locale).
std::string ToLower(const std::string& text);
// True when the two texts are equal ignoring ASCII case.
bool EqualsIgnoreCase(const std::string& a, const std::string& b);

// Drops the extension: everything from the last '.' on. Names without a dot,
// and names whose single dot leads (".cfg"), are returned unchanged.
std::string StripExtension(const std::string& name);
std::wstring StripExtension(const std::wstring& name);
// The extension with its dot (".nc"); empty without a dot or when the last dot
// opens the text. The whole text is searched, not only the
// last path component ("c:\old.dir\part" gives ".dir\part").
std::string FileExtension(const std::string& name);
// The text after the last '/' or '\' (the whole text without one).
std::string FileNameOf(const std::string& path);
// StripExtension(FileNameOf(path)).
std::string BaseName(const std::string& path);

// The pieces between delimiters, in order; empty pieces are kept, so n
// delimiters give n + 1 pieces ("" gives one empty piece).
std::vector<std::string> Split(const std::string& text, char delimiter);

// Reads "key:value key:value ..." lists such as a program's settings header.
// Only the first 1023 characters count. Tokens are separated by any run of
// blanks and colons and taken in pairs: key, then value (a decimal number read
// without the locale, so a value that
// is not a number is 0). A key without a value ends the parse unstored; a
// later pair replaces an earlier one of the same key; keys are case-sensitive.
std::map<std::string, float> ParseKeyValues(std::string text);

// UTF-8 to wide text (UTF-32 code points here) and back. An invalid UTF-8
// sequence becomes U+FFFD; a wide value that is not a code point (a surrogate
// or above U+10FFFF) is written as U+FFFD. A null pointer gives empty text.
std::wstring Utf8ToWide(const char* text);
std::string WideToUtf8(const wchar_t* text);

// printf into a std::string of whatever length the text needs.
std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The va_list twin of StringPrintf.
std::string StringPrintfV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// True when the file can be opened for reading.
bool FileExists(const std::string& path);
// Names (not paths) of the folder's entries, folders included, that have at
// least five characters and end in the first four characters of extension
// (case-sensitive), sorted. Empty when the folder cannot be read.
std::vector<std::string> ListFolder(const std::string& folder, const std::string& extension);

// Asks the desktop to open the file with its usual application (the help
// PDF); the result is not reported.
void ShellOpen(const std::string& file);

// CRC-32 (IEEE 802.3, reflected): continues from crc, so a first call with 0
// gives the standard checksum (Crc32(0, "123456789", 9) == 0xCBF43926).
uint32_t Crc32(uint32_t crc, const void* data, std::size_t length);
// The CRC-32 of A followed by B from Crc32(0, A), Crc32(0, B) and B's
// length, without B's bytes: for a file whose header is known only after
// the bytes behind it were written.
uint32_t Crc32Combine(uint32_t crcA, uint32_t crcB, std::uint64_t lengthB);
