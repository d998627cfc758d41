#include "pc/memory.h"

#include <new>

namespace pc {

MemoryBudget::~MemoryBudget() {
  // Frames and pool plasmas are never given back while the program runs;
  // they go when the machine does.
  for (auto& [block, bytes] : blocks_) ::operator delete(block);
}

void* MemoryBudget::Allocate(size_t bytes, CodeAddress where) {
  if (fail_after_ == 0) {
    fail_after_ = -1;
    throw HeapOverflow{where};
  }
  if (fail_after_ > 0) --fail_after_;
  if (bytes > LargestFree()) throw HeapOverflow{where};
  void* block = ::operator new(bytes);
  blocks_.emplace(block, bytes);
  in_use_ += bytes;
  return block;
}

void MemoryBudget::Release(void* block) {
  auto it = blocks_.find(block);
  if (it == blocks_.end()) return;
  in_use_ -= it->second;
  blocks_.erase(it);
  ::operator delete(block);
}

}  // namespace pc
