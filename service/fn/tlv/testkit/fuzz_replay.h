// A bounded, deterministic run of a fuzz entry point inside the unit tests:
// seeds and their mutations (flipped, cut, repeated and inserted bytes,
// lengths set to edge values).  The libFuzzer targets run the same entry
// points open-ended; this keeps every test run covering the edges.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace fuzzreplay {

using Bytes = std::vector<uint8_t>;
using Entry = int (*)(const uint8_t*, size_t);

inline uint64_t Next(uint64_t& s) {
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  return s;
}

inline void Mutate(Bytes& b, uint64_t& s) {
  unsigned steps = 1 + Next(s) % 4;
  for (unsigned k = 0; k < steps; ++k) {
    size_t n = b.size();
    switch (Next(s) % 7) {
      case 0:
        if (n) b[Next(s) % n] ^= (uint8_t)(1u << (Next(s) % 8));
        break;
      case 1:
        if (n) b.resize(Next(s) % n);
        break;
      case 2:
        b.insert(b.begin() + (long)(n ? Next(s) % n : 0), (uint8_t)Next(s));
        break;
      case 3: {  // an edge value at a random place
        static const uint8_t edges[] = {0x00, 0xFF, 0x7F, 0x80, 0x04, 0x1C, '<', '>', '|', '~'};
        if (n) b[Next(s) % n] = edges[Next(s) % sizeof edges];
        break;
      }
      case 4:
        if (n > 4) {
          size_t at = Next(s) % (n - 1);
          b[at] = 0xFF;
          b[at + 1] = (uint8_t)(Next(s) % 3 == 0 ? 0xFF : 0x00);
        }
        break;
      case 5:
        if (n && n < 4096) {
          size_t at = Next(s) % n, len = 1 + Next(s) % (n - at);
          b.insert(b.end(), b.begin() + (long)at, b.begin() + (long)(at + len));
        }
        break;
      default:
        if (n) b[Next(s) % n] = (uint8_t)Next(s);
        break;
    }
  }
}

// Runs the entry point over the seeds and `rounds` mutations of them.
inline void Run(Entry entry, const std::vector<Bytes>& seeds, unsigned rounds, uint64_t seed = 0x9E3779B97F4A7C15ull) {
  for (auto& b : seeds) entry(b.data(), b.size());
  uint64_t s = seed;
  for (unsigned i = 0; i < rounds; ++i) {
    Bytes b = seeds[Next(s) % seeds.size()];
    Mutate(b, s);
    entry(b.data(), b.size());
  }
}

}  // namespace fuzzreplay
