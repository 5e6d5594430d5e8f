// Every document the program writes must load back: the shape wizards and the
// drawing import save a document as G-code and read the file with the
// interpreter. Random documents are written and loaded, and the nodes that come
// back must be the ones written, within the writer's three decimals.

#include <gtest/gtest.h>

#include <cmath>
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
