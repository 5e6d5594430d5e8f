/*
 * Turns the argument text into a CommandLine and checks a database path. ParseCommandLine cuts the
 * text at each '-' and then joins the pieces of one value again, because a path or host name may
 * itself hold hyphens. IsOption decides where a value ends, so an option word must be known there
 * as well as in the loop. DatabaseFileProblem works alone, from the file system's answer.
 */
#include "shell/CommandLine.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/StringUtils.h"

namespace {

constexpr std::string_view kWindowOption = "win";
constexpr std::string_view kConfigOption = "config";
constexpr std::string_view kBoardOption = "board";

std::string_view TrimBlanks(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The option word followed by a blank (or nothing): an option with a value.
bool IsValueOption(std::string_view piece, std::string_view word) {
    // The size test comes before the index, which keeps the index in range; "configs" fails
    // because an 's' follows the word.
    return piece.substr(0, word.size()) == word && (piece.size() == word.size() || IsBlank(piece[word.size()]));
}

bool IsOption(std::string_view piece) {
    return piece == kWindowOption || IsValueOption(piece, kConfigOption) || IsValueOption(piece, kBoardOption);
}

}  // namespace

CommandLine ParseCommandLine(const std::string& arguments) {
    CommandLine result;
    const std::vector<std::string> pieces = Split(arguments, '-');
    // The first piece is whatever stands before the first '-': no option.
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const std::string_view piece = TrimBlanks(pieces[i]);
        if (piece == kWindowOption) {
            result.mode = WindowMode::Windowed;
            continue;
        }
        const bool config = IsValueOption(piece, kConfigOption);
        if (!config && !IsValueOption(piece, kBoardOption)) {
            continue;
        }
        const std::string_view word = config ? kConfigOption : kBoardOption;
        // The value runs on over later '-' until the next recognised option,
        // so "D:\my-db.db" and "cnc-board.local" stay whole.
        std::string value(pieces[i]);
        value.erase(0, value.find(word.data()) + word.size());
        // "-config D:\my-db.db -win" gives the pieces "config D:\my", "db.db " and "win": the
        // second is joined back with its '-', the third ends the value. Advancing i here keeps the
        // outer loop from reading joined pieces again.
        while (i + 1 < pieces.size() && !IsOption(TrimBlanks(pieces[i + 1]))) {
            value += '-';
            value += pieces[++i];
        }
        const std::string_view trimmed = TrimBlanks(value);
        // An empty value leaves an earlier one standing: "-config a.db -config" keeps a.db.
        if (!trimmed.empty()) {
            (config ? result.databaseFile : result.boardHost) = std::string(trimmed);
        }
    }
    return result;
}

std::optional<std::string> DatabaseFileProblem(const std::string& path) {
    std::error_code error;
    // The error-code overload reports failure through the status instead of throwing. Links are
    // followed, so a link to a regular file passes.
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) {
        return "The database file " + path + " does not exist.";
    }
    if (!std::filesystem::is_regular_file(status)) {
        return "The database file " + path + " is not a file.";
    }
    return std::nullopt;
}
