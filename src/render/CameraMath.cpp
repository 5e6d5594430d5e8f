/*
 * Rotation and matrix helpers for the cameras: they build an orientation frame, convert it to a
 * quaternion, rotate and transform vectors, and invert matrices. Vectors are columns, multiplied
 * on the matrix's right. Degenerate directions and singular matrices get a substitute result
 * instead of an error.
 */
#include "render/CameraMath.h"

#include <cmath>

Matrix4 LookRotationMatrix(Vector3 back, Vector3 up) {
  if (back.Dot(back) == 0.0f) {
    back = {0, 0, 1};
  }
  if (up.Dot(up) == 0.0f) {
    up = {0, 1, 0};
  }
  const Vector3 cross = Vector3::Cross(up, back);
  // Up parallel to back leaves no right axis, so another is derived: back = +Z gives up = +Y. Back
  // along X defeats that too, hence the second try with Z.
  if (cross.Dot(cross) == 0.0f) {
    up = Vector3::Cross(back, {1, 0, 0});
    if (up.Dot(up) == 0.0f) {
      up = Vector3::Cross(back, {0, 0, 1});
    }
  }
  Vector3 right = Vector3::Cross(up, back);
  right.Normalize();
  Vector3 trueUp = Vector3::Cross(back, right);
  trueUp.Normalize();
  back.Normalize();
  Matrix4 m;
  const Vector3 columns[3] = {right, trueUp, back};
  for (int c = 0; c < 3; ++c) {
    m.At(0, c) = columns[c].x;
    m.At(1, c) = columns[c].y;
    m.At(2, c) = columns[c].z;
  }
  return m;
}

Quaternion QuaternionFromMatrix(const Matrix4& m) {
  const auto e = [&m](int r, int c) { return m.At(r, c); };
  const float candidates[4] = {
      e(0, 0) + e(1, 1) + e(2, 2),  // 4w^2 - 1
      e(0, 0) - e(1, 1) - e(2, 2),  // 4x^2 - 1
      e(1, 1) - e(0, 0) - e(2, 2),  // 4y^2 - 1
      e(2, 2) - e(0, 0) - e(1, 1),  // 4z^2 - 1
  };
  int largest = 0;
  for (int i = 1; i < 4; ++i) {
    if (candidates[i] > candidates[largest]) {
      largest = i;
    }
  }
  // Dividing by the largest component keeps k bounded: for a rotation it is at least 0.5. The
  // identity gives candidates 3, -1, -1, -1, so big = 1 and the result is (1, 0, 0, 0).
  const float big = std::sqrt(candidates[largest] + 1.0f) * 0.5f;
  const float k = 0.25f / big;
  switch (largest) {
    case 0:
      return {big, (e(2, 1) - e(1, 2)) * k, (e(0, 2) - e(2, 0)) * k, (e(1, 0) - e(0, 1)) * k};
    case 1:
      return {(e(2, 1) - e(1, 2)) * k, big, (e(1, 0) + e(0, 1)) * k, (e(0, 2) + e(2, 0)) * k};
    case 2:
      return {(e(0, 2) - e(2, 0)) * k, (e(1, 0) + e(0, 1)) * k, big, (e(2, 1) + e(1, 2)) * k};
    default:
      return {(e(1, 0) - e(0, 1)) * k, (e(0, 2) + e(2, 0)) * k, (e(2, 1) + e(1, 2)) * k, big};
  }
}

// Expands the product q v q* into two cross products; this holds only for a unit quaternion.
Vector3 RotateVector(const Quaternion& q, const Vector3& v) {
  const Vector3 axis{q.x, q.y, q.z};
  const Vector3 t = Vector3::Cross(axis, v);
  return v + t * (2.0f * q.w) + Vector3::Cross(axis, t) * 2.0f;
}

Vector4 TransformVector4(const Matrix4& m, const Vector4& v) {
  Vector4 out{};
  for (int r = 0; r < 4; ++r) {
    out[r] = m.At(r, 0) * v[0] + m.At(r, 1) * v[1] + m.At(r, 2) * v[2] + m.At(r, 3) * v[3];
  }
  return out;
}

Matrix4 MatrixFromColumns(const Vector4& c0, const Vector4& c1, const Vector4& c2, const Vector4& c3) {
  Matrix4 m;
  const Vector4* columns[4] = {&c0, &c1, &c2, &c3};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      m.At(r, c) = (*columns[c])[r];
    }
  }
  return m;
}

Matrix4 InverseMatrix(const Matrix4& m) {
  Matrix4 inverse;
  // A singular matrix yields a default Matrix4, so the caller gets no sign of the failure.
  if (!m.Inverse(inverse)) {
    return Matrix4();
  }
  return inverse;
}

// Valid only for rotation plus translation: the transpose undoes the rotation, and the translation
// is turned back and negated. Scaling or projection needs InverseMatrix.
Matrix4 RigidInverse(const Matrix4& m) {
  Matrix4 out;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      out.At(r, c) = m.At(c, r);
    }
  }
  for (int r = 0; r < 3; ++r) {
    out.At(r, 3) = -(out.At(r, 0) * m.At(0, 3) + out.At(r, 1) * m.At(1, 3) + out.At(r, 2) * m.At(2, 3));
  }
  return out;
}
