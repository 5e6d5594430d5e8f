/*
 * Turns numbers into text, takes file names and key:value lists apart, converts between UTF-8 and
 * wide text, and computes and joins CRC-32 checksums. The functions keep no state between calls;
 * the CRC table they share is a constant. Small functions build on each other: BaseName strips the
 * folder before the extension, and StringPrintf passes its arguments on to StringPrintfV. Crc32
 * walks the bytes through the table, while Crc32Combine works on finished checksums with bit
 * matrices.
 */
#include "core/StringUtils.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/NumberText.h"
#include "platform/ShellOpen.h"

namespace {

// Room for 31 characters and the closing NUL; snprintf cuts longer results to fit.
constexpr std::size_t kNumberBufferSize = 32;
constexpr std::size_t kKeyValueTextLimit = 1023;
constexpr char32_t kReplacement = 0xFFFD;

// Cuts at the last dot of the whole text, so a dot in a folder name counts too: "c:/old.dir/part"
// gives "c:/old". BaseName therefore removes the folder first and gets "part".
template <typename Char>
std::basic_string<Char> StripExtensionOf(const std::basic_string<Char>& name) {
    const auto dot = name.rfind(Char('.'));
    if (dot == std::basic_string<Char>::npos || dot == 0) {
        return name;
    }
    return name.substr(0, dot);
}

// Entry n is what eight register steps make of byte n, lowest bit first. For n = 128, seven shifts
// bring the set bit down to 1 and the eighth step turns it into 0xEDB88320.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

// Picks the shortest form for c and spreads its bits, six to each following byte: U+20AC takes
// three bytes, E2 82 AC. The replacement is chosen before the length, so it goes through the
// three-byte branch like other text.
void AppendUtf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        c = kReplacement;
    }
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string FloatToString(float value, unsigned precision) {
    // At most 31 characters, as the fixed buffer this replaced allowed.
    return FormatFixed(value, static_cast<int>(std::min(precision, 1000u))).substr(0, kNumberBufferSize - 1);
}

std::string IntToString(int value, unsigned width) {
    char text[kNumberBufferSize];
    // The limit on width keeps the converted value positive; printf reads a negative "*" width as
    // a request for left alignment.
    std::snprintf(text, sizeof(text), "%*d", static_cast<int>(std::min(width, 1000u)), value);
    return text;
}

std::string UIntToString(unsigned value, unsigned width) {
    char text[kNumberBufferSize];
    std::snprintf(text, sizeof(text), "%*u", static_cast<int>(std::min(width, 1000u)), value);
    return text;
}

std::string ToLower(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) {
        // Through unsigned char, because tolower is undefined for negative values other than EOF,
        // and a plain char may be negative.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
    // The sizes must be compared first: this form of std::equal reads as many characters from b as
    // a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string StripExtension(const std::string& name) { return StripExtensionOf(name); }

std::wstring StripExtension(const std::wstring& name) { return StripExtensionOf(name); }

// Uses the same dot rule as StripExtension, so the two results joined give the name again, also
// when there is no extension.
std::string FileExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return "";
    }
    return name.substr(dot);
}

std::string FileNameOf(const std::string& path) {
    const auto separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string BaseName(const std::string& path) { return StripExtension(FileNameOf(path)); }

std::vector<std::string> Split(const std::string& text, char delimiter) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == delimiter) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The rest after the last delimiter. After a closing delimiter start equals the size, which
    // substr accepts: "a," gives "a" and an empty piece.
    pieces.push_back(text.substr(start));
    return pieces;
}

std::map<std::string, float> ParseKeyValues(std::string text) {
    if (text.size() > kKeyValueTextLimit) {
        text.resize(kKeyValueTextLimit);
    }
    // A NUL ends the text, as it would in a C string.
    text.resize(std::strlen(text.c_str()));
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.pop_back();
    }
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    std::vector<std::string> tokens;
    while (i < text.size()) {
        i = text.find_first_not_of(" :", i);
        if (i == std::string::npos) {
            break;
        }
        // The last token has no separator behind it; the minimum turns npos into the end of the
        // text.
        const std::size_t end = std::min(text.find_first_of(" :", i), text.size());
        tokens.push_back(text.substr(i, end - i));
        i = end;
    }
    std::map<std::string, float> values;
    // Written as t + 1 < size, since size - 1 would wrap around for an empty list. "X:10 Y:5 Z"
    // gives five tokens, and Z is left out.
    for (std::size_t t = 0; t + 1 < tokens.size(); t += 2) {
        float value = 0;  // not a number: 0, as atof gives
        ReadNumber(tokens[t + 1], value);
        // Assignment, not emplace, lets a later pair replace an earlier one.
        values[tokens[t]] = value;
    }
    return values;
}

