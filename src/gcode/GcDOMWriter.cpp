// G-code text of a document, one line per node. The text is read back by our
// own interpreter (the shape wizards and the drawing import save a document
// and load the file), so every line written must be one it accepts.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <locale>
#include <ostream>
#include <sstream>
#include <string_view>
#include <typeinfo>

#include "gcode/GcDOM.h"
#include "core/NumberText.h"
#include "gcode/GcDOMNode.h"
#include "platform/AtomicFile.h"

namespace {

// The interpreter refuses longer lines; a comment is cut to keep its line below.
constexpr size_t kMaxCommentText = 240;

// A number in the notation the stream is set to (fixed or general, and its
// precision), written without the stream's locale: the interpreter reads a
// decimal point wherever the program runs.
std::string Number(const std::ostream& out, double value) {
    const int precision = static_cast<int>(out.precision());
    return (out.flags() & std::ios::fixed) != 0 ? FormatFixed(value, precision) : FormatGeneral(value, precision);
}

// X and Y always, then Z, A, B, C where they differ from the previous position
// (NaN counts as different). Switches the stream to three fixed decimals,
// which later S, F and P words keep.
void WriteAxisWords(std::ostream& out, const Position& end, const Position& previous) {
    out << std::fixed << std::setprecision(3);
    out << "X " << Number(out, end.x) << " Y " << Number(out, end.y) << " ";
    const float ends[] = {end.z, end.a, end.b, end.c};
    const float prevs[] = {previous.z, previous.a, previous.b, previous.c};
    const char letters[] = {'Z', 'A', 'B', 'C'};
    for (int i = 0; i < 4; ++i) {
        if (!(ends[i] == prevs[i]))
            out << letters[i] << " " << Number(out, ends[i]) << " ";
    }
}

// A comment must not close early or break the line: the interpreter would
// refuse the rest of it.
std::string CommentText(const std::string& text) {
    std::string safe = text.substr(0, kMaxCommentText);
    for (char& ch : safe) {
        if (ch == '(')
            ch = '[';
        else if (ch == ')')
            ch = ']';
        else if (ch == '\n' || ch == '\r')
            ch = ' ';
    }
    return safe;
}

// A written number as the interpreter reads it back: three decimals.
double WrittenValue(float value) { return std::nearbyint(static_cast<double>(value) * 1000.0) / 1000.0; }

// Whether the arc, written from the previous position with three decimals,
// still has a radius when read back. An arc smaller than the written
// precision would have its centre rounded onto its start or its end, and the
// interpreter refuses an arc without a radius; such an arc is written as the
// line it is (its whole length is below a few thousandths of a millimetre).
// Any rounded radius below half a written step counts as none: the reader's
// own single-precision sums may leave a trace of one.
bool ArcHasAWrittenRadius(const Position& previous, const GcDOMArcMove& arc) {
    const float starts[] = {previous.x, previous.y, previous.z};
    const float ends[] = {arc.endPosition.x, arc.endPosition.y, arc.endPosition.z};
    const float centres[] = {arc.centre.x, arc.centre.y, arc.centre.z};
    const float normal[] = {std::fabs(arc.normal.x), std::fabs(arc.normal.y), std::fabs(arc.normal.z)};
    // The plane is the two axes across the normal.
    const int across = normal[2] >= normal[0] && normal[2] >= normal[1] ? 2 : normal[0] >= normal[1] ? 0 : 1;
    double startRadius2 = 0;
    double endRadius2 = 0;
    for (int i = 0; i < 3; ++i) {
        if (i == across)
            continue;
        const double offset = WrittenValue(centres[i] - starts[i]);
        const double centre = WrittenValue(starts[i]) + offset;
        const double toEnd = WrittenValue(ends[i]) - centre;
        startRadius2 += offset * offset;
        endRadius2 += toEnd * toEnd;
    }
    constexpr double kHalfStep = 0.0005;
    return startRadius2 >= kHalfStep * kHalfStep && endRadius2 >= kHalfStep * kHalfStep;
}

}  // namespace

std::ostream& GcDOMNode::Write(std::ostream&, Position&) const {
    throw "GcNodeDom::Write called.";
}

std::ostream& GcDOMMovement::Write(std::ostream&, Position&) const {
    throw "GcDOMMovement::Write called.";
}

std::ostream& GcDOMRapidMove::Write(std::ostream& out, Position& previous) const {
    out << "G00 ";
    WriteAxisWords(out, endPosition, previous);
    previous = endPosition;
    return out;
}

std::ostream& GcDOMLinearMove::Write(std::ostream& out, Position& previous) const {
    out << "G01 ";
    WriteAxisWords(out, endPosition, previous);
    previous = endPosition;
    return out;
}

std::ostream& GcDOMLinearProbe::Write(std::ostream& out, Position& previous) const {
    out << "G38.2 ";
    WriteAxisWords(out, endPosition, previous);
    previous = endPosition;
    return out;
}

