#pragma once
// The small maths the cameras are built from. Matrices are the core Matrix4
// (column-major, points as column vectors); rotations are unit core
// Quaternions. Angles given to the cameras are degrees.
//
// Thread rule: pure functions.
#include <array>

#include "core/GeometryTypes.h"

// Degrees to radians and back, as float and as double.
inline constexpr float kDegreesToRadians = 0.017453292f;
inline constexpr float kRadiansToDegrees = 57.29578f;
constexpr float DegreesToRadians(float degrees) { return degrees * kDegreesToRadians; }
constexpr float RadiansToDegrees(float radians) { return radians * kRadiansToDegrees; }
constexpr double DegreesToRadians(double degrees) { return degrees * 0.017453292519943295; }
constexpr double RadiansToDegrees(double radians) { return radians * 57.29577951308232; }

// A homogeneous 4-vector (x, y, z, w).
using Vector4 = std::array<float, 4>;

inline constexpr Quaternion kIdentityRotation{1.0f, 0.0f, 0.0f, 0.0f};

// The rotation whose columns are the right, up and back axes of a frame that
// looks along -back with the given up. A zero back becomes +Z, a zero up +Y,
// and an up parallel to back is replaced by back x X (or back x Z).
Matrix4 LookRotationMatrix(Vector3 back, Vector3 up);
// The unit quaternion of the rotation in the upper-left 3x3.
Quaternion QuaternionFromMatrix(const Matrix4& m);
// v turned by q: v + 2w(q x v) + 2 q x (q x v).
Vector3 RotateVector(const Quaternion& q, const Vector3& v);
// a * b: turns by b first, then by a.
constexpr Quaternion QuaternionProduct(const Quaternion& a, const Quaternion& b) { return a * b; }
// m * v.
Vector4 TransformVector4(const Matrix4& m, const Vector4& v);
// The matrix with these columns.
Matrix4 MatrixFromColumns(const Vector4& c0, const Vector4& c1, const Vector4& c2, const Vector4& c3);
// The general inverse; a singular matrix gives the identity (no camera
// matrix is singular: the caller must not pass one).
Matrix4 InverseMatrix(const Matrix4& m);
// The inverse of a rotation-and-translation [R t; 0 1]: [R^T -R^T t; 0 1].
Matrix4 RigidInverse(const Matrix4& m);
