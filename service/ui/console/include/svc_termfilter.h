// The terminal console's screen text and its escape filter: what the fiscal
// core's technological monitor prints, as the console shows it.  At most
// 8190 characters are held (the oldest goes first); only the cursor-left
// sequence ESC [ 1 D has an effect (it deletes the last character unless
// that is a line end), every other sequence is dropped after its third
// byte; a backspace deletes the last character.
#pragma once

#include <stddef.h>

class SvcTermFilter {
 public:
  static constexpr size_t kMaxChars = 8190;

  void Feed(const char* data, size_t n);
  void Feed(char c);
  void Clear();
  void ClearEscape() { escLen_ = 0; }
  size_t Size() const { return len_; }
  // The screen text, NUL-terminated (valid until the next change).
  const char* Text();

 private:
  void Append(char c);
  char Last() const { return ring_[(start_ + len_ - 1) % kMaxChars]; }

  char ring_[kMaxChars] = {};
  size_t start_ = 0, len_ = 0;
  unsigned char esc_[8] = {};
  size_t escLen_ = 0;
  char text_[kMaxChars + 2] = {};
};
