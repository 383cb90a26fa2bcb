// State of the raster printer engine, shared by its source files (and read by
// its tests).  Not for other callers: they use prn_engine.h.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "prn_engine.h"

namespace prn {

extern unsigned char* RasterBuf;   // PRN_BUF_SIZE bytes: density, 0, then the rows
extern uint16_t RasterLine;        // top row of the current text line
extern uint16_t RasterColumn;      // dot column of the next glyph; 0: line empty
extern uint16_t LineHeight;        // rows of the current text line
extern uint8_t LineSpacing;        // rows added after each text line
extern uint8_t DefaultLineSpacing;
extern uint8_t Density;
extern uint8_t QrModule;
extern int PrinterFd;
extern int32_t PrnLastError;
extern int32_t PrnLastDetail;
extern uint8_t DirectPrint;
extern uint8_t CopyMark;
extern uint8_t CutRequested;
extern uint8_t FeedAfter;
extern long JobBytes;
extern unsigned long PageCount;    // pages started in the raster buffer (for page mode)              // bytes written to the printer since it was opened

// Row y of the raster (0..PRN_MAX_ROWS-1).
inline unsigned char* Row(unsigned y) { return RasterBuf + 2 + static_cast<size_t>(y) * PRN_ROW_BYTES; }

// Sets the result of the operation and returns it.
int Fail(int error, int detail = 0);

// ORs the top `bits` bits of `pattern` (bit 31 first) into row y from dot x on,
// clipped at the right edge.
void OrBits(unsigned y, unsigned x, uint32_t pattern, unsigned bits);

// Draws a module matrix (dark(row, col)) of rows x width modules at column x,
// each module w dots wide and h rows high, as a block of its own (ends the text
// line before and after).  Returns the engine's result.
struct Matrix {
  int rows;
  int width;
  bool (*dark)(const void* ctx, int row, int col);
  const void* ctx;
};
int DrawMatrix(const Matrix& m, unsigned x, unsigned w, unsigned h);

}  // namespace prn
