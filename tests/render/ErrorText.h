#pragma once
// The text of the std::runtime_error a call throws, or "" when it throws none.
#include <functional>
#include <stdexcept>
#include <string>

inline std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}
