#pragma once
// Geometry value types: every coordinate of the system is held in one of these.
//
// All arithmetic is single-precision float in millimetres, angles in radians.
// The types are plain values with member operators; they own nothing and are
// copied freely. Value-returning operators are pure; compound ones (+=, ...)
// modify *this and return it. The "exact" comparisons use float ==, with no
// tolerance.
//
// Zero-length vectors: Normalize leaves a zero vector as it is (there is no
// direction to give it) instead of dividing by zero, so no NaN enters a path.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

// Two positions closer than this (mm) are the same position.
inline constexpr float GeometryTolerance = 0.001f;

// Coordinate bounds of an empty box: min is kEmptyBoxMin, max kEmptyBoxMax, so the
// first point a box grows by becomes the whole box.
inline constexpr float kEmptyBoxMin = 1e15f;
inline constexpr float kEmptyBoxMax = -1e15f;

// Factor that quantises coordinates to 0.001 mm.
inline constexpr float kQuantizeFactor = 1000.0f;

// Truncates v toward zero to a multiple of 1/factor through a 32-bit integer:
// (float)(int32)(v * factor) / factor in float. A product outside the int32
// range (beyond about 2147 m at factor 1000) or a NaN is returned unchanged: at
// that size a float holds no digits below the millimetre anyway. Inline: arcs
// are walked point by point through it.
inline float Quantize(float v, float factor) {
    const float scaled = v * factor;
    // The int32 range as floats: 2147483648 is exact, the largest float below it is 2147483520.
    if (!(scaled > -2147483648.0f && scaled < 2147483648.0f)) {
        return v;
    }
    return static_cast<float>(static_cast<int32_t>(scaled)) / factor;
}

// The square root of a sum of squares that rounding took below zero is 0.
inline float SafeSqrt(float sum) { return sum < 0.0f ? 0.0f : std::sqrt(sum); }

// 2-D point or vector.
struct Point {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Point() = default;
    constexpr Point(float x_, float y_) : x(x_), y(y_) {}

    constexpr Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
    constexpr Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
    constexpr Point operator-() const { return {-x, -y}; }
    constexpr Point operator*(float f) const { return {x * f, y * f}; }
    constexpr Point operator/(float f) const { return {x / f, y / f}; }
    // Component-wise product.
    constexpr Point operator*(const Point& o) const { return {x * o.x, y * o.y}; }
    constexpr Point& operator+=(const Point& o) {
        x += o.x;
        y += o.y;
        return *this;
    }

    constexpr float Dot(const Point& o) const { return x * o.x + y * o.y; }
    float Length() const { return SafeSqrt(x * x + y * y); }
    // In place; a zero vector stays zero.
    Point& Normalize();
    // Copy turned counter-clockwise by the angle of the given sine and cosine.
    constexpr Point Rotated(float sin, float cos) const { return {x * cos - y * sin, y * cos + x * sin}; }
    // Distance below 0.005 (a looser test than Position::NearlyEqual).
    bool AlmostEqual(const Point& o) const;

    // Text form "%f,%f".
    std::string ToText() const;
    // Parses "%f,%f"; nothing when fewer than two values are read.
    static std::optional<Point> FromText(const std::string& text);
};

