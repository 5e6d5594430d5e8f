#pragma once
// The scene's pending display-list rebuild. The GUI thread asks for one when
// the program changes and takes it when it draws; the motion controller's
// poll thread asks for an outline rebuild when a profile has been cut.
//
// Thread rule: any thread; one atomic word, no lock.
#include <atomic>
#include <cstdint>

class RebuildRequest {
 public:
  // Request values: 0 nothing pending, 1 both lists, any other an outline-only rebuild.
  static constexpr int32_t kNone = 0;
  static constexpr int32_t kFull = 1;

  // Asks for the rebuild of change code level (0 geometry, 1 display state),
  // stored as level + 1. A pending full rebuild is never weakened by a later
  // outline-only request, which would leave the fill list stale. Returns the
  // request now pending.
  int32_t Request(int32_t level) {
    const int32_t wanted = level + 1;
    int32_t current = pending.load();
    while (Stronger(wanted, current) && !pending.compare_exchange_weak(current, wanted)) {
    }
    return Stronger(wanted, current) ? wanted : current;
  }
  // Takes the pending request, leaving none.
  int32_t Take() { return pending.exchange(kNone); }
  // Puts back a request that could not be served (merged with any made meanwhile).
  void Restore(int32_t request) { Request(request - 1); }
  int32_t Pending() const { return pending.load(); }

 private:
  // Full beats outline-only, which beats nothing.
  static int Rank(int32_t request) { return request == kFull ? 2 : (request == kNone ? 0 : 1); }
  static bool Stronger(int32_t a, int32_t b) { return Rank(a) > Rank(b); }

  std::atomic<int32_t> pending{kNone};
};
