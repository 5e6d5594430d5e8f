// G-code text of a document, one line per node. The text is read back by our
// own interpreter (the shape wizards and the drawing import save a document
// and load the file), so every line written must be one it accepts.

#include <iomanip>
#include <locale>
#include <ostream>
#include <sstream>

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

int GcDOM::SaveGcode(const std::string& fileName, const GcDOM& document) {
    std::ostringstream out;
    // The interpreter reads a decimal point whatever locale the program runs in.
    out.imbue(std::locale::classic());
    WriteGcode(out, document);
    // A short write (full disk) must not pass for a saved program, nor leave
    // the previous file cut short.
    return out && platform::SaveFileAtomically(fileName, out.str()) ? 0 : -1;
}