// 3-D point, direction, arc centre or plane normal.
struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vector3() = default;
    constexpr explicit Vector3(float v) : x(v), y(v), z(v) {}
    constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    constexpr Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vector3 operator-() const { return {-x, -y, -z}; }
    constexpr Vector3 operator*(float f) const { return {x * f, y * f, z * f}; }
    constexpr Vector3 operator/(float f) const { return {x / f, y / f, z / f}; }
    constexpr Vector3& operator+=(const Vector3& o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    constexpr Vector3& operator-=(const Vector3& o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    // Exact.
    constexpr bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }
    constexpr bool operator!=(const Vector3& o) const { return !(*this == o); }

    constexpr float Dot(const Vector3& o) const { return x * o.x + y * o.y + z * o.z; }
    // a x b.
    static constexpr Vector3 Cross(const Vector3& a, const Vector3& b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    float Length() const { return SafeSqrt(x * x + y * y + z * z); }
    // In place; a zero vector stays zero.
    Vector3& Normalize();
    // Copy turned counter-clockwise about Z by the angle of the given sine and cosine.
    constexpr Vector3 RotatedZ(float sin, float cos) const {
        return {x * cos - y * sin, y * cos + x * sin, z};
    }
    constexpr Point XY() const { return {x, y}; }
    // In place, every component quantised (see Quantize); returns the result.
    Vector3 Quantize(float factor) {
        z = ::Quantize(z, factor);
        x = ::Quantize(x, factor);
        y = ::Quantize(y, factor);
        return *this;
    }
    // Angle (rad) that turns this vector onto other about normal (right-hand
    // rule), in (0, 2*pi]: a sweep below 0.001 counts as a full turn. A zero
    // vector has no direction and gives the full turn too.
    float AngleTo(const Vector3& other, const Vector3& normal) const;
    // Distance from this point to the segment a-b (the foot clamped to the segment).
    float DistanceToSegment(const Vector3& a, const Vector3& b) const;
};

// Machine position in the axis order X Y Z A B C.
struct Position {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;

    static constexpr int kAxes = 6;

    constexpr Position() = default;
    constexpr Position(float x_, float y_, float z_, float a_, float b_, float c_)
        : x(x_), y(y_), z(z_), a(a_), b(b_), c(c_) {}
    constexpr explicit Position(float v) : x(v), y(v), z(v), a(v), b(v), c(v) {}
    constexpr Position(const Vector3& v) : x(v.x), y(v.y), z(v.z) {}  // NOLINT: implicit by design
    constexpr Position(const Point& p) : x(p.x), y(p.y) {}            // NOLINT: implicit by design

    [[noreturn]] static void ThrowAxisOutOfRange();
    // Axis 0 to 5 (X Y Z A B C); another number throws std::out_of_range.
    float& operator[](int axis) {
        switch (axis) {
            case 0: return x;
            case 1: return y;
            case 2: return z;
            case 3: return a;
            case 4: return b;
            case 5: return c;
            default: ThrowAxisOutOfRange();
        }
    }
    float operator[](int axis) const { return const_cast<Position&>(*this)[axis]; }

    constexpr Position& Fill(float v) {
        x = y = z = a = b = c = v;
        return *this;
    }

    constexpr Position operator+(const Position& o) const {
        return {x + o.x, y + o.y, z + o.z, a + o.a, b + o.b, c + o.c};
    }
    constexpr Position operator-(const Position& o) const {
        return {x - o.x, y - o.y, z - o.z, a - o.a, b - o.b, c - o.c};
    }
    constexpr Position operator-() const { return {-x, -y, -z, -a, -b, -c}; }
    constexpr Position operator*(float f) const { return {x * f, y * f, z * f, a * f, b * f, c * f}; }
    constexpr Position operator/(float f) const { return {x / f, y / f, z / f, a / f, b / f, c / f}; }
    constexpr Position& operator+=(const Position& o) { return *this = *this + o; }
    constexpr Position& operator-=(const Position& o) { return *this = *this - o; }
    // Exact, all six components.
    constexpr bool operator==(const Position& o) const {
        return x == o.x && y == o.y && z == o.z && a == o.a && b == o.b && c == o.c;
    }
    constexpr bool operator!=(const Position& o) const { return !(*this == o); }
    static constexpr Position Sum(const Position& p, const Position& q) { return p + q; }

    constexpr float Dot(const Position& o) const {
        return x * o.x + y * o.y + z * o.z + a * o.a + b * o.b + c * o.c;
    }
    constexpr float LengthSquared() const { return Dot(*this); }
    float Length() const { return SafeSqrt(LengthSquared()); }
    float LengthXYZ() const { return SafeSqrt(x * x + y * y + z * z); }
    // Copy scaled to length 1 over all six axes; a zero position stays zero.
    Position Normalized() const;

    constexpr Vector3 XYZ() const { return {x, y, z}; }
    constexpr Point XY() const { return {x, y}; }

    // Copy with all six components quantised (see Quantize).
    Position Quantized(float factor) const;
    // In place; returns the result.
    Position Quantize(float factor);
    // Six-axis distance below GeometryTolerance.
    bool NearlyEqual(const Position& o) const;

    // Text form "%f,%f,%f,%f,%f,%f".
    std::string ToText() const;
    // Parses "%f,%f,%f,%f,%f,%f"; nothing when fewer than six values are read.
    static std::optional<Position> FromText(const std::string& text);
};

// 2-D box; a new one is empty.
struct Rect {
    Point min{kEmptyBoxMin, kEmptyBoxMin};
    Point max{kEmptyBoxMax, kEmptyBoxMax};

    constexpr Rect() = default;
    constexpr Rect(const Point& min_, const Point& max_) : min(min_), max(max_) {}

    // Min > max on some axis: the box holds nothing.
    constexpr bool IsEmpty() const { return min.x > max.x || min.y > max.y; }
    constexpr void SetEmpty() { *this = Rect(); }
    Rect& Grow(const Point& p) {
        min.x = std::min(min.x, p.x);
        min.y = std::min(min.y, p.y);
        max.x = std::max(max.x, p.x);
        max.y = std::max(max.y, p.y);
        return *this;
    }
    // Grows by both corners of r (an empty r changes nothing).
    Rect& Grow(const Rect& r) {
        min.x = std::min(min.x, r.min.x);
        min.y = std::min(min.y, r.min.y);
        max.x = std::max(max.x, r.max.x);
        max.y = std::max(max.y, r.max.y);
        return *this;
    }
};

// 3-D box; a new one is empty.
struct Box3 {
    Vector3 min{kEmptyBoxMin};
    Vector3 max{kEmptyBoxMax};

    constexpr Box3() = default;
    constexpr Box3(const Vector3& min_, const Vector3& max_) : min(min_), max(max_) {}

    constexpr bool IsEmpty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }
    constexpr void SetEmpty() { *this = Box3(); }
    Box3& Grow(const Vector3& p);
    Box3& Grow(const Box3& box);
};

