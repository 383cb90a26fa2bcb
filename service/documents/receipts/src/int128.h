// 128-bit signed integers for the receipts' arithmetic (products of two
// 64-bit amounts).  64-bit targets have the compiler's own type; the
// terminal's 32-bit ARM has none, and takes Int128: two 64-bit words that add,
// subtract, multiply (wrapping) and divide (truncating toward zero) as the
// built-in type does.
#pragma once

#include <stdint.h>

#include <type_traits>

namespace wide {

class Int128 {
 public:
  constexpr Int128() = default;
  template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
  constexpr Int128(T v) : lo_(static_cast<uint64_t>(v)) {
    if constexpr (std::is_signed_v<T>) {
      if (v < 0) hi_ = ~uint64_t{0};
    }
  }
  // Keeps the low bits, as a conversion of the built-in type does.
  template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
  explicit constexpr operator T() const {
    return static_cast<T>(lo_);
  }
  constexpr uint64_t high() const { return hi_; }
  constexpr uint64_t low() const { return lo_; }

  friend constexpr Int128 operator+(Int128 a, Int128 b) {
    Int128 r;
    r.lo_ = a.lo_ + b.lo_;
    r.hi_ = a.hi_ + b.hi_ + (r.lo_ < a.lo_ ? 1 : 0);
    return r;
  }
  friend constexpr Int128 operator-(Int128 a, Int128 b) {
    Int128 r;
    r.lo_ = a.lo_ - b.lo_;
    r.hi_ = a.hi_ - b.hi_ - (a.lo_ < b.lo_ ? 1 : 0);
    return r;
  }
  friend constexpr Int128 operator-(Int128 a) { return Int128() - a; }
  friend constexpr Int128 operator*(Int128 a, Int128 b) {
    const uint64_t m = 0xFFFFFFFFu;
    uint64_t a0 = a.lo_ & m, a1 = a.lo_ >> 32, b0 = b.lo_ & m, b1 = b.lo_ >> 32;
    uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    uint64_t mid = (p00 >> 32) + (p01 & m) + (p10 & m);
    Int128 r;
    r.lo_ = (p00 & m) | (mid << 32);
    r.hi_ = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32) + a.lo_ * b.hi_ + a.hi_ * b.lo_;
    return r;
  }
  // b must not be 0.
  friend constexpr Int128 operator/(Int128 a, Int128 b) {
    bool negative = a.negative() != b.negative();
    Int128 n = a.negative() ? -a : a;  // magnitudes, read as unsigned
    Int128 d = b.negative() ? -b : b;
    Int128 q, r;
    for (int i = 127; i >= 0; --i) {
      r.hi_ = (r.hi_ << 1) | (r.lo_ >> 63);
      r.lo_ = (r.lo_ << 1) | (n.bit(i) ? 1 : 0);
      if (!below(r, d)) {
        r = r - d;
        if (i >= 64) q.hi_ |= uint64_t{1} << (i - 64);
        else q.lo_ |= uint64_t{1} << i;
      }
    }
    return negative ? -q : q;
  }
  friend constexpr bool operator==(Int128 a, Int128 b) { return a.hi_ == b.hi_ && a.lo_ == b.lo_; }
  friend constexpr bool operator!=(Int128 a, Int128 b) { return !(a == b); }
  friend constexpr bool operator<(Int128 a, Int128 b) {
    if (a.hi_ != b.hi_) return static_cast<int64_t>(a.hi_) < static_cast<int64_t>(b.hi_);
    return a.lo_ < b.lo_;
  }
  friend constexpr bool operator>(Int128 a, Int128 b) { return b < a; }
  friend constexpr bool operator<=(Int128 a, Int128 b) { return !(b < a); }
  friend constexpr bool operator>=(Int128 a, Int128 b) { return !(a < b); }

 private:
  constexpr bool negative() const { return (hi_ >> 63) != 0; }
  constexpr bool bit(int i) const { return ((i >= 64 ? hi_ >> (i - 64) : lo_ >> i) & 1) != 0; }
  // Unsigned comparison of the two words.
  static constexpr bool below(Int128 a, Int128 b) { return a.hi_ != b.hi_ ? a.hi_ < b.hi_ : a.lo_ < b.lo_; }

  uint64_t lo_ = 0;
  uint64_t hi_ = 0;
};

#if defined(__SIZEOF_INT128__)
using i128 = __int128;
#else
using i128 = Int128;
#endif

}  // namespace wide
