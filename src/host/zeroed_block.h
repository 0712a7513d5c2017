// Large zero-filled tables from the host, on huge pages where it has them: a
// table of many megabytes touched at random then costs a few page faults
// instead of one for every 4 KiB.
#pragma once

#include <cstddef>

namespace keplout::host {

class ZeroedBlock {
 public:
  ZeroedBlock() = default;
  /// At least `bytes` zero bytes; raises error 7 when the host has no memory for them.
  explicit ZeroedBlock(std::size_t bytes);
  ~ZeroedBlock();
  ZeroedBlock(ZeroedBlock&& other) noexcept;
  ZeroedBlock& operator=(ZeroedBlock&& other) noexcept;
  ZeroedBlock(const ZeroedBlock&) = delete;
  ZeroedBlock& operator=(const ZeroedBlock&) = delete;

  void* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  void release();
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace keplout::host
