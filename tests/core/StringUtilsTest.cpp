/*
 * Checks the text helpers with small tables of input and expected result: number formatting, file
 * names, splitting, key and value parsing, UTF-8 conversion, printf-style formatting, CRC-32 and
 * folder listing. Many cases fix behaviour at a limit, such as cut buffers, malformed bytes or
 * empty text, which callers could come to depend on. The tests share no state; only the folder
 * test touches the disk, in a temporary folder that it removes at the end.
 */
#include "core/StringUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

TEST(StringUtils, NumberFormatting) {
    EXPECT_EQ(FloatToString(1.23456f, 3), "1.235");  // rounded, not truncated
    // The sign survives even when every digit rounds to zero.
    EXPECT_EQ(FloatToString(-0.0004f, 3), "-0.000");
    EXPECT_EQ(FloatToString(2000.0f, 0), "2000");
    // In full this would be 31 digits, a point and 2 decimals, 34 characters; 31 fit beside the
    // terminator, so the point and decimals are lost.
    EXPECT_EQ(FloatToString(1e30f, 2).size(), 31u);  // cut to the 32-byte buffer
    EXPECT_EQ(IntToString(7, 3), "  7");
    // The width is a minimum: a longer number is not shortened to it.
    EXPECT_EQ(IntToString(-1234, 2), "-1234");
    EXPECT_EQ(IntToString(5, 40), std::string(30, ' ') + " ");  // 31 characters, the digit cut off
    EXPECT_EQ(UIntToString(4000000000u, 0), "4000000000");
}

TEST(StringUtils, CaseHelpers) {
    EXPECT_EQ(ToLower("Part.DXF ÇÃ"), "part.dxf ÇÃ");  // bytes above 127 unchanged
    EXPECT_TRUE(EqualsIgnoreCase("Kerf", "kERF"));
    EXPECT_FALSE(EqualsIgnoreCase("Kerf", "Kerfs"));
}

