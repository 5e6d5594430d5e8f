/*
 * Implements the longer members of the geometry value types: lengths and directions, tolerance
 * tests, text conversion, box growth, 4x4 transforms and quaternions. Most results come from plain
 * float arithmetic on the object itself, with no shared state. The degenerate cases (zero length,
 * zero norm, zero determinant) are tested before the division they would spoil. Matrix calls build
 * up in call order: a rotation or translation acts after what the matrix already does, a scale
 * acts before it.
 */
#include "core/GeometryTypes.h"

#include "core/NumberText.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {

// 2*pi rounded to float, the full turn of every angle computation.
constexpr float kTwoPi = 6.2831855f;

}  // namespace

// ---- Point -----------------------------------------------------------------

Point& Point::Normalize() {
    const float len = Length();
    // The test also catches a vector so short that its squares underflow to 0 in float; it stays
    // as it is.
    if (len > 0.0f) {
        x /= len;
        y /= len;
    }
    return *this;
}

bool Point::AlmostEqual(const Point& o) const { return (*this - o).Length() < 0.005f; }

std::string Point::ToText() const {
    const float v[] = {x, y};
    return FormatFixedList(v, 6, ',');
}

std::optional<Point> Point::FromText(const std::string& text) {
    float v[2];
    // v holds nothing defined until it has been filled, so the count is checked before either
    // element is used.
    if (ReadNumbers(text, ',', v) < 2) {
        return std::nullopt;
    }
    return Point(v[0], v[1]);
}

// ---- Vector3 ---------------------------------------------------------------

Vector3& Vector3::Normalize() {
    const float len = Length();
    if (len > 0.0f) {
        x /= len;
        y /= len;
        z /= len;
    }
    return *this;
}

// acos gives only the unsigned angle, 0 to pi; the side on which the cross product lies relative
// to normal tells whether to take the rest of the turn instead. From +X to +Y about -Z: acos gives
// pi/2, the cross product is +Z, its dot with the normal is -1, so the result is 3*pi/2. Only the
// sign of that dot counts, so normal need not be of unit length. Exactly opposite vectors have a
// zero cross product and keep pi.
float Vector3::AngleTo(const Vector3& other, const Vector3& normal) const {
    Vector3 from = *this;
    Vector3 to = other;
    from.Normalize();
    to.Normalize();
    float w = 0.0f;
    if (from != Vector3() && to != Vector3()) {
        // Rounding can push the dot of two unit vectors just past 1, where acos is NaN.
        w = std::acos(std::clamp(from.Dot(to), -1.0f, 1.0f));
        Vector3 axis = Cross(from, to);
        axis.Normalize();
        if (axis.Dot(normal) < 0.0f) {
            w = kTwoPi - w;
        }
    }
    if (std::fabs(w) < 0.001f) {
        w += kTwoPi;  // a zero sweep is a full turn
    }
    return w;
}

// t is the place of the foot along a-b, 0 at a and 1 at b. For a = (0,0,0), b = (10,0,0) and this
// point (13,4,0), t = 130/100 = 1.3 is clamped to 1, and the distance is measured to b: sqrt(9 +
// 16) = 5. A zero-length segment takes t = 0, the distance to a.
float Vector3::DistanceToSegment(const Vector3& a, const Vector3& b) const {
    const Vector3 ab = b - a;
    const float len2 = ab.Dot(ab);
    float t = len2 > 0.0f ? (*this - a).Dot(ab) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return (*this - (a + ab * t)).Length();
}

// ---- Position --------------------------------------------------------------

void Position::ThrowAxisOutOfRange() { throw std::out_of_range("Position axis out of range."); }

Position Position::Normalized() const {
    const float len = Length();
    return len > 0.0f ? *this / len : *this;
}

Position Position::Quantized(float factor) const {
    // The :: is needed: inside the class, Quantize alone names the member. Truncation is toward
    // zero on both sides, so at factor 1000 both 1.2349 and -1.2349 lose their last digit, giving
    // 1.234 and -1.234.
    return {::Quantize(x, factor), ::Quantize(y, factor), ::Quantize(z, factor),
            ::Quantize(a, factor), ::Quantize(b, factor), ::Quantize(c, factor)};
}

