/*
 * Feeds change codes to a RebuildRequest and compares the pending value after each one; a first
 * Take must return the last pending value and a second kNone. A second test puts a taken request
 * back with Restore while a newer one waits.
 */
#include "render/RebuildRequest.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(RebuildRequest, StrongerRequestIsKeptUntilTaken) {
  struct Step {
    // Code 0 gives request 1, codes 1 and 4 give 2: the smaller non-zero request is the stronger,
    // so merging cannot be a plain maximum.
    int32_t level;    // change code asked for
    int32_t pending;  // request pending afterwards
  };
  struct RequestCase {
    const char* name;
    std::vector<Step> steps;
  };
  const RequestCase cases[] = {
      {"geometry", {{0, 1}}},
      {"display state", {{1, 2}}},
      {"display state does not weaken a pending geometry rebuild", {{0, 1}, {1, 1}}},
      {"geometry upgrades a pending outline rebuild", {{1, 2}, {0, 1}}},
      {"another outline-only code is still outline-only", {{1, 2}, {4, 2}}},
      {"a code that asks for nothing leaves the request", {{0, 1}, {-1, 1}}},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    RebuildRequest request;
    for (const Step& s : c.steps) {
      EXPECT_EQ(request.Request(s.level), s.pending);
      EXPECT_EQ(request.Pending(), s.pending);
    }
    EXPECT_EQ(request.Take(), c.steps.back().pending);
    EXPECT_EQ(request.Take(), RebuildRequest::kNone);
  }
}

TEST(RebuildRequest, FailedRebuildIsPutBackMergedWithNewerRequests) {
  RebuildRequest request;
  request.Request(0);
  const int32_t taken = request.Take();
  request.Request(1);  // arrives while the lists are compiled
  request.Restore(taken);
  EXPECT_EQ(request.Pending(), RebuildRequest::kFull);
  // Empties the request, so Restore(2) is tested with nothing pending.
  request.Take();
  request.Restore(2);
  EXPECT_EQ(request.Pending(), 2);
}

}  // namespace
