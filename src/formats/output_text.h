// The writers' output buffer: bytes appended one piece after another, each
// piece copied in place with no call for the short ones (a field's digits,
// a tag, a separator), which is most of what the OMM writers append; the
// buffer grows by doubling, and always keeps room for a short piece more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace keplout::formats {

class OutputText {
 public:
  OutputText() = default;
  OutputText(const OutputText&) = delete;
  OutputText& operator=(const OutputText&) = delete;
  /// Moved whole; the text moved from is left empty.
  OutputText(OutputText&& other) noexcept
      : bytes_(std::move(other.bytes_)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  OutputText& operator=(OutputText&& other) noexcept {
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
  }

  /// Appends `bytes`.
  OutputText& append(std::string_view bytes) {
    char* at = room_for(bytes.size());
    copy_in(at, bytes.data(), bytes.size());
    size_ += bytes.size();
    return *this;
  }
  /// Appends `count` copies of `byte`.
  OutputText& append(std::size_t count, char byte) {
    std::memset(room_for(count), byte, count);
    size_ += count;
    return *this;
  }
  OutputText& operator+=(std::string_view bytes) { return append(bytes); }
  OutputText& operator+=(char byte) {
    push_back(byte);
    return *this;
  }
  void push_back(char byte) {
    *room_for(1) = byte;
    ++size_;
  }

  /// Room for `count` more bytes, written at the pointer returned and taken
  /// in by commit(count).
  char* room_for(std::size_t count) {
    if (capacity_ - size_ < count + kSlack) grow(count);
    return bytes_.get() + size_;
  }
  void commit(std::size_t count) { size_ += count; }

  void reserve(std::size_t capacity) {
    if (capacity > capacity_) grow(capacity - size_);
  }
  void clear() { size_ = 0; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const char* data() const { return bytes_.get(); }
  std::string_view view() const { return {bytes_.get(), size_}; }
  operator std::string_view() const { return view(); }

 private:
  /// Bytes always free past the end: a short piece fits without a check of its own.
  static constexpr std::size_t kSlack = 16;

  // Up to 16 bytes in two moves that may overlap, reading only the piece's own bytes.
  static void copy_in(char* to, const char* from, std::size_t count) {
    if (count >= 8 && count <= 16) {
      copy_head_and_tail<std::uint64_t>(to, from, count);
    } else if (count >= 4 && count < 8) {
      copy_head_and_tail<std::uint32_t>(to, from, count);
    } else if (count < 4) {
      for (std::size_t i = 0; i < count; ++i)
        to[i] = from[i];
    } else {
      std::memcpy(to, from, count);
    }
  }

  // The first and the last sizeof(Word) bytes of a piece of one to two words.
  template <typename Word>
  static void copy_head_and_tail(char* to, const char* from, std::size_t count) {
    Word head;
    Word tail;
    std::memcpy(&head, from, sizeof(Word));
    std::memcpy(&tail, from + count - sizeof(Word), sizeof(Word));
    std::memcpy(to, &head, sizeof(Word));
    std::memcpy(to + count - sizeof(Word), &tail, sizeof(Word));
  }

  void grow(std::size_t count) {
    std::size_t capacity = capacity_ == 0 ? 256 : 2 * capacity_;
    while (capacity - size_ < count + kSlack)
      capacity *= 2;
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (size_ > 0) std::memcpy(grown.get(), bytes_.get(), size_);
    bytes_ = std::move(grown);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace keplout::formats
