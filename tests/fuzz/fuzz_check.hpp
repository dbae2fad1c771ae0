#pragma once
// What a fuzz target does when a property fails: print what and stop, so
// libFuzzer (or the replay driver) keeps the input as a crash.
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (0)

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

// Structured values taken from the front of a fuzz input; once it runs out
// every value is the lowest allowed, so any input is a valid one.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // A whole number in [low, high].
  std::int64_t number(std::int64_t low, std::int64_t high) {
    const std::uint64_t span = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
    std::uint64_t raw = 0;
    // only as many bytes as the range needs
    for (std::uint64_t left = span; left > 0 && size_ > 0; left >>= 8, ++data_, --size_) {
      raw = (raw << 8) | *data_;
    }
    if (span == UINT64_MAX) return static_cast<std::int64_t>(raw);
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(low) + raw % (span + 1));
  }

  bool flag() { return number(0, 1) == 1; }

  // Bytes up to the next `end` byte (or the end), at most max_length of them.
  std::string text(std::size_t max_length, char end = '\n') {
    std::size_t length = 0;
    while (length < size_ && length < max_length && data_[length] != static_cast<std::uint8_t>(end)) ++length;
    std::string out(reinterpret_cast<const char*>(data_), length);
    const std::size_t used = std::min(size_, length + 1);
    data_ += used;
    size_ -= used;
    return out;
  }

  bool empty() const { return size_ == 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};
