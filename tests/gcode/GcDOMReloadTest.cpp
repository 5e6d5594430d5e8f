// Every document the program writes must load back: the shape wizards and the
// drawing import save a document as G-code and read the file with the
// interpreter. Random documents are written and loaded, and the nodes that come
// back must be the ones written, within the writer's three decimals.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gcode/GcDOM.h"
#include "gcode/GcDOMNode.h"
#include "gcode/GcInterpreter.h"

namespace {

constexpr float kPi = 3.14159265f;
// Three decimals written, then cut toward zero to 0.001 on loading.
constexpr float kEndTolerance = 0.0021f;
// Arc centres are kept to 0.01 on loading.
constexpr float kCentreTolerance = 0.0111f;

// What the interpreter gives back for a written node: moves, arcs, switches,
// speeds and comments are nodes again; a feed rate becomes the feed of the
// moves after it; dwells and coolant codes leave no node.
struct Expected {
    GcDOMNodeType type;
    Position end;
    Vector3 centre;
    Vector3 normal;
    float feed = 0;
    SpindleState state = SpindleOff;
    float speed = 0;
    std::string text;
    // An arc so flat that it is its chord (it strays less than a thousandth
    // of a millimetre from it) may load as that line.
    bool mayBeLine = false;
};

class DocumentMaker {
public:
    explicit DocumentMaker(unsigned seed) : random(seed) {}

    // A document of n nodes the writer can express; expected gets what loading
    // must give.
    GcDOM Make(int n, std::vector<Expected>& expected) {
        GcDOM doc;
        Position at(0.0f);
        float feed = 0;
        for (int i = 0; i < n; ++i) {
            switch (Pick(0, 9)) {
                case 0:
                case 1: {
                    const Position end = RandomPosition(at);
                    doc.AddRapidMove(end);
                    expected.push_back({GcDOMNodeType::RapidMove, end, {}, {}, 0, SpindleOff, 0, {}});
                    at = end;
                    break;
                }
                case 2:
                case 3: {
                    const Position end = RandomPosition(at);
                    doc.Append(std::make_unique<GcDOMLinearMove>(i, end, feed));
                    expected.push_back({GcDOMNodeType::LinearMove, end, {}, {}, feed, SpindleOff, 0, {}});
                    at = end;
                    break;
                }
                case 4:
                case 5: {
                    // An arc in the XY plane from where the machine stands, now and
                    // then helical; the centre lies at the end's height.
                    const float radius = Uniform(1.0f, 200.0f);
                    const float startAngle = Uniform(0, 2 * kPi);
                    const float endAngle = Uniform(0, 2 * kPi);
                    Position end = at;
                    if (Pick(0, 3) == 0)
                        end.z = Round3(Uniform(-20, 50));
                    const Vector3 centre(at.x - radius * std::cos(startAngle),
                                         at.y - radius * std::sin(startAngle), end.z);
                    end.x = Round3(centre.x + radius * std::cos(endAngle));
                    end.y = Round3(centre.y + radius * std::sin(endAngle));
                    const bool clockwise = Pick(0, 1) == 1;
                    GcDOMArcMove* arc = doc.AddArc(end, centre, clockwise);
                    arc->feed = feed;
                    expected.push_back(
                        {GcDOMNodeType::ArcMove, end, centre, arc->normal, feed, SpindleOff, 0, {}});
                    const double chord = std::hypot(static_cast<double>(end.x) - at.x, static_cast<double>(end.y) - at.y);
                    const double r = radius;
                    expected.back().mayBeLine = chord < 2 * r && r - std::sqrt(r * r - chord * chord / 4) < 0.0011;
                    at = end;
                    break;
                }
                case 6: {
                    const SpindleState states[] = {SpindleOff, SpindleClockwise, SpindleCounterClockwise};
                    const SpindleState state = states[Pick(0, 2)];
                    doc.Append(std::make_unique<GcDOMSpindle>(i, at, state));
                    expected.push_back({GcDOMNodeType::SpindleControl, at, {}, {}, 0, state, 0, {}});
                    break;
                }
                case 7: {
                    feed = static_cast<float>(Pick(1, 20000));
                    doc.Append(std::make_unique<GcDOMFeedRate>(i, feed));
                    break;
                }
                case 8: {
                    const float speed = static_cast<float>(Pick(1, 30000));
                    doc.Append(std::make_unique<GcDOMSpindleSpeed>(i, speed));
                    expected.push_back({GcDOMNodeType::SpindleSpeed, {}, {}, {}, 0, SpindleOff, speed, {}});
                    break;
                }
                default: {
                    switch (Pick(0, 2)) {
                        case 0: {
                            std::string text = "part " + std::to_string(Pick(1, 999)) + " outer";
                            doc.Append(std::make_unique<GcDOMComment>(i, text));
                            expected.push_back({GcDOMNodeType::Comment, {}, {}, {}, 0, SpindleOff, 0, text});
                            break;
                        }
                        case 1:
                            doc.Append(
                                std::make_unique<GcDOMDelay>(i, static_cast<float>(Pick(1, 2000)) / 1000.0f));
                            break;
                        default: {
                            const int coolant[] = {7, 8, 9};
                            doc.Append(std::make_unique<GcDOMMCode>(i, coolant[Pick(0, 2)]));
                            break;
                        }
                    }
                    break;
                }
            }
        }
        return doc;
    }

private:
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    float Uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); }
    static float Round3(float v) { return std::round(v * 1000.0f) / 1000.0f; }

    Position RandomPosition(const Position& from) {
        Position p = from;
        p.x = Round3(Uniform(-1500, 1500));
        p.y = Round3(Uniform(-1500, 1500));
        if (Pick(0, 2) == 0)
            p.z = Round3(Uniform(-20, 50));
        if (Pick(0, 9) == 0)
            p.a = Round3(Uniform(-90, 90));
        return p;
    }

    std::mt19937 random;
};

