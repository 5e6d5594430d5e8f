#pragma once
// Evaluation of a (rational) B-spline curve in the plane by de Boor's
// algorithm, for the SPLINE entities of drawings.
//
// Thread rule: plain data, one thread at a time.
#include <optional>
#include <string>
#include <vector>

struct BSplinePoint {
  double x = 0;
  double y = 0;
};

class BSpline {
 public:
  // Checks the curve and keeps it: degree at least 1, at least degree + 1
  // control points, exactly count + degree + 1 knots, never decreasing, and a
  // parameter domain of positive length; weights empty or one per control
  // point, each positive. Every number finite. On failure the reason is
  // returned and the curve is not usable.
  static std::optional<BSpline> Make(int degree, std::vector<BSplinePoint> controlPoints,
                                     std::vector<double> knots, std::vector<double> weights,
                                     std::string* reason = nullptr);

  // Domain of the curve: knots[degree] to knots[count].
  double DomainStart() const { return knots[degree]; }
  double DomainEnd() const { return knots[controlPoints.size()]; }

  // The point at parameter u; u outside the domain is clamped to it.
  BSplinePoint At(double u) const;

 private:
  BSpline() = default;
  int degree = 0;
  std::vector<BSplinePoint> controlPoints;
  std::vector<double> knots;
  std::vector<double> weights;  // empty: every weight 1
};