std::ostream& GcDOMArcMove::Write(std::ostream& out, Position& previous) const {
    if (!ArcHasAWrittenRadius(previous, *this)) {
        out << "G01 ";
        WriteAxisWords(out, endPosition, previous);
        previous = endPosition;
        return out;
    }
    out << "G" << (normal.z < 0 ? 2 : 3) << " ";
    WriteAxisWords(out, endPosition, previous);
    // Centre offsets from the previous position: the document writer states the
    // incremental arc-centre mode before the first arc. An arc in the XY plane
    // gets no K: the interpreter refuses it there and puts the centre at the
    // end's height anyway, so a helical arc loads the same without it.
    const float centres[] = {centre.x, centre.y, centre.z};
    const float prevs[] = {previous.x, previous.y, previous.z};
    const char letters[] = {'I', 'J', 'K'};
    const int offsetWords = normal.z != 0 ? 2 : 3;
    for (int i = 0; i < offsetWords; ++i) {
        if (!(centres[i] == prevs[i]))
            out << letters[i] << " " << Number(out, centres[i] - prevs[i]) << " ";
    }
    previous = endPosition;
    return out;
}

std::ostream& GcDOMSpindle::Write(std::ostream& out, Position& previous) const {
    switch (state) {
        case SpindleOff:
            out << "M5 ";
            break;
        case SpindleClockwise:
            out << "M3 ";
            break;
        case SpindleCounterClockwise:
            out << "M4";
            break;
    }
    previous = endPosition;
    return out;
}

std::ostream& GcDOMDelay::Write(std::ostream& out, Position&) const {
    return out << "G04 P" << Number(out, seconds);
}

std::ostream& GcDOMMCode::Write(std::ostream& out, Position&) const {
    return out << "M" << code << " ";
}

std::ostream& GcDOMComment::Write(std::ostream& out, Position&) const {
    return out << "(* " << CommentText(text) << " *) ";
}

std::ostream& GcDOMSpindleSpeed::Write(std::ostream& out, Position&) const {
    return out << "S " << Number(out, speed);
}

std::ostream& GcDOMFeedRate::Write(std::ostream& out, Position&) const {
    return out << "F " << Number(out, feedRate);
}

std::ostream& GcDOM::WriteGcode(std::ostream& out, const GcDOM& document) {
    Position previous(0.0f);
    bool arcModeWritten = false;
    for (const auto& node : document) {
        // The operator may load files with absolute arc centres; the offsets
        // written here are relative, so the file says so itself.
        if (!arcModeWritten && node->type == GcDOMNodeType::ArcMove) {
            out << "G91.1" << std::endl;
            arcModeWritten = true;
        }
        node->Write(out, previous) << std::endl;
    }
    return out;
}

namespace {

// The text of a whole document, as WriteGcode writes it to a fresh stream in
// the classic locale, built in one string: a stream costs a call and a
// temporary string per number, and a large drawing writes millions of them.
class TextWriter {
public:
    explicit TextWriter(std::string& text) : text_(text) {}

    // Whenever the text has reached blockBytes, hands it to give (which
    // empties it) and goes on; false as soon as give does (a failed write).
    template <class Give>
    bool Document(const GcDOM& document, std::size_t blockBytes, Give&& give) {
        bool arcModeWritten = false;
        for (const auto& node : document) {
            if (!arcModeWritten && node->type == GcDOMNodeType::ArcMove) {
                text_ += "G91.1\n";
                arcModeWritten = true;
            }
            p_ = line_;
            Node(*node);
            *p_++ = '\n';
            text_.append(line_, static_cast<std::size_t>(p_ - line_));
            if (text_.size() >= blockBytes && !give(text_)) return false;
        }
        return true;
    }

private:
    void Node(const GcDOMNode& node) {
        // The tag picks the class to check; the class decides, so that a node
        // of any other class writes through its own Write.
        const GcDOMNodeType tag = node.type;
        const std::type_info& type = typeid(node);
        if (tag == GcDOMNodeType::RapidMove && type == typeid(GcDOMRapidMove)) {
            Move("G00 ", static_cast<const GcDOMMovement&>(node));
        } else if (tag == GcDOMNodeType::LinearMove && type == typeid(GcDOMLinearMove)) {
            Move("G01 ", static_cast<const GcDOMMovement&>(node));
        } else if (tag == GcDOMNodeType::LinearProbe && type == typeid(GcDOMLinearProbe)) {
            Move("G38.2 ", static_cast<const GcDOMMovement&>(node));
        } else if (tag == GcDOMNodeType::ArcMove && type == typeid(GcDOMArcMove)) {
            Arc(static_cast<const GcDOMArcMove&>(node));
        } else if (tag == GcDOMNodeType::SpindleControl && type == typeid(GcDOMSpindle)) {
            const auto& spindle = static_cast<const GcDOMSpindle&>(node);
            switch (spindle.state) {
                case SpindleOff: Put("M5 "); break;
                case SpindleClockwise: Put("M3 "); break;
                case SpindleCounterClockwise: Put("M4"); break;
            }
            previous_ = spindle.endPosition;
        } else if (tag == GcDOMNodeType::FeedRate && type == typeid(GcDOMFeedRate)) {
            Put("F ");
            Number(static_cast<const GcDOMFeedRate&>(node).feedRate);
        } else if (tag == GcDOMNodeType::SpindleSpeed && type == typeid(GcDOMSpindleSpeed)) {
            Put("S ");
            Number(static_cast<const GcDOMSpindleSpeed&>(node).speed);
        } else if (tag == GcDOMNodeType::Delay && type == typeid(GcDOMDelay)) {
            Put("G04 P");
            Number(static_cast<const GcDOMDelay&>(node).seconds);
        } else if (tag == GcDOMNodeType::MCode && type == typeid(GcDOMMCode)) {
            *p_++ = 'M';
            p_ = std::to_chars(p_, p_ + 16, static_cast<const GcDOMMCode&>(node).code).ptr;
            *p_++ = ' ';
        } else if (tag == GcDOMNodeType::Comment && type == typeid(GcDOMComment)) {
            Put("(* ");
            Put(CommentText(static_cast<const GcDOMComment&>(node).text));
            Put(" *) ");
        } else {
            // Any other class through the node's own writer, with the notation
            // the text has reached; its text may be of any length.
            std::ostringstream out;
            out.imbue(std::locale::classic());
            if (fixed_)
                out << std::fixed << std::setprecision(3);
            node.Write(out, previous_);
            text_.append(line_, static_cast<std::size_t>(p_ - line_));
            text_ += out.str();
            p_ = line_;
            fixed_ = (out.flags() & std::ios::fixed) != 0 && out.precision() == 3;
        }
    }