void ExpectNear(const Position& actual, const Position& expected) {
    EXPECT_NEAR(actual.x, expected.x, kEndTolerance);
    EXPECT_NEAR(actual.y, expected.y, kEndTolerance);
    EXPECT_NEAR(actual.z, expected.z, kEndTolerance);
    EXPECT_NEAR(actual.a, expected.a, kEndTolerance);
    EXPECT_NEAR(actual.b, expected.b, kEndTolerance);
    EXPECT_NEAR(actual.c, expected.c, kEndTolerance);
}

void ExpectLoadedAsWritten(const GcDOM& loaded, const std::vector<Expected>& expected) {
    ASSERT_EQ(loaded.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("node " + std::to_string(i));
        const Expected& e = expected[i];
        const GcDOMNode& node = *loaded[i];
        if (e.mayBeLine && node.type == GcDOMNodeType::LinearMove) {
            const auto& move = static_cast<const GcDOMMovement&>(node);
            ExpectNear(move.endPosition, e.end);
            EXPECT_EQ(move.feed, e.feed);
            continue;
        }
        ASSERT_EQ(node.TypeName(), GcDOMNode(e.type, -1).TypeName());
        switch (e.type) {
            case GcDOMNodeType::RapidMove:
            case GcDOMNodeType::LinearMove:
            case GcDOMNodeType::SpindleControl: {
                const auto& move = static_cast<const GcDOMMovement&>(node);
                ExpectNear(move.endPosition, e.end);
                EXPECT_EQ(move.feed, e.feed);
                if (e.type == GcDOMNodeType::SpindleControl) {
                    EXPECT_EQ(static_cast<const GcDOMSpindle&>(node).state, e.state);
                }
                break;
            }
            case GcDOMNodeType::ArcMove: {
                const auto& arc = static_cast<const GcDOMArcMove&>(node);
                ExpectNear(arc.endPosition, e.end);
                EXPECT_NEAR(arc.centre.x, e.centre.x, kCentreTolerance);
                EXPECT_NEAR(arc.centre.y, e.centre.y, kCentreTolerance);
                EXPECT_NEAR(arc.centre.z, e.centre.z, kCentreTolerance);
                EXPECT_EQ(arc.normal, e.normal);
                EXPECT_EQ(arc.feed, e.feed);
                break;
            }
            case GcDOMNodeType::SpindleSpeed:
                EXPECT_EQ(static_cast<const GcDOMSpindleSpeed&>(node).speed, e.speed);
                break;
            case GcDOMNodeType::Comment:
                EXPECT_NE(static_cast<const GcDOMComment&>(node).text.find(e.text), std::string::npos)
                    << static_cast<const GcDOMComment&>(node).text;
                break;
            default:
                ADD_FAILURE() << "unexpected node type";
        }
    }
}

}  // namespace

// Whatever arc-centre mode the operator loads files with, a written document
// loads to the same nodes.
TEST(GcDOMReload, WrittenDocumentsLoadBackToTheSameNodes) {
    for (unsigned seed = 1; seed <= 150; ++seed) {
        std::vector<Expected> expected;
        const GcDOM doc = DocumentMaker(seed).Make(static_cast<int>(seed % 40) + 1, expected);
        std::ostringstream text;
        GcDOM::WriteGcode(text, doc);
        for (GcDistanceMode arcCentreMode : {GcDistanceMode::Absolute, GcDistanceMode::Incremental}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", arc-centre mode " +
                         std::to_string(static_cast<int>(arcCentreMode)) + "\n" + text.str());
            GcInterpreter interpreter;
            interpreter.lengthUnit = GcMillimetre;
            interpreter.distanceMode = GcDistanceMode::Absolute;
            interpreter.arcCentreMode = arcCentreMode;
            GcDOM loaded;
            ASSERT_EQ(interpreter.LoadText(text.str(), loaded), kGcProgramEnd)
                << "stopped at line " << interpreter.LineNumber();
            ExpectLoadedAsWritten(loaded, expected);
            if (HasFailure())
                return;  // one readable failure, not hundreds
        }
    }
}

