// The console's screen filter (svc_termfilter.h).
#include "svc_termfilter.h"

#include <string.h>

// Keeps the newest kMaxChars characters in a ring addressed by start_ and len_, and lays them out
// in text_ only when Text() is called. The block Feed copies plain runs directly and hands
// backspaces, ESC and the bytes of an open sequence to the single-byte Feed. escLen_ persists
// between calls, so a sequence may be split across blocks.
void SvcTermFilter::Clear() {
  start_ = len_ = 0;
  escLen_ = 0;
}

void SvcTermFilter::Append(char c) {
  if (len_ == kMaxChars) {
    start_ = (start_ + 1) % kMaxChars;  // the oldest character goes
    --len_;
  }
  ring_[(start_ + len_) % kMaxChars] = c;
  ++len_;
}

void SvcTermFilter::Feed(char c) {
  const unsigned char b = static_cast<unsigned char>(c);
  if (escLen_ > 0) {
    esc_[escLen_++] = b;
    // Two bytes decide nothing. The third either drops the sequence or, for ESC [ 1, leaves it
    // open for a fourth, so ESC [ 2 J ends at the 2 and the J is shown.
    if (escLen_ >= 3) {
      if (esc_[1] != '[' || esc_[2] != '1') {
        escLen_ = 0;  // any other sequence: dropped
      } else if (escLen_ == 4) {
        if (esc_[3] == 'D' && len_ > 0 && Last() != '\r' && Last() != '\n') --len_;
        escLen_ = 0;
      }
    }
    return;
  }
  if (b == 0x08) {
    if (len_ > 0) --len_;
    return;
  }
  if (b == 0x1B) {
    esc_[0] = b;
    escLen_ = 1;
    return;
  }
  Append(c);
}

void SvcTermFilter::Feed(const char* data, size_t n) {
  if (data == nullptr) return;
  // a run of plain bytes goes in at once; the rest byte by byte
  size_t i = 0;
  while (i < n) {
    if (escLen_ == 0) {
      size_t j = i;
      while (j < n && data[j] != 0x08 && data[j] != 0x1B) ++j;
      size_t run = j - i;
      if (run > 0) {
        const char* p = data + i;
        if (run >= kMaxChars) {  // only the last characters stay
          p += run - kMaxChars;
          run = kMaxChars;
          start_ = len_ = 0;
        }
        size_t room = kMaxChars - len_;
        if (run > room) {  // drop the oldest to make room
          start_ = (start_ + (run - room)) % kMaxChars;
          len_ -= run - room;
        }
        size_t at = (start_ + len_) % kMaxChars;
        // The copy splits at the ring's end: with at = 8188 and run = 5, two bytes go there and
        // three to index 0.
        size_t first = run < kMaxChars - at ? run : kMaxChars - at;
        memcpy(ring_ + at, p, first);
        memcpy(ring_, p + first, run - first);
        len_ += run;
        i = j;
        continue;
      }
    }
    Feed(data[i++]);
  }
}

const char* SvcTermFilter::Text() {
  size_t first = len_ < kMaxChars - start_ ? len_ : kMaxChars - start_;
  memcpy(text_, ring_ + start_, first);
  memcpy(text_ + first, ring_, len_ - first);
  text_[len_] = 0;
  return text_;
}