Position Position::Quantize(float factor) {
    *this = Quantized(factor);
    return *this;
}

bool Position::NearlyEqual(const Position& o) const {
    // Compares squares, which spares the root. The rotary axes count in the same sum as the linear
    // ones.
    return (*this - o).LengthSquared() < GeometryTolerance * GeometryTolerance;
}

std::string Position::ToText() const {
    const float v[] = {x, y, z, a, b, c};
    return FormatFixedList(v, 6, ',');
}

std::optional<Position> Position::FromText(const std::string& text) {
    float v[6];
    if (ReadNumbers(text, ',', v) < 6) {
        return std::nullopt;
    }
    return Position(v[0], v[1], v[2], v[3], v[4], v[5]);
}

// ---- Boxes -----------------------------------------------------------------

Box3& Box3::Grow(const Vector3& p) {
    // The order of the arguments matters: std::min and std::max return the first one when the
    // comparison is false, so a NaN coordinate in p leaves the box unchanged on that axis.
    min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
    max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
    return *this;
}

Box3& Box3::Grow(const Box3& box) {
    // An empty box holds the largest min and the smallest max, so growing by one leaves a box
    // within those bounds as it was.
    min = {std::min(min.x, box.min.x), std::min(min.y, box.min.y), std::min(min.z, box.min.z)};
    max = {std::max(max.x, box.max.x), std::max(max.y, box.max.y), std::max(max.z, box.max.z)};
    return *this;
}

// ---- Point64 ---------------------------------------------------------------

double Point64::Length() const {
    // Converted before squaring, because the product of two large 64-bit integers would overflow.
    const double dx = static_cast<double>(x);
    const double dy = static_cast<double>(y);
    return std::sqrt(dx * dx + dy * dy);
}

Point Point64::Normalized() const {
    const double len = Length();
    if (len == 0.0) {
        return {};
    }
    return {static_cast<float>(static_cast<double>(x) / len), static_cast<float>(static_cast<double>(y) / len)};
}

// ---- Matrix4 ---------------------------------------------------------------

void Matrix4::SetIdentity() { *this = Matrix4(); }

void Matrix4::Transform(Position& p) const {
    Vector3 v = p.XYZ();
    Transform(v);
    p.x = v.x;
    p.y = v.y;
    p.z = v.z;
}

void Matrix4::Transform(Point& p) const {
    // The copy keeps the old x for the second line, after p.x has been overwritten.
    const Point q = p;
    p.x = m[0] * q.x + m[4] * q.y + m[12];
    p.y = m[1] * q.x + m[5] * q.y + m[13];
}

// Adds to the offset column only, so t is measured in the output frame and is not turned by
// rotations already in the matrix.
void Matrix4::Translate(const Vector3& t) {
    m[12] += t.x;
    m[13] += t.y;
    m[14] += t.z;
}

void Matrix4::RotateX(float sin, float cos) {
    // Column 3 is included, so the offset turns together with the axes.
    for (int col = 0; col < 4; ++col) {
        float* v = &m[col * 4];
        const float y = v[1];
        const float z = v[2];
        v[1] = y * cos - z * sin;
        v[2] = z * cos + y * sin;
    }
}

// A positive sine turns the opposite way to the right-hand rule about +Y: with sin 1 and cos 0,
// (1,0,0) becomes (0,0,1).
void Matrix4::RotateY(float sin, float cos) {
    for (int col = 0; col < 4; ++col) {
        float* v = &m[col * 4];
        const float x = v[0];
        const float z = v[2];
        v[0] = x * cos - z * sin;
        v[2] = z * cos + x * sin;
    }
}

