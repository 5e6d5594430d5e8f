# Compiler settings and the helpers every subsystem folder uses:
#   zu_add_library(name SOURCES ... [DEPS ...])   static library, public include root src/
#   zu_add_test(name SOURCES ... [DEPS ...] [TSAN] [GUI])
#   zu_add_benchmark(name SOURCES ... [DEPS ...])
#   zu_add_fuzzer(name SOURCES ... [DEPS ...] [CORPUS dir ...])

add_library(zu_options INTERFACE)
target_compile_options(zu_options INTERFACE -Wall -Wextra)
if(ZU_WERROR)
  target_compile_options(zu_options INTERFACE -Werror)
endif()

if(ZU_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ZU_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(ZU_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZU_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  # Undefined behaviour stops the run like a crash, so the fuzzer reports it.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
endif()

set(ZU_SOURCE_ROOT "${PROJECT_SOURCE_DIR}")
set(ZU_TEST_DATA_DIR "${PROJECT_SOURCE_DIR}/tests/data")
# The shared corpus of real drawings and programs lies beside the checkout.
get_filename_component(ZU_CORPUS_DIR "${PROJECT_SOURCE_DIR}/../shared/corpus" ABSOLUTE)

function(zu_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    # A folder with headers only so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE zu_options)
endfunction()

# The tests of one folder: every *.cpp is part of <folder>_tests, except
# tsan_*.cpp (the ThreadSanitizer target <folder>_tsan_tests) and fuzz_*.cpp
# (one libFuzzer target each, seeded from tests/data/<folder>/<fuzzer>/ and the
# shared corpus).
function(zu_add_folder_tests folder)
  cmake_parse_arguments(ARG "GUI;SCREEN" "" "DEPS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  set(plain "")
  set(tsan "")
  foreach(f IN LISTS all)
    get_filename_component(n "${f}" NAME_WE)
    if(n MATCHES "^tsan_")
      list(APPEND tsan "${f}")
    elseif(n MATCHES "^fuzz_")
      zu_add_fuzzer(${n} SOURCES "${f}" DEPS ${ARG_DEPS}
                    CORPUS "${ZU_TEST_DATA_DIR}/${folder}/${n}" "${ZU_CORPUS_DIR}"
                    SEEDS "${ZU_TEST_DATA_DIR}/${folder}/${n}")
    else()
      list(APPEND plain "${f}")
    endif()
  endforeach()
  set(gui "")
  if(ARG_GUI)
    set(gui GUI)
  endif()
  if(ARG_SCREEN)
    list(APPEND gui SCREEN)
  endif()
  if(plain)
    zu_add_test(${folder}_tests SOURCES ${plain} DEPS ${ARG_DEPS} ${gui})
  endif()
  if(tsan)
    zu_add_test(${folder}_tsan_tests SOURCES ${tsan} DEPS ${ARG_DEPS} TSAN)
  endif()
endfunction()

function(zu_add_test name)
  cmake_parse_arguments(ARG "TSAN;GUI;SCREEN" "" "SOURCES;DEPS" ${ARGN})
  if(ZU_FUZZ OR (ZU_TSAN AND NOT ARG_TSAN))
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests" "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest_main GTest::gmock zu_options)
  target_compile_definitions(${name} PRIVATE
    ZU_TEST_DATA_DIR="${ZU_TEST_DATA_DIR}"
    ZU_CORPUS_DIR="${ZU_CORPUS_DIR}"
    ZU_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(labels ${name})
  if(ARG_TSAN)
    list(APPEND labels tsan)
  endif()
  if(ARG_GUI)
    list(APPEND labels gui)
  endif()
  # SCREEN: the tests drive real windows with xdotool and read the whole
  # screen, so two of them at once would type into and photograph each
  # other's windows; they take the display one at a time.
  set(lock "")
  if(ARG_SCREEN)
    set(lock RESOURCE_LOCK x_display)
  endif()
  # The lock goes before the labels: the discovery hands the properties on
  # as one flat list, in which the labels' list would swallow what follows.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ${lock} LABELS "${labels}")
endfunction()

function(zu_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ZU_BENCH OR ZU_TSAN OR ZU_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  # Fixtures shared with the tests come from tests/support.
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/bench" "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark zu_options)
endfunction()

# Fuzz targets are built only in the clang fuzz build; scripts/test.sh runs each
# one briefly over its seed corpus.
function(zu_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;CORPUS;SEEDS" ${ARGN})
  if(NOT ZU_FUZZ)
    # The ordinary build replays the committed seeds (crash inputs among
    # them) through the same entry point, under its sanitizers.
    if(ZU_TESTS AND NOT ZU_TSAN AND ARG_SEEDS)
      add_executable(${name}_seeds ${ARG_SOURCES} "${PROJECT_SOURCE_DIR}/tests/support/FuzzSeedMain.cpp")
      target_include_directories(${name}_seeds PRIVATE "${PROJECT_SOURCE_DIR}/tests")
      target_link_libraries(${name}_seeds PRIVATE ${ARG_DEPS} zu_options)
      add_test(NAME ${name}.seeds COMMAND ${name}_seeds ${ARG_SEEDS})
      set_tests_properties(${name}.seeds PROPERTIES LABELS "seeds")
    endif()
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} zu_options)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/fuzz")
  set(existing "")
  foreach(dir IN LISTS ARG_CORPUS)
    if(IS_DIRECTORY "${dir}")
      list(APPEND existing "${dir}")
    endif()
  endforeach()
  file(WRITE "${PROJECT_BINARY_DIR}/fuzz/${name}.corpus" "${existing}")
endfunction()
