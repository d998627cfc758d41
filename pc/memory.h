#pragma once
// Conventional memory as the show sees it: a fixed budget from which the
// frames, the plasma pool and the scene and transition objects are taken.
// A request that does not fit is a heap overflow, run-time error 203.

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "platform/platform.h"

namespace pc {

// Where in the program a failed request was made, reported as the code
// address of the run-time error (segment:offset).
using CodeAddress = platform::CodeAddress;

// Thrown by a request the budget cannot meet; platform::RunGuarded turns
// it into the run-time error report.
struct HeapOverflow {
  CodeAddress Where;
};

class MemoryBudget {
 public:
  // Enough for the three frames, a full plasma pool of ten and the live
  // scene and transition objects, with room to spare.
  static constexpr size_t kDefaultBytes = 1024 * 1024;

  explicit MemoryBudget(size_t bytes = kDefaultBytes) : limit_(bytes) {}
  ~MemoryBudget();
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Returns `bytes` of uninitialised memory or throws HeapOverflow.
  void* Allocate(size_t bytes, CodeAddress where);
  void Release(void* block);

  // The largest request that would succeed now.
  size_t LargestFree() const { return limit_ - in_use_; }
  size_t InUse() const { return in_use_; }
  size_t Blocks() const { return blocks_.size(); }
  size_t Limit() const { return limit_; }
  // Every block given out and not yet released, with its size.
  const std::unordered_map<void*, size_t>& LiveBlocks() const { return blocks_; }
  // Makes the next `n` successful-looking requests go through and the one
  // after fail, whatever is free: for tests that fail each site in turn.
  void FailAfter(long n) { fail_after_ = n; }

 private:
  size_t limit_;
  size_t in_use_ = 0;
  long fail_after_ = -1;
  std::unordered_map<void*, size_t> blocks_;
};

// Objects that live in the installed machine's memory budget.
using TBudgetObject = platform::TBudgetObject;

}  // namespace pc
