#pragma once
// The ten shape wizards. Each declares its properties (registered in the
// order the editor shows them; an unregistered one keeps its value hidden),
// the dimension lines of its preview, and a Build that turns the values into
// contours: outer contours clockwise, holes counter-clockwise.
//
// Thread rule: GUI thread only.

#include <string>

#include "wizards/WizardScript.h"

// A rectangle from the origin, as a part or as a hole.
class WizardSquare : public WizardScript {
public:
    // showPartType: the part/hole choice is registered.
    explicit WizardSquare(bool showPartType);
    void Build() override;

private:
    WizardProperty width;
    WizardProperty height;
    WizardProperty partOrHole;
    WizardDimension dimH{"H"};
    WizardDimension dimW{"W"};
};

// A plus-shaped part of two crossing bars.
class WizardCross : public WizardScript {
public:
    // showRadius: the corner radius is registered; without it the corners are sharp.
    explicit WizardCross(bool showRadius);
    void Build() override;

protected:
    std::string Validate() const override;

private:
    WizardProperty height;
    WizardProperty width;
    WizardProperty barWidth;
    WizardProperty radius;
    WizardProperty partOrHole;
    WizardDimension dimH{"H"};
    WizardDimension dimW{"W"};
    WizardDimension dimBar{"W"};
};

// An L-shaped part: a vertical bar on the left, a horizontal bar at the bottom.
class WizardLBracket : public WizardScript {
public:
    WizardLBracket();
    void Build() override;

protected:
    std::string Validate() const override;

private:
    WizardProperty height;
    WizardProperty width;
    WizardProperty barWidth;
    WizardDimension dimH{"H"};
    WizardDimension dimW{"W"};
    WizardDimension dimD{"D"};
};

// A disk, a ring (ring flag) or a circular hole.
class WizardDisk : public WizardScript {
public:
    explicit WizardDisk(bool ring);
    void Build() override;

protected:
    std::string Validate() const override;
    // The centre: (R, R), touching both axes, or the origin when "Center" is set.
    Point Centre() const;

    WizardProperty outerDiameter;
    WizardProperty innerDiameter;
    WizardProperty partOrHole;
    WizardProperty center;
    WizardDimension dimD2{"D2"};
    WizardDimension dimD1{"D1"};
};

// A ring with a circle of bolt holes.
class WizardFlange : public WizardDisk {
public:
    WizardFlange();
    void Build() override;

protected:
    std::string Validate() const override;

private:
    WizardProperty numberBolts;
    WizardProperty boltCircleDiameter;
    WizardProperty boltDiameter;
    WizardProperty startAngle;
};

// A rectangular plate with rounded corners, a centre hole and four bolt holes.
class WizardSquareFlange : public WizardScript {
public:
    WizardSquareFlange();
    void Build() override;

protected:
    std::string Validate() const override;

private:
    WizardProperty width;
    WizardProperty height;
    WizardProperty innerDiameter;
    WizardProperty hDist;
    WizardProperty vDist;
    WizardProperty boltDiameter;
    WizardProperty radius;
    WizardDimension dimH{"H"};
    WizardDimension dimW{"W"};
};

// A plate with straight sides and a rounded top about one hole.
class WizardBracket : public WizardScript {
public:
    WizardBracket();
    void Build() override;

protected:
    std::string Validate() const override;

private:
    WizardProperty width;
    WizardProperty hSide;
    WizardProperty hHole;
    WizardProperty holeDiameter;
    WizardDimension dimH2{"H2"};
    WizardDimension dimH1{"H1"};
    WizardDimension dimW{"W"};
    WizardDimension dimD{"D"};
};

// A grid of vertical rounded slots, as parts or as holes.
class WizardSlots : public WizardScript {
public:
    WizardSlots();
    void Build() override;

protected:
    std::string Validate() const override;

private:
    WizardProperty height;
    WizardProperty width;
    WizardProperty numberX;
    WizardProperty numberY;
    WizardProperty spaceX;
    WizardProperty spaceY;
    WizardProperty partOrHole;
    WizardDimension dimH{"H"};
    WizardDimension dimW{"W"};
};

// A trapezoid centred on x = 0, top edge Width1, bottom edge Width2.
class WizardTrapezoid : public WizardScript {
public:
    WizardTrapezoid();
    void Build() override;

protected:
    std::string Validate() const override;

private:
    WizardProperty height;
    WizardProperty width1;
    WizardProperty width2;
    WizardProperty partOrHole;
    WizardProperty radius;
    WizardDimension dimH{"H"};
    WizardDimension dimW1{"W1"};
    WizardDimension dimW2{"W2"};
};

// A right triangle with the right angle at the origin.
class WizardTriangle : public WizardScript {
public:
    // showRadius: the corner radius is registered; without it the corners are sharp.
    explicit WizardTriangle(bool showRadius);
    void Build() override;

protected:
    std::string Validate() const override;

private:
    WizardProperty height;
    WizardProperty width;
    WizardProperty partOrHole;
    WizardProperty radius;
    WizardDimension dimH{"H"};
    WizardDimension dimW{"W"};
};