std::wstring Utf8ToWide(const char* text) {
    std::wstring wide;
    if (text == nullptr) {
        return wide;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        const unsigned char lead = *p;
        int extra = 0;
        char32_t c = 0;
        char32_t minimum = 0;
        // The lead byte tells how many bytes follow and the smallest code point that needs this
        // length. The minimum rejects overlong forms: C0 AF decodes to 0x2F, below 0x80, and is
        // replaced.
        if (lead < 0x80) {
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, c = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, c = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, c = lead & 0x07, minimum = 0x10000;
        } else {
            wide += static_cast<wchar_t>(kReplacement);
            ++p;
            continue;
        }
        int taken = 0;
        // The closing NUL is not a continuation byte, so a sequence cut off at the end of the text
        // stops here before reading past it.
        while (taken < extra && (p[1 + taken] & 0xC0) == 0x80) {
            c = (c << 6) | (p[1 + taken] & 0x3F);
            ++taken;
        }
        if (taken < extra || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            // Malformed: one replacement for the lead and the continuation bytes taken.
            wide += static_cast<wchar_t>(kReplacement);
        } else {
            wide += static_cast<wchar_t>(c);
        }
        // Skips only the bytes taken. The byte that broke a sequence is read again as a lead: E2
        // 82 41 gives one replacement and then "A".
        p += 1 + taken;
    }
    return wide;
}

std::string WideToUtf8(const wchar_t* text) {
    std::string utf8;
    if (text == nullptr) {
        return utf8;
    }
    for (const wchar_t* p = text; *p != 0; ++p) {
        // Where wchar_t is signed, a negative value becomes one far above 0x10FFFF here and is
        // written as the replacement.
        AppendUtf8(utf8, static_cast<char32_t>(*p));
    }
    return utf8;
}

// Formats twice, first to measure and then to write. An argument list can be walked only once, so
// the measuring pass uses a copy; afterwards the caller may do no more with args than va_end. An
// empty result or a formatting error gives empty text.
std::string StringPrintfV(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        // One character more for the NUL vsnprintf writes; the second resize takes it off again.
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<std::size_t>(length));
    }
    return text;
}

std::string StringPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = StringPrintfV(format, args);
    va_end(args);
    return text;
}

bool FileExists(const std::string& path) { return std::ifstream(path).good(); }

std::vector<std::string> ListFolder(const std::string& folder, const std::string& extension) {
    std::vector<std::string> names;
    const std::string ending = extension.substr(0, 4);
    // With an error code, a folder that cannot be opened gives an empty range instead of an
    // exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // The ending has at most four characters, so a name of five or more keeps the subtraction
        // from wrapping.
        if (name.size() >= 5 &&
            name.compare(name.size() - ending.size(), ending.size(), ending) == 0) {
            names.push_back(name);
        }
    }
    // Directory order is unspecified; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

void ShellOpen(const std::string& file) { (void)platform::ShellOpen(file); }

namespace {

// The CRC register's step is linear over GF(2): a 32x32 bit matrix, one
// column a word, applied to a register value.
using CrcMatrix = std::array<uint32_t, 32>;

// XORs the columns of the bits set in value: 5 gives matrix[0] ^ matrix[2].
uint32_t Apply(const CrcMatrix& matrix, uint32_t value) {
    uint32_t sum = 0;
    for (std::size_t bit = 0; value != 0; ++bit, value >>= 1) {
        if ((value & 1u) != 0) {
            sum ^= matrix[bit];
        }
    }
    return sum;
}

// Each column is sent through the matrix once more, so the result performs the original step
// twice.
CrcMatrix Square(const CrcMatrix& matrix) {
    CrcMatrix squared{};
    for (std::size_t bit = 0; bit < 32; ++bit) {
        squared[bit] = Apply(matrix, matrix[bit]);
    }
    return squared;
}

}  // namespace

uint32_t Crc32Combine(uint32_t crcA, uint32_t crcB, std::uint64_t lengthB) {
    // Feeding B's bytes through the register shifts A's CRC by 8 x lengthB
    // zero bits; B's own CRC adds to it. The shift is done by squaring the
    // one-bit step up to each set bit of the length.
    CrcMatrix step{};  // one zero bit
    // The same step as in MakeCrcTable: a set lowest bit leaves the register and becomes the
    // polynomial, and the other bits move down by one.
    step[0] = 0xEDB88320u;
    for (std::size_t bit = 1; bit < 32; ++bit) {
        step[bit] = 1u << (bit - 1);
    }
    CrcMatrix shift = Square(Square(Square(step)));  // one zero byte
    // For length 5, binary 101, the one-byte and four-byte shifts are applied and the two-byte one
    // is skipped. Length 0 changes nothing in crcA.
    for (; lengthB != 0; lengthB >>= 1) {
        if ((lengthB & 1u) != 0) {
            crcA = Apply(shift, crcA);
        }
        shift = Square(shift);
    }
    return crcA ^ crcB;
}

// The inversion on entry undoes the one on return, so a text may be fed in pieces, each call
// taking the previous result. With length 0, crc comes back unchanged.
uint32_t Crc32(uint32_t crc, const void* data, std::size_t length) {
    const auto* p = static_cast<const unsigned char*>(data);
    crc = ~crc;
    for (std::size_t i = 0; i < length; ++i) {
        crc = kCrcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}
