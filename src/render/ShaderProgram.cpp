/*
 * Compiles shader text, links it into a program and passes values to attributes and uniforms by
 * name. Copies of a Shader share one GL object through a plain heap counter, and Program needs
 * them only while its constructor links. Setters look the name up in this program, where a missing
 * name throws, then pick the GL call by element type and component count. Uniform values go to
 * whichever program is current, so Use must come before SetUniform.
 */
#include "render/ShaderProgram.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace {

// The info log of a shader or program (length query, then the text).
template <typename GetIv, typename GetLog>
std::string InfoLog(GLuint object, GetIv getIv, GetLog getLog) {
  // GL counts the terminating null in this length and reports 0 when there is no log. The extra
  // byte below keeps a null in the buffer even then, so the find that trims the text succeeds.
  GLint length = 0;
  getIv(object, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
  getLog(object, static_cast<GLsizei>(log.size()), nullptr, log.data());
  log.resize(log.find('\0'));
  return log;
}

}  // namespace

// ---- Shader ------------------------------------------------------------------

Shader::Shader(const std::string& source, GLenum type) {
  object = glCreateShader(type);
  if (object == 0) {
    throw std::runtime_error("glCreateShader failed");
  }
  const char* text = source.c_str();
  glShaderSource(object, 1, &text, nullptr);
  glCompileShader(object);
  GLint status = GL_FALSE;
  glGetShaderiv(object, GL_COMPILE_STATUS, &status);
  if (status == GL_FALSE) {
    // The log has to be read before the shader is deleted. The destructor does not run when a
    // constructor throws, so the delete must happen here.
    const std::string message =
        "Compile failure in shader:\n" + InfoLog(object, glGetShaderiv, glGetShaderInfoLog);
    glDeleteShader(object);
    object = 0;
    throw std::runtime_error(message);
  }
  refCount = new unsigned(1);
}

// An empty file is no open failure: its empty text goes on to the compiler.
Shader Shader::FromFile(const std::string& path, GLenum type) {
  std::ifstream file(path, std::ios::in | std::ios::binary);
  if (!file.is_open()) {
    throw std::runtime_error("Failed to open file: " + path);
  }
  std::stringstream contents;
  contents << file.rdbuf();
  return Shader(contents.str(), type);
}

Shader::Shader(const Shader& other) : object(other.object), refCount(other.refCount) { Retain(); }

Shader& Shader::operator=(const Shader& other) {
  // Take the other's share before giving up ours, and read it before
  // Release clears our fields: other may be this very shader, or a copy
  // sharing its count, and must not lose the shader it keeps.
  const GLuint otherObject = other.object;
  unsigned* const otherCount = other.refCount;
  // Self-assignment with a count of 1: it rises to 2 here, Release brings it back to 1 without
  // deleting, and the saved fields are put back.
  if (otherCount != nullptr) {
    ++*otherCount;
  }
  Release();
  object = otherObject;
  refCount = otherCount;
  return *this;
}

Shader::~Shader() { Release(); }

void Shader::Retain() {
  if (refCount != nullptr) {
    ++*refCount;
  }
}

// A null counter marks a share already given up, so a second call does nothing. Only the share
// that brings the count to 0 deletes the GL shader and the counter.
void Shader::Release() {
  if (refCount == nullptr) {
    return;
  }
  if (--*refCount == 0) {
    glDeleteShader(object);
    object = 0;
    delete refCount;
  }
  refCount = nullptr;
}

// ---- Program -----------------------------------------------------------------

Program::Program(const std::vector<Shader>& shaders) {
  if (shaders.empty()) {
    throw std::runtime_error("No shaders were provided to create the program");
  }
  object = glCreateProgram();
  if (object == 0) {
    throw std::runtime_error("glCreateProgram failed");
  }
  for (const Shader& s : shaders) {
    glAttachShader(object, s.Object());
  }
  glLinkProgram(object);
  // Detaching runs whether or not the link worked. GL puts off deleting an attached shader, so
  // without this the last Shader copy would not free it while the program lives.
  for (const Shader& s : shaders) {
    glDetachShader(object, s.Object());
  }
  GLint status = GL_FALSE;
  glGetProgramiv(object, GL_LINK_STATUS, &status);
  if (status == GL_FALSE) {
    const std::string message = "Program linking failure: " + InfoLog(object, glGetProgramiv, glGetProgramInfoLog);
    glDeleteProgram(object);
    object = 0;
    throw std::runtime_error(message);
  }
}

Program::~Program() {
  if (object != 0) {
    glDeleteProgram(object);
  }
}

void Program::Use() const { glUseProgram(object); }

void Program::StopUsing() const { glUseProgram(0); }

// Asks GL instead of remembering the last Use, so a switch made by other code is noticed.
bool Program::IsInUse() const {
  GLint current = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  return static_cast<GLuint>(current) == object;
}

GLint Program::AttribLocation(const char* name) const {
  if (name == nullptr) {
    throw std::runtime_error("attribName was NULL");
  }
  const GLint location = glGetAttribLocation(object, name);
  // GL also gives -1 for an attribute that is declared but unused, since the linker drops it.
  if (location == -1) {
    throw std::runtime_error(std::string("Program attribute not found: ") + name);
  }
  return location;
}

