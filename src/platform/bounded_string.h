// Fixed-capacity byte strings: the program's only string type. Nothing here
// allocates; storing more than the capacity keeps the first characters and
// marks the string as overflowed, so that a cut file name can be refused
// instead of opening some other file.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

template <std::size_t Capacity>
class BoundedString {
 public:
  BoundedString() = default;
  BoundedString(std::string_view text) { Append(text); }  // NOLINT: implicit on purpose
  template <std::size_t Other>
  BoundedString(const BoundedString<Other>& other) {  // NOLINT: implicit on purpose
    Append(other.view());
    overflowed_ = overflowed_ || other.overflowed();
  }

  static constexpr std::size_t capacity() { return Capacity; }
  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  // True when an append had to drop characters.
  bool overflowed() const { return overflowed_; }

  std::string_view view() const { return {bytes_.data(), length_}; }
  // NUL-terminated, for system calls.
  const char* c_str() const { return bytes_.data(); }
  char operator[](std::size_t index) const { return bytes_[index]; }
  char& operator[](std::size_t index) { return bytes_[index]; }
  char back() const { return bytes_[length_ - 1]; }

  void Append(char c) {
    if (length_ == Capacity) {
      overflowed_ = true;
      return;
    }
    bytes_[length_++] = c;
    bytes_[length_] = '\0';
  }
  void Append(std::string_view text) {
    for (char c : text) Append(c);
  }
  // Keeps the first `length` characters.
  void Truncate(std::size_t length) {
    if (length >= length_) return;
    length_ = length;
    bytes_[length_] = '\0';
  }
  // Marks the string as not holding the whole value it was meant to.
  void MarkOverflowed() { overflowed_ = true; }
  void Clear() {
    Truncate(0);
    overflowed_ = false;
  }

  friend bool operator==(const BoundedString& a, std::string_view b) { return a.view() == b; }

 private:
  std::array<char, Capacity + 1> bytes_{};
  std::size_t length_ = 0;
  bool overflowed_ = false;
};

// A line of comment text while it is cut, padded or trimmed: 80 columns of
// at most 320 bytes of text and 80 blanks.
using ShortString = BoundedString<400>;

// The bare name of a directory entry: Linux allows 255 bytes.
using EntryName = BoundedString<255>;

// Full path names. Linux allows 4095 bytes; a longer name is never cut but
// fails when it is opened.
inline constexpr std::size_t kPathCapacity = 4095;
using PathName = BoundedString<kPathCapacity>;
