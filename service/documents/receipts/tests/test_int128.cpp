// The two-word 128-bit integer of targets without a built-in one (the
// terminal): against the built-in type where there is one, and by identities
// that hold on every target.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "int128.h"

using wide::Int128;

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

std::vector<int64_t> Samples() {
  std::vector<int64_t> v = {0, 1, -1, 2, -2, 5, -5, 10, 9999, 10000, -10000, 100000, 4294967295LL, 4294967296LL,
                            -4294967296LL, 999999999999LL, kMax, kMin, kMax - 1, kMin + 1};
  std::mt19937_64 rng(12345);
  for (int i = 0; i < 200; ++i) {
    int64_t r = static_cast<int64_t>(rng());
    v.push_back(r);
    v.push_back(r >> (rng() % 63));
  }
  return v;
}

TEST(Int128, IdentitiesOfProductsAndQuotients) {
  // A product of two 64-bit values always fits; dividing it again gives the
  // factor back, and the remainder of a rounded division stays below the divisor.
  for (int64_t a : Samples())
    for (int64_t b : {int64_t{1}, int64_t{-1}, int64_t{3}, int64_t{10000}, int64_t{-7}, kMax, kMin, int64_t{4294967296LL}}) {
      Int128 p = Int128(a) * b;
      EXPECT_TRUE(p / b == Int128(a)) << a << " * " << b;
      EXPECT_TRUE((p + 1 - 1) == p);
      EXPECT_EQ(static_cast<int64_t>(Int128(a) + b - b), a);
      EXPECT_EQ(Int128(a) < Int128(b), a < b);
      EXPECT_EQ(Int128(a) >= Int128(b), a >= b);
    }
  // Values past 64 bits: the words themselves.
  Int128 big = Int128(kMax) * kMax;  // 2^126 - 2^64 + 1
  EXPECT_EQ(big.high(), 0x3FFFFFFFFFFFFFFFull);
  EXPECT_EQ(big.low(), 1u);
  Int128 low = Int128(kMin) * kMax;  // -(2^126 - 2^63)
  EXPECT_EQ(low.high(), 0xC000000000000000ull);
  EXPECT_EQ(low.low(), 0x8000000000000000ull);
  EXPECT_TRUE(low < Int128(kMin) && big > Int128(kMax));
  EXPECT_EQ(static_cast<int64_t>(big / kMax), kMax);
  EXPECT_EQ(static_cast<int64_t>(low / kMin), kMax);
  // Truncation toward zero, as for the built-in types.
  EXPECT_EQ(static_cast<int64_t>(Int128(-7) / 2), -3);
  EXPECT_EQ(static_cast<int64_t>(Int128(7) / -2), -3);
  EXPECT_EQ(static_cast<int64_t>(Int128(-7) / -2), 3);
  EXPECT_EQ(static_cast<int64_t>(-Int128(kMin) - 1), kMax);
}

#if defined(__SIZEOF_INT128__)
TEST(Int128, AgreesWithTheBuiltInType) {
  auto same = [](Int128 w, __int128 s) {
    unsigned __int128 b = static_cast<unsigned __int128>(s);
    return w.low() == static_cast<uint64_t>(b) && w.high() == static_cast<uint64_t>(b >> 64);
  };
  // Products that leave 128 bits wrap as the unsigned type does.
  auto wrapped = [](__int128 x, __int128 y) {
    return static_cast<__int128>(static_cast<unsigned __int128>(x) * static_cast<unsigned __int128>(y));
  };
  std::vector<int64_t> s = Samples();
  for (int64_t a : s)
    for (int64_t b : s) {
      __int128 pa = static_cast<__int128>(a) * 3 + 1, pb = b;
      Int128 wa = Int128(a) * 3 + 1, wb = Int128(b);
      ASSERT_TRUE(same(wa * wb, wrapped(pa, pb))) << a << " " << b;
      ASSERT_TRUE(same(Int128(a) * Int128(b), pb * a)) << a << " " << b;
      ASSERT_TRUE(same(wa + wb, pa + pb)) << a << " " << b;
      ASSERT_TRUE(same(wa - wb, pa - pb)) << a << " " << b;
      ASSERT_EQ(wa < wb, pa < pb) << a << " " << b;
      if (b != 0) {
        __int128 big = static_cast<__int128>(a) * (b | 1);
        ASSERT_TRUE(same((Int128(a) * (b | 1)) / wb, big / pb)) << a << " " << b;
        ASSERT_TRUE(same(wa / wb, pa / pb)) << a << " " << b;
      }
    }
}
#endif

}  // namespace
