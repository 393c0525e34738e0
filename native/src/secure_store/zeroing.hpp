#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sodium.h>

// Buffers for secret values: whatever memory they held is overwritten with zeros before it goes
// back to the heap, also when a vector grows and moves to a larger block.
namespace kelo {

template <class T>
struct ZeroingAllocator {
  using value_type = T;

  ZeroingAllocator() noexcept = default;
  template <class U>
  ZeroingAllocator(const ZeroingAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) { return std::allocator<T>().allocate(count); }
  void deallocate(T* block, std::size_t count) noexcept {
    sodium_memzero(block, count * sizeof(T));
    std::allocator<T>().deallocate(block, count);
  }

  template <class U>
  friend bool operator==(const ZeroingAllocator&, const ZeroingAllocator<U>&) noexcept {
    return true;
  }
};

// The bytes of a secret (a credential blob, its UTF-16 form).
using SecretBytes = std::vector<std::uint8_t, ZeroingAllocator<std::uint8_t>>;

// Text of a secret. A short string lives inside the object itself (no heap block), so the
// allocator alone would miss it: the destructor clears the whole buffer too.
class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string text) : text_(std::move(text)) {}
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { other.clear(); }
  SecretText& operator=(SecretText&& other) noexcept {
    if (this != &other) {
      clear();
      text_ = std::move(other.text_);
      other.clear();
    }
    return *this;
  }
  ~SecretText() { clear(); }

  const std::string& str() const noexcept { return text_; }

 private:
  void clear() noexcept {
    // Over the whole capacity: the bytes past size() may still hold an earlier, longer text.
    text_.resize(text_.capacity());
    sodium_memzero(text_.data(), text_.size());
    text_.clear();
  }

  std::string text_;
};

}  // namespace kelo