GLint Program::UniformLocation(const char* name) const {
  if (name == nullptr) {
    throw std::runtime_error("uniformName was NULL");
  }
  const GLint location = glGetUniformLocation(object, name);
  // Likewise, removing a uniform's last use from the shaders makes its setters throw.
  if (location == -1) {
    throw std::runtime_error(std::string("Program uniform not found: ") + name);
  }
  return location;
}

void Program::SetUniform(const char* name, const Vector3& v) {
  const float values[3] = {v.x, v.y, v.z};
  glUniform3fv(UniformLocation(name), 1, values);
}

void Program::SetUniform(const char* name, const std::array<float, 4>& v) {
  glUniform4fv(UniformLocation(name), 1, v.data());
}

void Program::SetUniformMatrix(const char* name, const Matrix4& m, bool transpose) {
  glUniformMatrix4fv(UniformLocation(name), 1, transpose ? GL_TRUE : GL_FALSE, m.m);
}

// Sets the value a vertex input takes while its array is disabled. This is context state, so it
// outlasts a change of program.
void Program::AttribValues(GLint l, const float* v, int n) {
  const auto i = static_cast<GLuint>(l);
  switch (n) {
    case 1: glVertexAttrib1f(i, v[0]); break;
    case 2: glVertexAttrib2f(i, v[0], v[1]); break;
    case 3: glVertexAttrib3f(i, v[0], v[1], v[2]); break;
    default: glVertexAttrib4f(i, v[0], v[1], v[2], v[3]); break;
  }
}

// GL converts these doubles to single precision for a float input.
void Program::AttribValues(GLint l, const double* v, int n) {
  const auto i = static_cast<GLuint>(l);
  switch (n) {
    case 1: glVertexAttrib1d(i, v[0]); break;
    case 2: glVertexAttrib2d(i, v[0], v[1]); break;
    case 3: glVertexAttrib3d(i, v[0], v[1], v[2]); break;
    default: glVertexAttrib4d(i, v[0], v[1], v[2], v[3]); break;
  }
}

void Program::AttribValues(GLint l, const GLint* v, int n) {
  const auto i = static_cast<GLuint>(l);
  switch (n) {
    case 1: glVertexAttribI1i(i, v[0]); break;
    case 2: glVertexAttribI2i(i, v[0], v[1]); break;
    case 3: glVertexAttribI3i(i, v[0], v[1], v[2]); break;
    default: glVertexAttribI4i(i, v[0], v[1], v[2], v[3]); break;
  }
}

void Program::AttribValues(GLint l, const GLuint* v, int n) {
  const auto i = static_cast<GLuint>(l);
  switch (n) {
    case 1: glVertexAttribI1ui(i, v[0]); break;
    case 2: glVertexAttribI2ui(i, v[0], v[1]); break;
    case 3: glVertexAttribI3ui(i, v[0], v[1], v[2]); break;
    default: glVertexAttribI4ui(i, v[0], v[1], v[2], v[3]); break;
  }
}

void Program::UniformArray(GLint l, int n, GLsizei count, const float* v) {
  switch (n) {
    case 1: glUniform1fv(l, count, v); break;
    case 2: glUniform2fv(l, count, v); break;
    case 3: glUniform3fv(l, count, v); break;
    default: glUniform4fv(l, count, v); break;
  }
}

// Needs uniforms declared double or dvec; GL does not convert doubles for float uniforms.
void Program::UniformArray(GLint l, int n, GLsizei count, const double* v) {
  switch (n) {
    case 1: glUniform1dv(l, count, v); break;
    case 2: glUniform2dv(l, count, v); break;
    case 3: glUniform3dv(l, count, v); break;
    default: glUniform4dv(l, count, v); break;
  }
}

// Serves int uniforms and also samplers, whose value is a texture unit number.
void Program::UniformArray(GLint l, int n, GLsizei count, const GLint* v) {
  switch (n) {
    case 1: glUniform1iv(l, count, v); break;
    case 2: glUniform2iv(l, count, v); break;
    case 3: glUniform3iv(l, count, v); break;
    default: glUniform4iv(l, count, v); break;
  }
}

void Program::UniformArray(GLint l, int n, GLsizei count, const GLuint* v) {
  switch (n) {
    case 1: glUniform1uiv(l, count, v); break;
    case 2: glUniform2uiv(l, count, v); break;
    case 3: glUniform3uiv(l, count, v); break;
    default: glUniform4uiv(l, count, v); break;
  }
}

// The count is of whole matrices: n = 3 with count = 2 reads 18 floats.
void Program::UniformMatrices(GLint l, int n, const float* m, GLsizei count, bool transpose) {
  const GLboolean t = transpose ? GL_TRUE : GL_FALSE;
  switch (n) {
    case 2: glUniformMatrix2fv(l, count, t, m); break;
    case 3: glUniformMatrix3fv(l, count, t, m); break;
    default: glUniformMatrix4fv(l, count, t, m); break;
  }
}
