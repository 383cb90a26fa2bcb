// How far the engine has drawn into its raster buffer, for the benchmarks
// that count paper rows without reaching into the engine's own state.
#pragma once

namespace prntest {

// Rows of the text lines ended so far (the top row of the current line).
unsigned RowsOfEndedLines();

// Rows drawn so far: the ended lines and the current one when it holds text.
unsigned RowsDrawn();

}  // namespace prntest