void Matrix4::RotateZ(float sin, float cos) {
    for (int col = 0; col < 4; ++col) {
        float* v = &m[col * 4];
        const float x = v[0];
        const float y = v[1];
        v[0] = x * cos - y * sin;
        v[1] = y * cos + x * sin;
    }
}

// The X rotation brings d into the XZ plane, then the Y rotation brings it onto +Z. For d = (0.6,
// 0.8, 0), r is 0.8: the first step gives (0.6, 0, 0.8), the second (0, 0, 1). d must be a unit
// vector, since d.x and r serve directly as sine and cosine.
void Matrix4::RotateDirectionToZ(const Vector3& d) {
    const float r = std::sqrt(d.y * d.y + d.z * d.z);
    // With d along the X axis there is no angle about X to find and the division would be by
    // nearly 0, so that step turns by nothing.
    if (r <= 1e-5f) {
        RotateX(0.0f, 1.0f);
    } else {
        RotateX(d.y / r, d.z / r);
    }
    RotateY(d.x, r);
}

// Takes the steps of RotateDirectionToZ in reverse order with negated sines: +Z first becomes
// (d.x, 0, r), then the X rotation spreads r over y and z.
void Matrix4::RotateZToDirection(const Vector3& d) {
    const float r2 = d.y * d.y + d.z * d.z;
    const float r = std::sqrt(r2);
    RotateY(-d.x, r);
    if (r2 <= 1e-6f) {
        RotateX(0.0f, 1.0f);
    } else {
        RotateX(-d.y / r, d.z / r);
    }
}

// Multiplies from the right (M * S), so a point is scaled before the rest of the matrix acts and
// the offset in m[12..14] is not scaled.
void Matrix4::Scale(const Vector3& s) {
    for (int row = 0; row < 4; ++row) {
        m[0 + row] *= s.x;
        m[4 + row] *= s.y;
        m[8 + row] *= s.z;
    }
}

// The product applies o to a point first, then this matrix.
Matrix4 Matrix4::operator*(const Matrix4& o) const {
    Matrix4 r;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += At(row, k) * o.At(k, col);
            }
            r.At(row, col) = sum;
        }
    }
    return r;
}

bool Matrix4::Inverse(Matrix4& out) const {
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];

    // Row 0 of the cofactor result times column 0 of the matrix is the determinant. For a pure
    // scale by 2, inv[0] is 4 and det is 8, so the inverse holds 0.5.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0.0f) {
        return false;
    }
    for (int i = 0; i < 16; ++i) {
        // out is written only after everything has been read from m, so it may be the same matrix.
        out.m[i] = inv[i] / det;
    }
    return true;
}

// ---- Quaternion ------------------------------------------------------------

Quaternion Quaternion::FromAxisAngle(float angle, const Vector3& axis) {
    // Half the angle, because Rotate multiplies by the quaternion on both sides and so applies it
    // twice.
    const float s = std::sin(angle / 2.0f);
    return {std::cos(angle / 2.0f), axis.x * s, axis.y * s, axis.z * s};
}

float Quaternion::Norm() const { return SafeSqrt(NormSquared()); }

Quaternion Quaternion::Inverse() const {
    const float n2 = NormSquared();
    if (n2 == 0.0f) {
        return {};
    }
    return Conjugate() * (1.0f / n2);
}

Quaternion Quaternion::Normalized() const {
    const float n = Norm();
    if (n == 0.0f) {
        return *this;
    }
    return *this * (1.0f / n);
}

// As a rotation, the quotient undoes o first and then applies this one. A zero o gives the zero
// quaternion.
Quaternion Quaternion::operator/(const Quaternion& o) const { return *this * o.Inverse(); }

void Quaternion::Rotate(Vector3& v) const {
    // Using Inverse rather than Conjugate cancels the norm, so a quaternion that is not of unit
    // length still keeps the length of v: (0,0,0,2) turns (1,0,0) into (-1,0,0). The zero
    // quaternion makes v zero.
    const Quaternion r = *this * Quaternion(0.0f, v.x, v.y, v.z) * Inverse();
    v = {r.x, r.y, r.z};
}
