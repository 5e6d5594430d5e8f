#pragma once
// A hidden window with a current GL context for tests that draw and read
// pixels back. Without a display (no xvfb-run) Open fails and the test skips.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

class GlWindow {
 public:
  // Compatibility context of the given size; false without a display.
  bool Open(int width, int height) {
    // Mesa's software rasteriser draws on the calling thread: with its worker
    // threads alive at exit the leak checker's thread stop sometimes crashes.
    setenv("LP_NUM_THREADS", "0", 0);
    // Why a window could not be had goes into the test's output.
    glfwSetErrorCallback([](int code, const char* text) { std::fprintf(stderr, "GLFW error %#x: %s\n", code, text); });
    if (glfwInit() != GLFW_TRUE) {
      return false;
    }
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    window = glfwCreateWindow(width, height, "render test", nullptr, nullptr);
    if (window == nullptr) {
      return false;
    }
    glfwMakeContextCurrent(window);
    return true;
  }
  // GLFW stays initialised for the whole run: terminating it unloads the GL
  // driver, whose own allocations would then be reported as leaks with no
  // module to name.
  ~GlWindow() {
    if (window != nullptr) {
      glfwMakeContextCurrent(nullptr);
      glfwDestroyWindow(window);
    }
  }
  GLFWwindow* Get() const { return window; }

 private:
  GLFWwindow* window = nullptr;
};