TEST(StringUtils, FileNamePieces) {
    struct Case {
        const char* name;
        const char* stripped;
        const char* extension;
    };
    const Case cases[] = {
        {"part.nc", "part", ".nc"},
        {".cfg", ".cfg", ""},
        {"noext", "noext", ""},
        {"a.b.dxf", "a.b", ".dxf"},
        {"c:\\old.dir\\part", "c:\\old", ".dir\\part"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last dot counts wherever it stands, unless it is the first character. In
        // "c:\old.dir\part" that dot belongs to the folder, so a path should lose its folders
        // before its extension is taken.
        EXPECT_EQ(StripExtension(std::string(c.name)), c.stripped);
        EXPECT_EQ(FileExtension(c.name), c.extension);
    }
    EXPECT_EQ(StripExtension(std::wstring(L"peça.nc")), L"peça");
    EXPECT_EQ(FileNameOf("/home/op/part.nc"), "part.nc");
    EXPECT_EQ(FileNameOf("c:\\jobs\\flange.dxf"), "flange.dxf");
    EXPECT_EQ(FileNameOf("plain"), "plain");
    EXPECT_EQ(BaseName("/home/op.v2/part.nc"), "part");
}

TEST(StringUtils, SplitKeepsEmptyPieces) {
    using Pieces = std::vector<std::string>;
    // The number of pieces is one more than the number of separators, so three commas give four
    // pieces and empty text gives one empty piece. Blanks around a piece are kept.
    EXPECT_EQ(Split("a,,b,", ','), (Pieces{"a", "", "b", ""}));
    EXPECT_EQ(Split("", ','), (Pieces{""}));
    EXPECT_EQ(Split("None, Perpendicular,Tangente,Arc", ','),
              (Pieces{"None", " Perpendicular", "Tangente", "Arc"}));
}

TEST(StringUtils, ParseKeyValues) {
    using Values = std::map<std::string, float>;
    struct Case {
        const char* name;
        std::string text;
        Values values;
    };
    // Blanks and colons both separate, so "A 1" reads like "A:1". A key with no value is dropped,
    // while a value that is no number is stored as 0.
    const Case cases[] = {
        {"settings header", "THC:1 Kerf:1.5 Feed:2000", {{"THC", 1}, {"Kerf", 1.5f}, {"Feed", 2000}}},
        {"key without value", "A:1 B", {{"A", 1}}},
        {"later pair wins", "A 1 A 2", {{"A", 2}}},
        {"not a number", "X:abc", {{"X", 0}}},
        {"empty", "", {}},
        {"blanks and colon runs", "  \tK :: 3   Kerf:0.8 \r\n", {{"K", 3}, {"Kerf", 0.8f}}},
        {"case-sensitive keys", "kerf:1 Kerf:2", {{"kerf", 1}, {"Kerf", 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseKeyValues(c.text), c.values);
    }
}

TEST(StringUtils, ParseKeyValuesReadsFirst1023CharactersOnly) {
    // The pair "Late:5" starts at character 1020, so only "Lat" is inside the limit.
    std::string text = "A:1" + std::string(1017, ' ') + "Late:5";
    // Characters 1020 to 1022 are read as a key with no value, so no pair comes of it.
    EXPECT_EQ(ParseKeyValues(text), (std::map<std::string, float>{{"A", 1}}));
    // Counting from 0, C stands at 1021 and its colon at 1022; the 9 at 1023 is past the limit, so
    // C gives no pair.
    text = "A:1" + std::string(1014, ' ') + "B:7 C:9";  // B:7 ends at character 1021
    EXPECT_EQ(ParseKeyValues(text), (std::map<std::string, float>{{"A", 1}, {"B", 7}}));
}

TEST(StringUtils, Utf8AndWideRoundTrip) {
    const char* text = "Não foi possível \xE2\x82\xAC \xF0\x9F\x94\xA5";
    const std::wstring wide = Utf8ToWide(text);
    // The euro sign takes three bytes in UTF-8 and U+1F525 takes four, so the longer sequence
    // lengths are covered in both directions.
    EXPECT_EQ(wide, L"Não foi possível \u20AC \U0001F525");
    EXPECT_EQ(WideToUtf8(wide.c_str()), text);
    EXPECT_EQ(Utf8ToWide(nullptr), L"");
    EXPECT_EQ(WideToUtf8(nullptr), "");
}

TEST(StringUtils, MalformedUtf8BecomesReplacementCharacters) {
    struct Case {
        const char* name;
        const char* text;
        std::wstring wide;
    };
    // A broken sequence gives one replacement character however many bytes it spans: C0 AF and ED
    // A0 80 each become a single U+FFFD. Valid text after a bad byte is kept, as in "\xFFok".
    const Case cases[] = {
        {"lone continuation byte", "a\x80z", L"a\uFFFDz"},
        {"truncated sequence at the end", "a\xE2\x82", L"a\uFFFD"},
        {"overlong slash", "\xC0\xAF", L"\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD"},
        {"invalid lead byte", "\xFFok", L"\uFFFDok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToWide(c.text), c.wide);
    }
    // One above the last code point, 0x10FFFF. The value needs a wchar_t of more than 16 bits; EF
    // BF BD is U+FFFD in UTF-8.
    const wchar_t notACodePoint[] = {static_cast<wchar_t>(0x110000), 0};
    EXPECT_EQ(WideToUtf8(notACodePoint), "\xEF\xBF\xBD");
}

TEST(StringUtils, StringPrintfAnyLength) {
    EXPECT_EQ(StringPrintf("%s (line: %d)", "Erro 3", 12), "Erro 3 (line: 12)");
    // Long results must come back whole, unlike FloatToString with its fixed buffer.
    EXPECT_EQ(StringPrintf("%s", std::string(5000, 'x').c_str()).size(), 5000u);
    EXPECT_EQ(StringPrintf("%s", ""), "");
}

TEST(StringUtils, Crc32) {
    EXPECT_EQ(Crc32(0, "123456789", 9), 0xCBF43926u);
    // The first argument is the CRC so far, which makes 0 the start value and lets data be fed in
    // parts.
    EXPECT_EQ(Crc32(Crc32(0, "1234", 4), "56789", 5), 0xCBF43926u);  // continued
    EXPECT_EQ(Crc32(0, "", 0), 0u);
}

// A header's CRC joined to that of the bytes behind it, every split of a text
// with runs of zeros and lengths with many bits set: the CRC of the whole.
TEST(StringUtils, Crc32CombineGivesTheCrcOfTheWhole) {
    std::string text = "ZUWORK\x10\0\0\0";
    text += std::string(300, '\0') + "123456789" + std::string(1027, '\xA5');
    const uint32_t whole = Crc32(0, text.data(), text.size());
    // Both ends are included, so an empty head and an empty tail, each with CRC 0, are joined too.
    for (std::size_t split = 0; split <= text.size(); ++split) {
        const uint32_t head = Crc32(0, text.data(), split);
        const uint32_t tail = Crc32(0, text.data() + split, text.size() - split);
        // Only the tail's length is passed, not its bytes. ASSERT stops at the first bad split
        // instead of reporting over a thousand.
        ASSERT_EQ(Crc32Combine(head, tail, text.size() - split), whole) << "split at " << split;
    }
}

TEST(StringUtils, FolderListingAndFileExists) {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/zu-list-XXXXXX";
    // mkdtemp writes the chosen name over the X characters in place, so the string must be
    // modifiable and is copied to folder only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string folder = pattern;
    for (const char* name : {"a.tmp", "wizard.tmp", "x.tmpl", ".tmp", "b.TMP"}) {
        std::ofstream(folder + "/" + name) << "x";
    }
    std::filesystem::create_directory(folder + "/dir.tmp");
    // The result is sorted, the match is case-sensitive, and folders are listed like files. A name
    // that is nothing but the extension is left out.
    EXPECT_EQ(ListFolder(folder, ".tmp"), (std::vector<std::string>{"a.tmp", "dir.tmp", "wizard.tmp"}));
    // The longer extension finds the same names as ".tmp", and still not "x.tmpl".
    EXPECT_EQ(ListFolder(folder, ".tmpfile"), (std::vector<std::string>{"a.tmp", "dir.tmp", "wizard.tmp"}));
    EXPECT_TRUE(ListFolder(folder + "/missing", ".tmp").empty());
    EXPECT_TRUE(FileExists(folder + "/a.tmp"));
    EXPECT_FALSE(FileExists(folder + "/none.tmp"));
    std::filesystem::remove_all(folder);
}

}  // namespace
