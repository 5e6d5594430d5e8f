#pragma once
// A test that cannot run here (no corpus beside the checkout, no display for
// a GL context, no privilege) skips with its reason on a developer's
// machine; under CI (the CI variable set) it fails instead, so a run that
// silently tested less never passes for a whole one.

#include <gtest/gtest.h>

#include <cstdlib>

#define ZU_SKIP_OR_FAIL_UNDER_CI(reason)                         \
  do {                                                           \
    if (std::getenv("CI") != nullptr) {                          \
      GTEST_FAIL() << "cannot run under CI: " << reason;         \
    } else {                                                     \
      GTEST_SKIP() << reason;                                    \
    }                                                            \
  } while (0)
