// Zeroed blocks straight from the kernel: its fresh pages are zero, so a
// block is never cleared by the program, and a block of huge-page size is
// aligned to huge pages and marked for them.
#include "host/zeroed_block.h"

#include <sys/mman.h>

#include <cstdint>
#include <utility>

#include "runtime/runtime.h"

namespace keplout::host {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t rounded_up(std::size_t bytes, std::size_t unit) {
  return (bytes + unit - 1) / unit * unit;
}

}  // namespace

ZeroedBlock::ZeroedBlock(std::size_t bytes) {
  const bool huge = bytes >= kHugePage;
  const std::size_t size = rounded_up(bytes, huge ? kHugePage : 4096);
  // A huge-page block is cut out of a mapping one huge page larger, so that it starts on one.
  const std::size_t mapped = huge ? size + kHugePage : size;
  void* start = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (start == MAP_FAILED) runtime::raise_fatal_error(runtime::error::out_of_memory);
  auto* begin = static_cast<char*>(start);
  if (huge) {
    const auto address = reinterpret_cast<std::uintptr_t>(begin);
    const std::size_t lead = rounded_up(address, kHugePage) - address;
    if (lead > 0) munmap(begin, lead);
    const std::size_t trail = kHugePage - lead;
    if (trail > 0) munmap(begin + lead + size, trail);
    begin += lead;
    madvise(begin, size, MADV_HUGEPAGE);  // advice only: without huge pages the block still works
  }
  data_ = begin;
  size_ = size;
}

ZeroedBlock::~ZeroedBlock() {
  release();
}

ZeroedBlock::ZeroedBlock(ZeroedBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ZeroedBlock& ZeroedBlock::operator=(ZeroedBlock&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void ZeroedBlock::release() {
  if (data_) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace keplout::host
