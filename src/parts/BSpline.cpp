/*
 * Checks a rational B-spline once and then evaluates points on it. Make refuses inconsistent
 * sizes, values and knot order, so At can index and divide without checks of its own. At finds the
 * knot span holding the parameter, lifts that span's degree + 1 control points to weighted form,
 * blends them in place and divides the weight out.
 */
#include "parts/BSpline.h"

#include <algorithm>
#include <cmath>

namespace {

bool Fail(std::string* reason, const char* text) {
  if (reason != nullptr) {
    *reason = text;
  }
  return false;
}

}  // namespace

std::optional<BSpline> BSpline::Make(int degree, std::vector<BSplinePoint> controlPoints,
                                     std::vector<double> knots, std::vector<double> weights,
                                     std::string* reason) {
  const std::size_t n = controlPoints.size();
  if (degree < 1 || n < static_cast<std::size_t>(degree) + 1) {
    Fail(reason, "too few control points for the degree");
    return std::nullopt;
  }
  if (knots.size() != n + static_cast<std::size_t>(degree) + 1) {
    Fail(reason, "knot count does not match");
    return std::nullopt;
  }
  for (std::size_t i = 0; i < knots.size(); ++i) {
    // Equal neighbours pass, since repeated knots are legal. The finite test is needed because a
    // NaN would slip through the comparison.
    if (!std::isfinite(knots[i]) || (i > 0 && knots[i] < knots[i - 1])) {
      Fail(reason, "knots not finite and ascending");
      return std::nullopt;
    }
  }
  if (!(knots[n] > knots[degree])) {
    Fail(reason, "empty parameter domain");
    return std::nullopt;
  }
  for (const BSplinePoint& p : controlPoints) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
      Fail(reason, "control point not finite");
      return std::nullopt;
    }
  }
  if (!weights.empty()) {
    if (weights.size() != n) {
      Fail(reason, "weight count does not match");
      return std::nullopt;
    }
    for (double w : weights) {
      if (!std::isfinite(w) || !(w > 0)) {
        Fail(reason, "weight not positive");
        return std::nullopt;
      }
    }
  }
  BSpline s;
  s.degree = degree;
  s.controlPoints = std::move(controlPoints);
  s.knots = std::move(knots);
  s.weights = std::move(weights);
  return s;
}

BSplinePoint BSpline::At(double u) const {
  const std::size_t n = controlPoints.size();
  const std::size_t p = static_cast<std::size_t>(degree);
  u = std::clamp(u, DomainStart(), DomainEnd());
  // The knot span k with knots[k] <= u < knots[k + 1], inside [p, n - 1]; the
  // domain's end belongs to the last non-empty span.
  std::size_t k = p;
  // With degree 2, four points and knots 0 0 0 1 2 2 2, u = 1 gives k = 3, and u = 2 also stops
  // there because k + 1 reaches n.
  while (k + 1 < n && knots[k + 1] <= u) {
    ++k;
  }
  // Homogeneous de Boor: (w x, w y, w).
  struct H {
    double x, y, w;
  };
  std::vector<H> d(p + 1);
  for (std::size_t j = 0; j <= p; ++j) {
    const std::size_t i = k - p + j;
    const double w = weights.empty() ? 1.0 : weights[i];
    d[j] = {controlPoints[i].x * w, controlPoints[i].y * w, w};
  }
  for (std::size_t r = 1; r <= p; ++r) {
    // Runs downward because d[j] needs d[j - 1] from the previous round; counting up would
    // overwrite it first.
    for (std::size_t j = p; j >= r; --j) {
      const std::size_t i = k - p + j;
      const double span = knots[i + p + 1 - r] - knots[i];
      // A zero span takes a = 0, which keeps d[j - 1] instead of dividing by zero.
      const double a = span > 0 ? (u - knots[i]) / span : 0.0;
      d[j] = {(1 - a) * d[j - 1].x + a * d[j].x, (1 - a) * d[j - 1].y + a * d[j].y,
              (1 - a) * d[j - 1].w + a * d[j].w};
    }
  }
  return {d[p].x / d[p].w, d[p].y / d[p].w};
}
