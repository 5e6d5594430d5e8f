#pragma once
// The loops the part list's own files share: work spread over threads, and
// the parts of a tree of nodes or of the parts as loaded visited in list or
// cut order. Nobody else uses them.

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

// The cut order, written once for a tree of nodes and for packed parts:
// visit(part) for every part below and at part that has a contour segment,
// children in list order before their parent, as AllNodes (cutOrder false)
// or CutOrderNodes (true) list them. With cutOrder a part whose partEnabled
// is off is passed over with everything below it, and a contour whose own
// flag is off is not visited. False as soon as visit returns false.
template <class Tree, class Visit>
bool VisitParts(const Tree& tree, typename Tree::Part part, bool cutOrder, Visit&& visit) {
  const bool whole = tree.ForEachChild(part, [&](typename Tree::Part child) {
    return (cutOrder && !tree.PartEnabled(child)) || VisitParts(tree, child, cutOrder, visit);
  });
  if (!whole) return false;
  if (tree.ContourSize(part) == 0 || (cutOrder && !tree.OwnEnabled(part))) return true;
  return visit(part);
}

// A tree of nodes as VisitParts reads it; Node is const PartTreeNode for a
// walk that only reads the parts.
template <class Node>
struct NodeTreeOf {
  using Part = Node*;
  template <class Each>
  bool ForEachChild(Part part, Each&& each) const {
    for (Node& child : part->children) {
      if (!each(&child)) return false;
    }
    return true;
  }
  bool PartEnabled(Part part) const { return part->partEnabled.load(); }
  std::size_t ContourSize(Part part) const { return part->size(); }
  bool OwnEnabled(Part part) const { return part->Profile::IsEnabled(); }
};
using NodeTree = NodeTreeOf<PartTreeNode>;
using ConstNodeTree = NodeTreeOf<const PartTreeNode>;

// Packed parts below a root node as VisitParts reads them: a part is its
// record's place, the root kRoot.
class PackedTree {
 public:
  using Part = std::size_t;
  static constexpr Part kRoot = PackedPartList::kTop;
  PackedTree(const PackedPartList& parts, const PartTreeNode& root) : parts(parts), root(root) {}

  template <class Each>
  bool ForEachChild(Part part, Each&& each) const {
    return parts.ForEachChild(part, each);
  }
  bool PartEnabled(Part part) const { return parts[part].partEnabled; }
  std::size_t ContourSize(Part part) const { return part == kRoot ? root.size() : parts[part].ContourSize(); }
  bool OwnEnabled(Part part) const { return part == kRoot ? root.Profile::IsEnabled() : parts[part].enabled; }

  const PackedPartList& parts;
  const PartTreeNode& root;
};

}  // namespace part_list
