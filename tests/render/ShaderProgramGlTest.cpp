// Compiles the model shaders, uploads meshes and draws them into a hidden
// window. Runs under a display (xvfb-run in CI); skipped without one.
#include "render/ShaderProgram.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "GlWindow.h"
#include "support/CiSkip.h"
#include "render/GLCncScene.h"
#include "render/MeshBuffer.h"
#include "render/ModelShaders.h"
#include "render/StlReader.h"

#include "ErrorText.h"

namespace {

// Width and height of the window in pixels, so 0.1 in device coordinates is 5 pixels.
constexpr int kSize = 100;

// A square of side 2 * half about the origin in the plane z = 0, facing +Z.
std::vector<MeshVertex> Square(float half, float r, float g, float b) {
  // Two triangles, counter-clockwise seen from +Z. They share the diagonal from (-half, -half) to
  // (half, half), whose ends are written twice, so one square is 6 vertices.
  const float corners[6][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, -half}, {half, half}, {-half, half}};
  std::vector<MeshVertex> out;
  for (const auto& c : corners) {
    // The order is position, colour, normal; the last member stays value-initialised.
    out.push_back({{c[0], c[1], 0}, {r, g, b}, {0, 0, 1}, {}});
  }
  return out;
}

// Create takes its size in bytes, not in vertices: a square passes 6 * sizeof(MeshVertex) and must
// come back as a VertexCount of 6.
GLsizei Bytes(const std::vector<MeshVertex>& v) { return static_cast<GLsizei>(v.size() * sizeof(MeshVertex)); }

struct Rgb {
  int r, g, b;
};

// Returns the tool position the models follow.
class ToolOnly : public ScenePresenter {
 public:
  // Returns a reference to the member, so the presenter has to outlive its use by the scene.
  const ContourList& GetContours() override { return none; }
  Position GetToolPosition() override { return tool; }
  int32_t GetMotionState() override { return 2; }
  bool IsTorchOn() override { return false; }
  bool FindNearestPoint(const Point&, Point&, float) override { return false; }
  int32_t GetStopPositionState() override { return 0; }
  Position GetStopPosition() override { return {}; }
  ContourList none;
  Position tool;
};