    void Put(std::string_view text) {
        std::memcpy(p_, text.data(), text.size());
        p_ += text.size();
    }

    void Move(const char* code, const GcDOMMovement& move) {
        Put(code);
        AxisWords(move.endPosition);
        previous_ = move.endPosition;
    }

    void Arc(const GcDOMArcMove& arc) {
        if (!ArcHasAWrittenRadius(previous_, arc)) {
            Move("G01 ", arc);
            return;
        }
        Put(arc.normal.z < 0 ? "G2 " : "G3 ");
        AxisWords(arc.endPosition);
        const float centres[] = {arc.centre.x, arc.centre.y, arc.centre.z};
        const float prevs[] = {previous_.x, previous_.y, previous_.z};
        const char letters[] = {'I', 'J', 'K'};
        const int offsetWords = arc.normal.z != 0 ? 2 : 3;
        for (int i = 0; i < offsetWords; ++i) {
            if (!(centres[i] == prevs[i]))
                Word(letters[i], centres[i] - prevs[i]);
        }
        previous_ = arc.endPosition;
    }

    // As WriteAxisWords, which also leaves the notation at three decimals.
    void AxisWords(const Position& end) {
        fixed_ = true;
        Put("X ");
        Fixed3(end.x);
        Put(" Y ");
        Fixed3(end.y);
        *p_++ = ' ';
        const float ends[] = {end.z, end.a, end.b, end.c};
        const float prevs[] = {previous_.z, previous_.a, previous_.b, previous_.c};
        const char letters[] = {'Z', 'A', 'B', 'C'};
        for (int i = 0; i < 4; ++i) {
            if (!(ends[i] == prevs[i]))
                Word(letters[i], ends[i]);
        }
    }

    void Word(char letter, float value) {
        *p_++ = letter;
        *p_++ = ' ';
        Fixed3(value);
        *p_++ = ' ';
    }

    void Number(float value) {
        if (fixed_)
            Fixed3(value);
        else
            Put(FormatGeneral(value, 6));
    }

    void Fixed3(float value) {
        char digits[kShortFixedBytes];
        char* const end = digits + sizeof digits;
        const char* d = WriteShortFixed(end, value, 3);
        if (d == nullptr)
            Put(FormatFixed(value, 3));
        else
            Put(std::string_view(d, static_cast<std::size_t>(end - d)));
    }

    std::string& text_;
    // One line: the longest (an arc with every word at the widest number, or
    // a comment cut to its limit) is well below a kilobyte.
    char line_[1024];
    char* p_ = line_;
    Position previous_{0.0f};
    bool fixed_ = false;  // the stream would hold three fixed decimals
};

}  // namespace

int GcDOM::SaveGcode(const std::string& fileName, const GcDOM& document) {
    // The text goes to the file a block at a time as it is made: a large
    // program's text is never held whole, and the disk writes one block
    // while the next is made.
    constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
    platform::AtomicFileWriter writer(fileName);
    std::string text;
    // About 23 bytes a line in cut programs, or a block and its last line.
    text.reserve(std::min(document.size() * 24, kBlockBytes + 64 * 1024));
    const bool made = TextWriter(text).Document(document, kBlockBytes, [&writer](std::string& block) {
        const bool ok = writer.Write(block);
        block.clear();
        return ok;
    });
    // A short write (full disk) must not pass for a saved program, nor leave
    // the previous file cut short.
    return made && writer.WriteLast(text) && writer.Commit() ? 0 : -1;
}
