# Libraries come from Debian packages (scripts/install-deps.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)    # OpenGL::GL, OpenGL::GLU
find_package(GLEW REQUIRED)                        # GLEW::GLEW (shader programs and buffers)
find_package(glfw3 3.3 REQUIRED CONFIG)            # glfw
find_package(SQLiteCpp REQUIRED CONFIG)            # SQLiteCpp (brings SQLite::SQLite3)
find_package(tinyxml2 REQUIRED CONFIG)             # tinyxml2::tinyxml2
find_package(TBB REQUIRED CONFIG)                  # TBB::tbb
find_package(Boost REQUIRED)                       # header-only: geometry (R-tree)
if(ZU_TESTS)
  find_package(GTest REQUIRED CONFIG)              # GTest::gtest_main GTest::gmock
  include(GoogleTest)
endif()
if(ZU_BENCH AND NOT ZU_TSAN AND NOT ZU_FUZZ)
  find_package(benchmark REQUIRED CONFIG)          # benchmark::benchmark
endif()
pkg_check_modules(IMGUI   REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(STB     REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(CLIPPER REQUIRED IMPORTED_TARGET polyclipping)  # <clipper.hpp>, ClipperLib
pkg_check_modules(CAIRO   REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(RSVG    REQUIRED IMPORTED_TARGET librsvg-2.0)