// Gives each test its own window and GL context, cleared to black, with both matrix stacks at
// identity. Coordinates from -1 to 1 then map straight to the window, which is what lets At() look
// up drawn shapes by their model position.
class ShaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!window.Open(kSize, kSize)) {
      ZU_SKIP_OR_FAIL_UNDER_CI("no display for a GL context");
    }
    // GLEW loads its entry points from the current context, so this has to follow the opening of
    // the window and precede the shader and buffer calls.
    ASSERT_EQ(glewInit(), static_cast<GLenum>(GLEW_OK));
    glViewport(0, 0, kSize, kSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Black background: a red value of 0 in a later check means that nothing was drawn there.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  std::unique_ptr<Program> ModelProgram() {
    // The vector copies both shaders out of the initializer list, so building a program already
    // depends on copies sharing one GL object.
    return std::make_unique<Program>(std::vector<Shader>{Shader(kModelVertexShader, GL_VERTEX_SHADER),
                                                         Shader(kModelFragmentShader, GL_FRAGMENT_SHADER)});
  }
  // The pixel at normalised device coordinates.
  Rgb At(float x, float y) {
    glFinish();
    unsigned char p[4] = {};
    // Maps -1..1 to 0..kSize: (0, 0) reads pixel (50, 50). A coordinate of 1 would give 100, one
    // past the last pixel, so callers stay below 1.
    glReadPixels(static_cast<int>((x + 1) * kSize / 2), static_cast<int>((y + 1) * kSize / 2), 1, 1, GL_RGBA,
                 GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
  }
  GlWindow window;
};

TEST_F(ShaderTest, ModelProgramLinksAndKnowsItsInputs) {
  const std::unique_ptr<Program> program = ModelProgram();
  EXPECT_NE(program->Object(), 0u);
  EXPECT_EQ(program->AttribLocation("position"), 0);
  EXPECT_EQ(program->AttribLocation("normal"), 2);
  EXPECT_GE(program->UniformLocation("objPosition"), 0);
  program->Use();
  EXPECT_TRUE(program->IsInUse());
  program->SetUniform("lightDir", Vector3{0, 0, 1});
  program->SetUniform("objPosition", 0.5f, 0.25f, 0.0f);
  program->SetUniformMatrix("proj", Matrix4());
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  program->SetUniformMatrix<4>("modelView", identity);
  program->SetAttrib("color", 1.0f, 0.5f, 0.25f);
  // GL keeps an error until it is queried, so this one check covers the setters above.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  GLfloat objPosition[3] = {};
  // Reads the value back from GL to show that it reached the program. The three components differ,
  // so 0.25 at index 1 also proves their order.
  glGetUniformfv(program->Object(), program->UniformLocation("objPosition"), objPosition);
  EXPECT_EQ(objPosition[1], 0.25f);
  program->StopUsing();
  EXPECT_FALSE(program->IsInUse());
}

TEST_F(ShaderTest, FailuresThrowWithTheirMessages) {
  EXPECT_EQ(ErrorOf([] { Program(std::vector<Shader>{}); }), "No shaders were provided to create the program");
  const std::string compile = ErrorOf([] { Shader("#version 400 core\nvoid main() { nonsense; }", GL_VERTEX_SHADER); });
  // rfind with position 0 can match only at the start, so a result of 0 means the text begins with
  // this prefix.
  EXPECT_EQ(compile.rfind("Compile failure in shader:\n", 0), 0u) << compile;
  EXPECT_GT(compile.size(), std::string("Compile failure in shader:\n").size());  // the driver's log follows
  // Two vertex shaders that both define main cannot be linked.
  const std::string link = ErrorOf([] {
    // Each shader compiles by itself, so the error can only come from linking the two.
    const Shader a("#version 400 core\nvoid main() { gl_Position = vec4(0.0); }", GL_VERTEX_SHADER);
    const Shader b("#version 400 core\nvoid main() { gl_Position = vec4(1.0); }", GL_VERTEX_SHADER);
    Program({a, b});
  });
  EXPECT_EQ(link.rfind("Program linking failure: ", 0), 0u) << link;
  EXPECT_EQ(ErrorOf([] { Shader::FromFile("/nonexistent/model.vert", GL_VERTEX_SHADER); }),
            "Failed to open file: /nonexistent/model.vert");

  const std::unique_ptr<Program> program = ModelProgram();
  EXPECT_EQ(ErrorOf([&] { program->UniformLocation("nope"); }), "Program uniform not found: nope");
  // A setter reports an unknown name with the same message as the direct lookup.
  EXPECT_EQ(ErrorOf([&] { program->SetUniform("nope", 1.0f); }), "Program uniform not found: nope");
  EXPECT_EQ(ErrorOf([&] { program->UniformLocation(nullptr); }), "uniformName was NULL");
  EXPECT_EQ(ErrorOf([&] { program->AttribLocation("nope"); }), "Program attribute not found: nope");
  EXPECT_EQ(ErrorOf([&] { program->AttribLocation(nullptr); }), "attribName was NULL");
}

TEST_F(ShaderTest, ShaderCopiesShareTheObjectUntilTheLastGoes) {
  // Kept outside the blocks so that GL can still be asked about the object once its holders are
  // gone.
  GLuint name = 0;
  {
    std::vector<Shader> copies;
    {
      const Shader original(kModelFragmentShader, GL_FRAGMENT_SHADER);
      name = original.Object();
      copies.push_back(original);
      // Growing the vector may copy or move the element already there, and the share count has to
      // survive that too.
      copies.push_back(original);
    }
    EXPECT_EQ(glIsShader(name), GL_TRUE);
    // Assigning a shader to itself, or to another copy of itself, keeps it.
    Shader& first = copies[0];
    // Both elements hold the same object, so these assignments must leave two shares. One too few
    // would delete the shader early; one too many would keep it alive after pop_back below.
    first = copies[0];
    copies[1] = copies[0];
    EXPECT_EQ(glIsShader(name), GL_TRUE);
    EXPECT_EQ(copies[0].Object(), name);
    // Assigning another shader releases this one's share.
    const Shader other(kModelVertexShader, GL_VERTEX_SHADER);
    copies[0] = other;
    EXPECT_EQ(glIsShader(name), GL_TRUE);  // copies[1] still holds it
    copies.pop_back();
    // GL only marks an attached shader for deletion, but this one was never attached to a program,
    // so its name is gone at once.
    EXPECT_EQ(glIsShader(name), GL_FALSE);
  }
  glFinish();
}

TEST_F(ShaderTest, MeshIsUploadedOnce) {
  const std::vector<MeshVertex> square = Square(0.5f, 1, 0, 0);
  MeshBuffer mesh;
  // -1 stands for a mesh that has not been uploaded yet.
  EXPECT_EQ(mesh.VertexArray(), -1);
  mesh.Create(square.data(), Bytes(square));
  EXPECT_NE(mesh.VertexArray(), -1);
  EXPECT_EQ(mesh.VertexCount(), 6);
  const GLint array = mesh.VertexArray();
  const std::vector<MeshVertex> triangle(square.begin(), square.begin() + 3);
  // The second call differs in vertex count and position, which shows what it changes: the array
  // and the count stay, the position moves.
  mesh.Create(triangle.data(), Bytes(triangle), 1, 2, 3);
  EXPECT_EQ(mesh.VertexArray(), array);
  EXPECT_EQ(mesh.VertexCount(), 6);  // the old data stay
  EXPECT_EQ(mesh.x, 1);              // the position is taken all the same
  EXPECT_EQ(mesh.z, 3);
  // Starts at a value GL does not report for an unbound buffer, so the 0 below must come from the
  // query.
  GLint bound = -1;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0);

  // Without a program, the fixed-function arrays read the mesh's own buffer.
  DrawMeshBuffer(static_cast<GLuint>(mesh.VertexArray()), mesh.VertexCount());
  glBindVertexArray(0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // The square covers -0.5 to 0.5, so the centre lies inside it. No lighting applies here: a red
  // of 1 reads as the full 255.
  const Rgb p = At(0, 0);
  EXPECT_EQ(p.r, 255);
  EXPECT_EQ(p.g, 0);
}

TEST_F(ShaderTest, SceneDrawsItsFourModelsWhereTheToolIs) {
  ToolOnly presenter;
  presenter.tool = Position(0.1f, 0.5f, 0, 0, 0, 0);
  GLCncScene scene;
  scene.presenter = &presenter;
  // Nothing without a program, nor with fewer than four meshes.
  scene.DrawModels();
  const std::unique_ptr<Program> program = ModelProgram();
  // The scene gets a bare pointer; the test keeps ownership and must keep the program alive while
  // the scene draws.
  scene.SetModelProgram(program.get());
  scene.Meshes().resize(3);
  scene.DrawModels();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // The first model is drawn at this spot further down, so black here shows that three meshes draw
  // nothing.
  EXPECT_EQ(At(-0.6f, -0.6f).r, 0);

  scene.Meshes().resize(4);
  const std::vector<MeshVertex> square = Square(0.1f, 1, 0, 0);
  // Starts are 0.4 apart and the squares 0.2 wide, so the models stay apart even after the tool
  // moves some of them by 0.1 in x.
  const float startX[4] = {-0.6f, -0.2f, 0.2f, 0.6f};
  for (int i = 0; i < 4; ++i) {
    scene.Meshes()[i].Create(square.data(), Bytes(square), startX[i], -0.6f, 0);
  }
  scene.DrawModels();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_FALSE(program->IsInUse());
  // Lit red: ambient 0.3 plus 0.5 * |normal . light| = 0.35 of the colour.
  const Rgb table = At(-0.6f, -0.6f);
  // 255 * (0.3 + 0.35) is 165.75. Green is 0 in the mesh and gets the ambient part alone, 255 *
  // 0.3 = 76.5. The tolerance of 2 allows for rounding.
  EXPECT_NEAR(table.r, 166, 2);
  EXPECT_NEAR(table.g, 77, 2);
  // The gantry follows y only; the carriage and the torch x and y.
  EXPECT_EQ(At(-0.2f, -0.6f).r, 0);
  // With the tool at (0.1, 0.5), the gantry goes from (-0.2, -0.6) to (-0.2, -0.1), the carriage
  // from (0.2, -0.6) to (0.3, -0.1) and the torch from (0.6, -0.6) to (0.7, -0.1).
  EXPECT_NEAR(At(-0.2f, -0.1f).r, 166, 2);
  EXPECT_NEAR(At(0.3f, -0.1f).r, 166, 2);
  EXPECT_NEAR(At(0.7f, -0.1f).r, 166, 2);
  EXPECT_EQ(At(0.2f, -0.6f).r, 0);
}

}  // namespace

namespace {

TEST_F(ShaderTest, StlPreviewDrawsTheBoundVertexArray) {
  // One triangle in the plane x = 0 facing the preview's eye at (1, 0, 0):
  // coloured by its normal, red.
  StlTriangle t{};
  t.normal[0] = 1;
  const double corners[3][3] = {{0, -0.3, -0.3}, {0, 0.3, -0.3}, {0, 0, 0.3}};
  // Copies raw bytes, so StlTriangle::vertex has to be laid out as three by three doubles.
  std::memcpy(t.vertex, corners, sizeof corners);
  const std::vector<float> array = BuildStlVertexArray({t});
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  // Three vertices of ten floats each, 120 bytes.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(array.size() * sizeof(float)), array.data(), GL_STATIC_DRAW);
  // The preview reads whichever buffer is bound to GL_ARRAY_BUFFER, so unbinding and deleting it
  // must wait until after this call.
  DrawStlPreview(1, 3, 0, 0, 0, 0, 0, 0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glDeleteBuffers(1, &buffer);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const Rgb centre = At(0, 0);
  EXPECT_EQ(centre.r, 255);
  EXPECT_EQ(centre.g, 0);
  EXPECT_EQ(At(0.9f, 0.9f).r, 0);
}

}  // namespace
