#pragma once
// The loops the part list's own files share: work spread over threads, and its
// nodes visited in list or cut order. Nobody else uses them.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <execution>
#include <numeric>
#include <thread>
#include <vector>

#include "parts/PackedParts.h"
#include "parts/PartList.h"

namespace part_list {

#if defined(__SANITIZE_THREAD__)
#define ZU_THREAD_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZU_THREAD_CHECKER 1
#endif
#endif

// Calls work(i) for every i below n, spread over the processor's threads.
// work must not throw.
template <class Work>
void OnEveryThread(std::size_t n, const Work& work) {
#ifndef ZU_THREAD_CHECKER
  // On the pool of worker threads that the kerf step uses too: threads made
  // afresh for each import each cost a stack and a heap of their own.
  std::vector<std::size_t> indexes(n);
  std::iota(indexes.begin(), indexes.end(), std::size_t{0});
  std::for_each(std::execution::par, indexes.begin(), indexes.end(), work);
#else
  // The thread checker cannot see into the task library's workers: plain
  // threads stand in for them, so that what the work shares is still checked.
  const std::size_t threads = std::min<std::size_t>(n, std::max(1u, std::thread::hardware_concurrency()));
  std::atomic<std::size_t> next{0};
  const auto run = [&] {
    for (std::size_t i = next.fetch_add(1); i < n; i = next.fetch_add(1)) work(i);
  };
  std::vector<std::jthread> helpers;
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(run);
  run();
#endif
}

// work(i) for every i below n: in order on this thread, or side by side. Of
// several exceptions the one of the lowest i is passed on, as one after the
// other would.
template <class Work>
void ForEach(bool sideBySide, std::size_t n, const Work& work) {
  if (!sideBySide) {
    for (std::size_t i = 0; i < n; ++i) work(i);
    return;
  }
  // No exception may leave a parallel loop body: each i keeps its own.
  std::vector<std::exception_ptr> failures(n);
  OnEveryThread(n, [&](std::size_t i) {
    try {
      work(i);
    } catch (...) {
      failures[i] = std::current_exception();
    }
  });
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

// Calls visit(node) for every node below and at node with a contour
// segment, in post-order, as AllNodes (cutOrder false) or CutOrderNodes
// (true) list them; false as soon as visit returns false.
template <class Visit>
bool VisitNodes(PartTreeNode& node, bool cutOrder, Visit&& visit) {
  for (PartTreeNode& child : node.children) {
    if (cutOrder && !child.partEnabled.load()) continue;
    if (!VisitNodes(child, cutOrder, visit)) return false;
  }
  if (node.empty()) return true;
  if (cutOrder && !node.Profile::IsEnabled()) return true;
  return visit(node);
}

// VisitNodes(list, true, node) with the list's packed parts, which are the
// root's children, handed to packed before the root (when it has a contour)
// goes to node.
template <class Node, class Packed>
bool VisitCutOrder(const PartList& list, Node&& node, Packed&& packed) {
  const PackedPartList& parts = list.PackedParts();
  if (!VisitPackedParts(parts, 0, parts.size(), true, packed)) return false;
  return VisitNodes(const_cast<PartList&>(list), true, node);
}

}  // namespace part_list
