// Reading printed documents back: the text lines of a job's dot rows, read
// with the raster tests' glyph reader (12-row cells every 14 rows, 9 dots a
// character), compared in the glyphs' canonical form.
#pragma once

#include <string>
#include <vector>

#include "layout_fixture.h"
#include "prn_test_util.h"

namespace layouttest {

// The canonical text of a CP866 line without its trailing blanks.
inline std::string Trimmed(const std::string& cp866) {
  std::string t = prntest::CanonicalText(cp866);
  const char blank = (char)prntest::Canonical(' ');
  while (!t.empty() && (t.back() == blank || t.back() == ' ')) t.pop_back();
  return t;
}

// Every normal-width text line of the rows, trimmed.
inline std::vector<std::string> ReadLines(const prntest::Rows& rows) {
  std::vector<std::string> out;
  for (int y = 0; y + 12 <= (int)rows.size(); y += 14) out.push_back(Trimmed(prntest::ReadText(rows, y, 42)));
  return out;
}

// The expected lines (UTF-8) in the same form.
inline std::vector<std::string> Want(const std::vector<std::string>& utf8) {
  std::vector<std::string> out;
  for (const auto& l : utf8) out.push_back(Trimmed(Cp866(l)));
  return out;
}

// Rows of every job with rows, oldest first.
inline std::vector<kkt::test::PrintJob> JobsWithRows(const kkt::test::DeviceRoot& root) {
  std::vector<kkt::test::PrintJob> out;
  for (auto& j : kkt::test::printer_jobs(root))
    if (!j.rows.empty()) out.push_back(std::move(j));
  return out;
}

inline prntest::Rows RowsOf(const kkt::test::PrintJob& j) { return prntest::Rows(j.rows.begin(), j.rows.end()); }

}  // namespace layouttest
