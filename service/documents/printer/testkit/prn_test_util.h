// Helpers of the printer engine's tests: a device root with an initialised
// engine, the printed jobs, and text read back from the dot rows by matching
// the cells against the built-in font.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "kkt_test.h"
#include "prn_engine.h"

namespace prntest {

// A string of every byte of a literal, NULs included.
template <size_t N>
std::string S(const char (&s)[N]) {
  return std::string(s, N - 1);
}

using Rows = std::vector<std::array<uint8_t, 48>>;

inline bool Dot(const Rows& rows, int x, int y) {
  if (y < 0 || y >= static_cast<int>(rows.size()) || x < 0 || x >= 384) return false;
  return (rows[y][x / 8] >> (7 - x % 8)) & 1;
}

inline int CountDots(const Rows& rows, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += Dot(rows, x, y);
  return n;
}

// The lowest code whose glyph looks like code's (Latin A and Cyrillic А are one glyph).
inline unsigned char Canonical(unsigned char code) {
  const unsigned char* g = Font + 4 + 12 * code;
  for (unsigned c = 0; c < code; ++c)
    if (memcmp(Font + 4 + 12 * c, g, 12) == 0) return static_cast<unsigned char>(c);
  return code;
}

inline std::string CanonicalText(const std::string& s) {
  std::string out;
  for (unsigned char c : s) out += static_cast<char>(Canonical(c));
  return out;
}

// The character whose 8 x 12 glyph sits at (x, y), '?' when none matches.
inline char CellAt(const Rows& rows, int x, int y) {
  unsigned char cell[12];
  for (int r = 0; r < 12; ++r) {
    unsigned v = 0;
    for (int c = 0; c < 8; ++c) v = v << 1 | (Dot(rows, x + c, y + r) ? 1u : 0u);
    cell[r] = static_cast<unsigned char>(v);
  }
  for (unsigned code = 0; code < 256; ++code)
    if (memcmp(Font + 4 + 12 * code, cell, 12) == 0) return static_cast<char>(code);
  return '?';
}

// n characters of a text line whose top is row y, from dot column x on.
inline std::string ReadText(const Rows& rows, int y, int n, int x = 0) {
  std::string out;
  for (int i = 0; i < n; ++i) out += CellAt(rows, x + 9 * i, y);
  return out;
}

// Rows that hold any black dot, as [first, last] ranges of rows.
inline std::vector<std::pair<int, int>> InkBands(const Rows& rows) {
  std::vector<std::pair<int, int>> bands;
  bool in = false;
  for (int y = 0; y < static_cast<int>(rows.size()); ++y) {
    bool ink = false;
    for (uint8_t b : rows[y]) ink |= b != 0;
    if (ink && !in) bands.push_back({y, y});
    if (ink) bands.back().second = y;
    in = ink;
  }
  return bands;
}

// A device root with the engine started on it.
class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PrnInit(), PRN_OK);
    ASSERT_EQ(PrnReset(), PRN_OK);
  }
  void TearDown() override { PrnShutdown(); }

  // Printed jobs that hold rows.
  std::vector<kkt::test::PrintJob> Jobs() {
    std::vector<kkt::test::PrintJob> out;
    // PrnEndDocument ends each job: the one still open holds no rows.
    for (auto& j : kkt::test::printer_jobs(root_))
      if (!j.rows.empty()) out.push_back(std::move(j));
    return out;
  }
  // All printed rows of all jobs, in order.
  Rows Printed() {
    Rows all;
    for (auto& j : Jobs()) all.insert(all.end(), j.rows.begin(), j.rows.end());
    return all;
  }
  // Draws a print stream, ends the document and resets the engine; the rows
  // of the document.
  Rows Print(const std::string& stream, int* result = nullptr) {
    size_t before = Jobs().size();
    int r = PrnMarkup(stream.data(), static_cast<unsigned>(stream.size()));
    if (r == PRN_OK) r = PrnEndDocument();
    if (result != nullptr) *result = r;
    PrnReset();  // as the server does after every job
    return PrintedSince(before);
  }
  // The rows of the jobs after the first `first` ones.
  Rows PrintedSince(size_t first) {
    Rows all;
    auto jobs = Jobs();
    for (size_t i = first; i < jobs.size(); ++i) all.insert(all.end(), jobs[i].rows.begin(), jobs[i].rows.end());
    return all;
  }
  template <size_t N>
  Rows Print(const char (&stream)[N], int* result = nullptr) {
    return Print(S(stream), result);
  }
  void Control(const std::string& text) { root_.write_file("/dev/printer0.ctl", text); }

  kkt::test::DeviceRoot root_;
};

}  // namespace prntest
