#pragma once
// What the table-scene benchmarks share: the presenter and view as the scene
// sees them (a program's display list and an idle tool), one hidden GL
// window of the size they measure at, and a frame as the view draws it.
// GL thread only: the window's context is current on the thread that made it.

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdint>

#include "parts/CncProgram.h"
#include "parts/ProgramDisplayList.h"
#include "render/Camera.h"
#include "render/GLCncScene.h"
#include "render/SceneSources.h"

namespace scene_stage {

constexpr int kWidth = 1300;  // pixels of the window the frames are drawn in
constexpr int kHeight = 768;

class Sources : public ScenePresenter, public SceneView {
 public:
  explicit Sources(CncProgram* program) : list(program) {}
  const ContourList& GetContours() override { return loaded ? list.Contours() : empty; }
  Position GetToolPosition() override { return tool; }
  int32_t GetMotionState() override { return 5; }
  bool IsTorchOn() override { return false; }
  bool FindNearestPoint(const Point&, Point&, float) override { return false; }
  int32_t GetStopPositionState() override { return stopState; }
  Position GetStopPosition() override { return stop; }
  float PixelSize() override { return pixelSize; }

  // The scene draws from these sources.
  void Attach(GLCncScene& scene) {
    scene.presenter = this;
    scene.ownerView = this;
  }

  ProgramDisplayList list;
  ContourList empty;
  bool loaded = true;  // false: the scene sees no program
  float pixelSize = 1;
  Position tool{0, 0, 0, 0, 0, 0};
  int32_t stopState = 0;
  Position stop{};
};

// The hidden window, made once per run, its context current; null without a
// display.
inline GLFWwindow* Window(const char* title) {
  static GLFWwindow* window = [title] {
    GLFWwindow* w = nullptr;
    if (glfwInit() == GLFW_TRUE) {
      glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
      glfwWindowHint(GLFW_SAMPLES, 4);
      w = glfwCreateWindow(kWidth, kHeight, title, nullptr, nullptr);
    }
    if (w != nullptr) {
      glfwMakeContextCurrent(w);
      (void)glewInit();
    }
    return w;
  }();
  return window;
}

// One frame as the view draws it, finished by the GL.
inline void Frame(GLCncScene& scene, Sources& sources, CameraPersp& camera) {
  sources.pixelSize = WorldLengthOfPixel(camera, kWidth, kHeight);
  glViewport(0, 0, kWidth, kHeight);
  glClearColor(0.2f, 0.2f, 0.2f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  LoadCameraMatrices(camera);
  scene.Draw();
  glFinish();
}

}  // namespace scene_stage
