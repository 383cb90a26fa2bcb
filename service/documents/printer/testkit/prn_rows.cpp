/*
 * Derives paper row counts from the engine's raster position, changing nothing.
 */
#include "prn_rows.h"

#include "prn_internal.h"

namespace prntest {

unsigned RowsOfEndedLines() { return prn::RasterLine; }

unsigned RowsDrawn() { return prn::RasterLine + (prn::RasterColumn != 0 ? prn::LineHeight : 0u); }

}  // namespace prntest