// The raw-byte forms (parameters, archive) rely on these layouts.
static_assert(sizeof(Point) == 8);
static_assert(sizeof(Vector3) == 12);
static_assert(sizeof(Position) == 24);
static_assert(sizeof(Rect) == 16);
static_assert(sizeof(Box3) == 24);

// 2-D vector of two signed 64-bit integers.
struct Point64 {
    int64_t x = 0;
    int64_t y = 0;

    constexpr Point64() = default;
    constexpr Point64(int64_t x_, int64_t y_) : x(x_), y(y_) {}
    constexpr Point64 operator+(const Point64& o) const { return {x + o.x, y + o.y}; }
    constexpr Point64 operator-(const Point64& o) const { return {x - o.x, y - o.y}; }
    constexpr Point64 operator-() const { return {-x, -y}; }
    constexpr Point64 operator*(int64_t f) const { return {x * f, y * f}; }
    // Integer division, truncating toward zero.
    constexpr Point64 operator/(int64_t f) const { return {x / f, y / f}; }
    constexpr bool operator==(const Point64& o) const { return x == o.x && y == o.y; }
    double Length() const;
    // Unit vector of the direction as a float Point; a zero vector gives (0, 0).
    Point Normalized() const;
};

// 4x4 transform, column-major so glLoadMatrixf takes m as it is: m[c*4 + r]
// holds row r of column c and m[12..14] the offset. A point (x, y, z, 1) is
// multiplied from the right, M * p. Rotations take sin and cos, not the
// angle, and are premultiplied (M = R * M): each new rotation applies on top
// of what M already does.
struct Matrix4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    constexpr Matrix4() = default;
    // A pure translation.
    constexpr explicit Matrix4(const Vector3& t) {
        m[12] = t.x;
        m[13] = t.y;
        m[14] = t.z;
    }

    constexpr float& At(int row, int col) { return m[col * 4 + row]; }
    constexpr float At(int row, int col) const { return m[col * 4 + row]; }

    void SetIdentity();
    // p = M * (p, 1).
    void Transform(Vector3& p) const {
        const Vector3 q = p;
        p.x = m[0] * q.x + m[4] * q.y + m[8] * q.z + m[12];
        p.y = m[1] * q.x + m[5] * q.y + m[9] * q.z + m[13];
        p.z = m[2] * q.x + m[6] * q.y + m[10] * q.z + m[14];
    }
    // x, y, z as a point; a, b, c unchanged.
    void Transform(Position& p) const;
    // x, y as a point in the plane z = 0.
    void Transform(Point& p) const;
    // Adds t to the translation.
    void Translate(const Vector3& t);
    // Every column: y' = y*cos - z*sin, z' = z*cos + y*sin.
    void RotateX(float sin, float cos);
    // Every column: x' = x*cos - z*sin, z' = z*cos + x*sin (+X toward +Z for a positive sine).
    void RotateY(float sin, float cos);
    // Every column: x' = x*cos - y*sin, y' = y*cos + x*sin.
    void RotateZ(float sin, float cos);
    // Appends the rotations that carry the unit direction d onto +Z.
    void RotateDirectionToZ(const Vector3& d);
    // The inverse: carries +Z onto the unit direction d (the frame of an arc plane from its normal).
    void RotateZToDirection(const Vector3& d);
    // Columns 0, 1, 2 times s.x, s.y, s.z.
    void Scale(const Vector3& s);
    Matrix4 operator*(const Matrix4& o) const;
    // The inverse by cofactors; false (out untouched) when the determinant is exactly 0.
    [[nodiscard]] bool Inverse(Matrix4& out) const;
};

