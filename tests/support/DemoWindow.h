#pragma once
// The window of the GUI demo programs that the end-to-end tests drive: one
// 1300 x 768 window with its GL context current and no wait for the swap,
// ImGui without an ini file (every run starts from the same layout), the glue
// with its input callbacks, and the on-screen keypad.

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cstdio>

#include "gui/GuiColors.h"
#include "gui/GuiGlue.h"
#include "gui/Keypad.h"

namespace demo_window {

// The window, or null with the reason on stderr (no display, no window).
inline GLFWwindow* Open(const char* title) {
  if (glfwInit() != GLFW_TRUE) {
    std::fprintf(stderr, "no display\n");
    return nullptr;
  }
  GLFWwindow* window = glfwCreateWindow(1300, 768, title, nullptr, nullptr);
  if (window == nullptr) {
    std::fprintf(stderr, "no window\n");
    return nullptr;
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(0);
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  GuiGlueInit(window, true);
  KeypadInit();
  return window;
}

// Starts a frame over the whole framebuffer, cleared to the background
// colour; its size in pixels goes to w and h.
inline void BeginFrame(GLFWwindow* window, int& w, int& h) {
  GuiGlueNewFrame();
  glfwGetFramebufferSize(window, &w, &h);
  glViewport(0, 0, w, h);
  const ImVec4 bg = GetAppColor(GuiColor::Background);
  glClearColor(bg.x, bg.y, bg.z, bg.w);
  glClear(GL_COLOR_BUFFER_BIT);
}

// Shows the frame (the caller has drawn the keypad over it).
inline void EndFrame(GLFWwindow* window) {
  ImGui::Render();
  GuiGlueRenderDrawLists(ImGui::GetDrawData());
  glfwSwapBuffers(window);
}

inline void Close(GLFWwindow* window) {
  KeypadShutdown();
  GuiGlueShutdown();
  glfwDestroyWindow(window);
  glfwTerminate();
}

}  // namespace demo_window