// A probe is written as a probing move the interpreter carries out; the load
// stops after it, as after any probe in a program.
TEST(GcDOMReload, WrittenProbeIsAProbingMove) {
    GcDOM doc;
    doc.Append(std::make_unique<GcDOMFeedRate>(1, 300));
    doc.AddRapidMove(Position(10, 20, 5, 0, 0, 0));
    doc.Append(std::make_unique<GcDOMLinearProbe>(2, Position(10, 20, -5, 0, 0, 0)));
    std::ostringstream text;
    GcDOM::WriteGcode(text, doc);
    GcInterpreter interpreter;
    GcDOM loaded;
    EXPECT_EQ(interpreter.LoadText(text.str(), loaded), kGcStop);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[1]->type, GcDOMNodeType::LinearMove);
    EXPECT_EQ(static_cast<const GcDOMMovement&>(*loaded[1]).endPosition, Position(10, 20, -5, 0, 0, 0));
}

// An arc smaller than the three written decimals would have its centre
// rounded onto its start or its end, and a loader refuses an arc without a
// radius: it is written as the line it is. An arc a written step large, and
// a small full circle, stay arcs.
TEST(GcDOMReload, ArcsSmallerThanTheWrittenPrecisionLoadBackAsLines) {
    struct Case {
        const char* name;
        Position start;
        Position end;
        Vector3 centre;
        Vector3 normal;
        GcDOMNodeType loaded;
    };
    const Case cases[] = {
        {"centre rounded onto the start", Position(671.8804f, 547.6818f, 0, 0, 0, 0),
         Position(671.8801f, 547.6811f, 0, 0, 0, 0), Vector3(671.8802f, 547.6814f, 0), Vector3(0, 0, -1),
         GcDOMNodeType::LinearMove},
        {"end rounded onto the centre", Position(10.0f, 10.0f, 0, 0, 0, 0), Position(10.0012f, 10.0012f, 0, 0, 0, 0),
         Vector3(10.0006f, 10.0006f, 0), Vector3(0, 0, 1), GcDOMNodeType::LinearMove},
        {"in the YZ plane", Position(0, 5.0f, 2.0f, 0, 0, 0), Position(0, 5.0004f, 2.0004f, 0, 0, 0),
         Vector3(0, 5.0002f, 2.0001f), Vector3(1, 0, 0), GcDOMNodeType::LinearMove},
        {"a written step", Position(10.0f, 10.0f, 0, 0, 0, 0), Position(10.002f, 10.0f, 0, 0, 0, 0),
         Vector3(10.001f, 10.0f, 0), Vector3(0, 0, 1), GcDOMNodeType::ArcMove},
        {"small full circle", Position(10.0f, 10.0f, 0, 0, 0, 0), Position(10.0f, 10.0f, 0, 0, 0, 0),
         Vector3(10.002f, 10.0f, 0), Vector3(0, 0, -1), GcDOMNodeType::ArcMove},
    };
    for (const Case& c : cases) {
        GcDOM doc;
        doc.AddRapidMove(c.start);
        doc.Append(std::make_unique<GcDOMArcMove>(1, c.end, c.centre, c.normal, 100.0f));
        std::ostringstream stream;
        GcDOM::WriteGcode(stream, doc);
        const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                           ("gcdom_small_arc_" + std::to_string(::getpid()) + ".nc");
        ASSERT_EQ(GcDOM::SaveGcode(path.string(), doc), 0);
        std::ifstream file(path);
        const std::string saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::filesystem::remove(path);
        for (const std::string& text : {stream.str(), saved}) {
            SCOPED_TRACE(std::string(c.name) + "\n" + text);
            GcInterpreter interpreter;
            GcDOM loaded;
            ASSERT_EQ(interpreter.LoadText(text, loaded), kGcProgramEnd) << "stopped at line " << interpreter.LineNumber();
            ASSERT_EQ(loaded.size(), 2u);
            EXPECT_EQ(loaded[1]->type, c.loaded);
            const Position& end = static_cast<const GcDOMMovement&>(*loaded[1]).endPosition;
            EXPECT_NEAR(end.x, c.end.x, kEndTolerance);
            EXPECT_NEAR(end.y, c.end.y, kEndTolerance);
            EXPECT_NEAR(end.z, c.end.z, kEndTolerance);
        }
    }
}