// Rotation quaternion, scalar part first.
struct Quaternion {
    float w = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float w_, float x_, float y_, float z_) : w(w_), x(x_), y(y_), z(z_) {}

    // Rotation by angle (radians) about axis: scalar part cos(angle/2), vector
    // part axis scaled by sin(angle/2). Pass a unit axis; it is used as given.
    static Quaternion FromAxisAngle(float angle, const Vector3& axis);

    constexpr Quaternion operator+(const Quaternion& o) const { return {w + o.w, x + o.x, y + o.y, z + o.z}; }
    constexpr Quaternion operator-(const Quaternion& o) const { return {w - o.w, x - o.x, y - o.y, z - o.z}; }
    constexpr Quaternion operator*(float f) const { return {w * f, x * f, y * f, z * f}; }
    // Hamilton product.
    constexpr Quaternion operator*(const Quaternion& o) const {
        return {w * o.w - x * o.x - y * o.y - z * o.z, w * o.x + x * o.w + y * o.z - z * o.y,
                w * o.y + y * o.w + z * o.x - x * o.z, w * o.z + z * o.w + x * o.y - y * o.x};
    }
    // Product with the inverse of o.
    Quaternion operator/(const Quaternion& o) const;
    constexpr Quaternion& operator+=(const Quaternion& o) { return *this = *this + o; }
    constexpr Quaternion& operator-=(const Quaternion& o) { return *this = *this - o; }
    constexpr Quaternion& operator*=(const Quaternion& o) { return *this = *this * o; }
    Quaternion& operator/=(const Quaternion& o) { return *this = *this / o; }
    // Exact.
    constexpr bool operator==(const Quaternion& o) const { return w == o.w && x == o.x && y == o.y && z == o.z; }
    constexpr bool operator!=(const Quaternion& o) const { return !(*this == o); }

    constexpr float NormSquared() const { return w * w + x * x + y * y + z * z; }
    float Norm() const;
    constexpr Quaternion Conjugate() const { return {w, -x, -y, -z}; }
    // Conjugate divided by the squared norm; the zero quaternion gives zero.
    Quaternion Inverse() const;
    // Copy of norm 1; the zero quaternion stays zero.
    Quaternion Normalized() const;
    // In place: v = vector part of q * (0, v) * q^-1.
    void Rotate(Vector3& v) const;
};
