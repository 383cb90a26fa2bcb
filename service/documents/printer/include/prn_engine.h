// Raster printer engine: turns the print stream (CP866 text with ESC, GS and FS
// codes, <QR> and <2D> tags, page mode), monochrome BMP images, linear barcodes
// and text files into dot rows of 48 bytes for the 384-dot thermal printer
// "/dev/printer0" (libpos).
//
// One engine per process, used by one thread (the server's queue thread).
// Every operation returns the engine's result code (PRN_*; also kept for
// PrnGetLastError / PrnGetLastDetail) unless its comment says otherwise.
//
// Paths given to PrnBitmapFile and PrnTextFile are used as they are: callers
// put fixed places through kkt::path() first.  Only regular files are read.  The graphic header is always
// "/tmp/fiscal_header" under the device root.
#pragma once

#include <stdint.h>

// ---- geometry -------------------------------------------------------------
#define PRN_DOTS 384                 // dots in a row
#define PRN_ROW_BYTES 48             // bytes in a dot row, MSB leftmost, 1 black
#define PRN_MAX_ROWS 5000            // rows of the raster buffer (one page)
#define PRN_BUF_SIZE (2 + PRN_MAX_ROWS * PRN_ROW_BYTES)  // density, 0, the rows
#define PRN_MAX_IMAGE_ROWS (PRN_MAX_ROWS - 1)  // tallest BMP image drawn (one page); taller: PRN_ERR_DATA
#define PRN_WRITE_PIECE (120 * PRN_ROW_BYTES)            // bytes per printer_write
#define PRN_FONT_WIDTH 8
#define PRN_FONT_HEIGHT 12
#define PRN_FONT_SIZE (4 + 256 * PRN_FONT_HEIGHT)
#define PRN_CHAR_ADVANCE 9           // glyph width and one blank dot
#define PRN_FEED_ROWS 100            // blank rows after a document that asked for a cut

// Longest data the engine encodes; longer data is refused with PRN_ERR_DATA.
#define PRN_MAX_BARCODE_DATA 255     // linear barcode text
#define PRN_MAX_2D_DATA 3000         // <QR> and <2D> content

// ---- results (PrnGetLastError) ------------------------------------------
#define PRN_OK 0
#define PRN_ERR_CLOSED (-1)     // printer not open and cannot be opened
#define PRN_ERR_NOMEM (-2)      // a buffer cannot be allocated (also: no data)
#define PRN_ERR_NOFILE (-3)     // no path, no file, empty file
#define PRN_ERR_READ (-4)       // file or image cannot be read; printer fault or stuck
#define PRN_ERR_NOT_READY (-6)  // printer not ready in time; detail: the printer state
#define PRN_ERR_WIDE (-10)      // barcode wider than the paper; detail: its width in dots
#define PRN_ERR_DATA (-11)      // bad image, code that cannot be encoded, short tag;
                                // detail: the encoder's error number, 0, or -1

// ---- printer states (PrnGetStatus) ---------------------------------------
#define PRN_STATE_READY 0
#define PRN_STATE_BUSY 1
#define PRN_STATE_PAPER_OUT 2
#define PRN_STATE_NOT_READY 3
#define PRN_STATE_CLOSED (-1)
#define PRN_STATE_FAULT (-4)

// Time-outs (milliseconds of kkt_now_ms).
#define PRN_READY_WAIT_MS 1000  // printer busy or not ready before a print
#define PRN_READY_POLL_MS 200
#define PRN_STALL_MS 2000       // a printer that takes nothing for this long is stuck
#define PRN_STALL_POLL_MS 20

// The built-in font: a head (width 8, height 12, 0, 255) and 256 glyphs of 12
// bytes at offset 4 + 12 * code, one byte a row, MSB leftmost, CP866 order;
// glyph 0 is the fiscal sign, 0x20 and 0xFF are blank.
extern const unsigned char Font[PRN_FONT_SIZE];

// ---- life cycle -----------------------------------------------------------
int PrnInit();     // once at start: state, raster buffer, opens the printer
int PrnReset();    // before and after each job: clears state and buffer, opens when closed
int PrnReopen();   // closes the printer and opens it again
void PrnShutdown();  // closes the printer and frees the buffer (at exit)

// ---- status and parameters -----------------------------------------------
int PrnGetStatus();  // a PRN_STATE_* value
int PrnGetLastError();
int PrnGetLastDetail();
int PrnSetDirectPrint(int flag);   // 1 while a client's print request runs
int PrnSetCopyMark();              // the document being printed is a repeat copy
int PrnSetFeedAfter(int flag);     // feed PRN_FEED_ROWS after a document that asked for a cut
int PrnSetDensity(int value);      // 0 is taken as 1
// Default rows after a text line, from the next reset or ESC '2' on.  (A
// client's print parameter byte n means n - 1 rows, 0 means 2: the caller
// converts.)
int PrnSetLineSpacing(int dots);
int PrnSetQrModule(int dots);      // module size of <QR> codes, 0 automatic
int PrnIgnoreParam(int value);     // accepted, does nothing

// ---- drawing and printing --------------------------------------------------
int PrnFlush();        // prints the complete rows of the buffer (does not clear it)
int PrnNextLine();     // ends the current text line
int PrnReserveLines(unsigned short n);  // room for an item n rows high in the current line
int PrnEndDocument();  // prints what is buffered, feeds when asked, ends the printer job

int PrnText(const char* data, unsigned len);    // text and control codes
int PrnMarkup(const char* data, unsigned len);  // a print stream with tags and page mode
int PrnTextFile(const char* path);              // a whole file through PrnMarkup
// The same for a file of at most max_bytes (0: any size); a larger one is
// refused with PRN_ERR_DATA before anything is printed.
int PrnTextFileBounded(const char* path, unsigned long max_bytes);
int PrnString(const char* text);                // PrnMarkup of a NUL-ended text; 0 for NULL
// A monochrome BMP at dot column x.  mode: bit 0 bottom row first, bit 1 top row
// first (neither: the height's sign decides); bit 4 inverted, bit 5 normal
// colours (neither: palette entry 0 decides).
int PrnBitmapFile(const char* path, unsigned short x, unsigned char mode);
int PrnGraphicHeader();  // "/tmp/fiscal_header" centred; never fails a document
// A linear barcode, centred.  symbology: the GS 'k' number (0..6, 65..73);
// module: dots a module; height: rows.
int PrnCode(int symbology, const char* data, int len, unsigned char module, unsigned char height);

// ---- stream helpers -------------------------------------------------------
// Length of the control sequence at data[pos] (ESC, FS or GS), 0 for another
// byte.  *lineEnd is set for sequences that end a measured line, *incomplete
// (result 0) when the data end inside the sequence.  Either pointer may be NULL.
unsigned PrnControlLength(const char* data, unsigned pos, unsigned len, char* lineEnd,
                          char* incomplete);
// Width in dots of the text up to the next CR or LF (9 dots a character,
// control sequences skipped), always below 384.
unsigned PrnLineWidth(const char* data, unsigned len);
