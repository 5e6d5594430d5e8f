#pragma once
// Compiled shaders and linked shader programs, with lookups and setters for
// their attributes and uniforms. The entry points come from GLEW: glewInit
// must have run with the context current before any of these is used.
//
// Failure rule: every failure throws std::runtime_error with a fixed text and
// leaves no GL object behind. Thread rule: GUI thread, context current.
#include <GL/glew.h>

#include <array>
#include <string>
#include <vector>

#include "core/GeometryTypes.h"

// A compiled shader object shared by every copy; the GL shader is deleted
// with the last copy.
class Shader {
 public:
  // Compiles; "Compile failure in shader:\n" and the info log on failure.
  Shader(const std::string& source, GLenum type);
  // Reads the whole file (bytes as they are) and compiles it.
  static Shader FromFile(const std::string& path, GLenum type);
  Shader(const Shader& other);
  Shader& operator=(const Shader& other);
  ~Shader();

  GLuint Object() const { return object; }

 private:
  void Retain();
  void Release();

  GLuint object = 0;
  unsigned* refCount = nullptr;  // shared by the copies; null once released
};

// A linked program; owns the GL program. Not copyable.
class Program {
 public:
  // Attaches, links and detaches the shaders; "Program linking failure: "
  // and the info log on failure.
  explicit Program(const std::vector<Shader>& shaders);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  GLuint Object() const { return object; }
  void Use() const;
  void StopUsing() const;
  bool IsInUse() const;
  // Locations; a null name or one the program lacks throws.
  GLint AttribLocation(const char* name) const;
  GLint UniformLocation(const char* name) const;

  // Constant attribute values: 1 to 4 floats, doubles, int32s or uint32s.
  template <typename T, typename... Rest>
  void SetAttrib(const char* name, T first, Rest... rest) {
    const std::array<T, 1 + sizeof...(Rest)> values{first, static_cast<T>(rest)...};
    AttribValues(AttribLocation(name), values.data(), static_cast<int>(values.size()));
  }
  // The same from N values in memory.
  template <int N, typename T>
  void SetAttribv(const char* name, const T* values) {
    static_assert(N >= 1 && N <= 4);
    AttribValues(AttribLocation(name), values, N);
  }
  // Uniform values: 1 to 4 floats, doubles, int32s or uint32s.
  template <typename T, typename... Rest>
  void SetUniform(const char* name, T first, Rest... rest) {
    const std::array<T, 1 + sizeof...(Rest)> values{first, static_cast<T>(rest)...};
    UniformArray(UniformLocation(name), static_cast<int>(values.size()), 1, values.data());
  }
  // count uniforms of N components each from memory.
  template <int N, typename T>
  void SetUniformv(const char* name, const T* values, GLsizei count = 1) {
    static_assert(N >= 1 && N <= 4);
    UniformArray(UniformLocation(name), N, count, values);
  }
  void SetUniform(const char* name, const Vector3& v);
  void SetUniform(const char* name, const std::array<float, 4>& v);
  // count N x N float matrices (N = 2, 3 or 4), column-major unless transposed.
  template <int N>
  void SetUniformMatrix(const char* name, const float* matrices, GLsizei count = 1, bool transpose = false) {
    static_assert(N >= 2 && N <= 4);
    UniformMatrices(UniformLocation(name), N, matrices, count, transpose);
  }
  void SetUniformMatrix(const char* name, const Matrix4& m, bool transpose = false);

 private:
  static void AttribValues(GLint location, const float* v, int n);
  static void AttribValues(GLint location, const double* v, int n);
  static void AttribValues(GLint location, const GLint* v, int n);
  static void AttribValues(GLint location, const GLuint* v, int n);
  static void UniformArray(GLint location, int n, GLsizei count, const float* v);
  static void UniformArray(GLint location, int n, GLsizei count, const double* v);
  static void UniformArray(GLint location, int n, GLsizei count, const GLint* v);
  static void UniformArray(GLint location, int n, GLsizei count, const GLuint* v);
  static void UniformMatrices(GLint location, int n, const float* m, GLsizei count, bool transpose);

  GLuint object = 0;
};
