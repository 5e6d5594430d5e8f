#pragma once
// The base of every shape wizard: a parametric part that turns its property
// values into closed contours with lead-ins and lead-outs, and those contours
// into a cutting program.
//
// A wizard owns its contours (remade by every Build) and its property and
// dimension records (members of the derived class); it registers pointers to
// them, in the order the editor shows them. The four lead properties belong
// to the base and head the editor's lead rows.
//
// Values are checked by Build: when they make no sound part (a size of zero
// or less, a hole larger than the part, a corner radius that does not fit),
// Build leaves no contours; a lead whose pierce point would lie in the part
// leaves them for the preview. Either way Problem() says why and
// BuildProgram gives no program.
//
// Thread rule: GUI thread only; a wizard is one object for the whole run.

#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Geometry.h"
#include "parts/Lead.h"
#include "wizards/WizardContour.h"
#include "wizards/WizardProperty.h"

class GcDOM;

class WizardScript {
public:
    WizardScript();
    virtual ~WizardScript();
    WizardScript(const WizardScript&) = delete;
    WizardScript& operator=(const WizardScript&) = delete;

    // Initialisation hook; nothing calls it.
    virtual void Init() {}
    // Remakes the contours and dimension points from the values. The base
    // deletes every contour and checks the values (Validate); a wizard calls
    // it first and makes its contours only when Problem() is empty.
    virtual void Build();

    // ---- Registration, for the derived constructors
    void AddProperty(WizardProperty* property, bool lead = false);
    void AddDimension(WizardDimension* dimension);

    // Registers the property when shown; a hidden one is held at 0.
    void AddPropertyOrZero(WizardProperty* property, bool shown);

    // ---- Reading the wizard
    // The first property of that exact name, lead properties first; throws
    // std::runtime_error "Property '<name>' not found." when none has it.
    WizardProperty* FindProperty(const std::string& name);
    const WizardProperty* FindProperty(const std::string& name) const;
    const std::vector<WizardProperty*>& LeadProperties() const { return leadProperties; }
    const std::vector<WizardProperty*>& ShapeProperties() const { return shapeProperties; }
    const std::vector<WizardDimension*>& Dimensions() const { return dimensions; }
    void ForEachContour(const std::function<void(WizardContour*)>& function) const;
    std::size_t ContourCount() const { return contours.size(); }
    const WizardContour& Contour(std::size_t index) const { return *contours[index]; }
    // True: the wizard makes a part; false: a hole (the preview colours by it).
    bool IsPart() const { return partFlag; }
    // Why the last Build's contours make no program (its values, or a lead
    // that would cut into the part), translated; empty when they make one.
    std::string Problem() const;

    // ---- Contour primitives for Build
    WizardContour* NewContour();
    // Moves appended to the current contour, drawn step by step (line 0, feed 0).
    void LineTo(float x, float y, float z);
    void ArcTo(const Point& end, const Point& centre, bool counterClockwise);
    // The moves drawn so far get their leads as an outer contour.
    void FinishContour();
    // Closed shapes with their leads, each finishing the current contour.
    void AddCircle(const Point& start, const Point& centre);
    void AddCircleHole(const Point& start, const Point& centre);
    void AddRectangle(const Point& corner, float width, float height, float radius);
    void AddRectangleHole(const Point& corner, float width, float height, float radius);
    void AddTriangle(const Point& corner, float width, float height, float radius);
    void AddPolygon(const std::vector<Point>& points, float radius, bool outside);
    void AddSlot(const Point& start, const Point& end, float width, bool outside);

    // The cutting program of the last Build's contours: their nodes in order,
    // made into parts, ordered for cutting and written back as one document.
    // Null when the last Build found a problem or made nothing; why (when
    // asked) in *why.
    std::unique_ptr<GcDOM> BuildProgram(std::string* why = nullptr) const;

protected:
    // Why the values make no part; empty when they do. The base checks every
    // registered property against its range; wizards add their own rules.
    virtual std::string Validate() const;
    // "<label>: <translated reason>".
    static std::string Complaint(const WizardProperty& property, const char* reasonKey);
    // Complaint when the value is not above zero, else empty.
    static std::string RequirePositive(const WizardProperty& property);
    // Complaint when the value is below zero, else empty.
    static std::string RequireNotNegative(const WizardProperty& property);
    // The usual pair of dimensions of a part standing on the origin: the
    // height up its left side and the width under it, offset mm away.
    static void MeasureHeightAndWidth(WizardDimension& h, WizardDimension& w, float width, float height,
                                      float offset);
    // The first complaint that is not empty; empty when all are.
    static std::string FirstOf(std::initializer_list<std::string> complaints);
    // Empty when a polygon through the points has room on every side for the
    // rounded corners of radius; else the complaint about radius.
    static std::string RequireFillets(const std::vector<Point>& points, const WizardProperty& radius);

    // The values failed Validate in this Build: make no contours.
    bool Rejected() const { return !problem.empty(); }

    bool partFlag = true;
    WizardProperty leadInType;
    WizardProperty leadInDistance;
    WizardProperty leadOutType;
    WizardProperty leadOutDistance;

private:
    LeadIn MakeLeadIn(bool outside) const;
    LeadOut MakeLeadOut(bool outside) const;
    // Runs a builder on the current contour; a lead that finds no direction
    // to attach to becomes the wizard's problem instead of an exception.
    void Finish(const std::function<void(WizardContour&)>& builder);
    // Why a hole's lead leaves the hole; empty when every lead stays inside.
    std::string LeadProblem() const;

    std::vector<std::unique_ptr<WizardContour>> contours;
    std::vector<WizardProperty*> leadProperties;
    std::vector<WizardProperty*> shapeProperties;
    std::vector<WizardDimension*> dimensions;
    WizardContour* current = nullptr;
    std::string problem;
};
