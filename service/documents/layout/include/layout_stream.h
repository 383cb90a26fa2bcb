// The print stream layer of the fiscal core: every byte the core prints goes
// through here into the print ring BufferPrinter and from there into the
// core's host output, where the server takes the print data (the bytes
// between two ESC ESC ESC markers) to the raster printer engine.
//
// The layer decides what goes into the stream: print suppression (IsWrite),
// the "~hh" font escape of texts, the printer command strings that are passed
// on, the cut, the cash drawer, extra copies, the fiscal-sign byte, and the
// printer status checks made before printing.  Core thread only.
#pragma once

#include <stdint.h>

// ---- state of the layer ----
// IsWrite (print suppression) is a field of the frame reader (frame_reader.h).
extern uint8_t HBRd;  // font escape: 0 normal, 1 "~" held, 2 "~" and the first digit held
extern uint8_t PBRd;  // the first digit's value while HBRd is 2
extern const uint8_t* msgsymFiscal;  // the fiscal-sign command in use
extern uint8_t Pages;    // copies of the document to print
extern uint8_t CurPage;  // copy being printed (1 = the first)
// FirstCopy (1 while the first copy prints) is the core's (core_state.h).
// The layer's state (above and the blocks' PlusTotal) back to its values at
// the program's start; its fixtures call it.
void LayoutResetState();

// ---- printer command strings: a count byte, then the bytes ----
// Passed into the stream by EmitPrnCmd:
extern const uint8_t cmESCs[];           // 1B 1B 1B: start and end marker of print data
extern const uint8_t cmHiFont[];         // ESC ! 0x20: double width
extern const uint8_t cmLoFont[];         // ESC ! 0
extern const uint8_t cmdSetFont[];       // ESC ! 0
extern const uint8_t cmdSetFont1[];      // ESC ! 0 (SelectNormalFont)
extern const uint8_t cmdCutReceipt[];    // ESC i
extern const uint8_t cmdPrintFeed[];     // ESC J (the caller adds the feed byte)
extern const uint8_t cmdPrintHeader2[];  // FS p 1 0: the graphic header
extern const uint8_t cmdPageMode[];      // ESC L
extern const uint8_t cmdPageModeArea[];  // ESC W 10 0 652 412
extern const uint8_t cmdPageModeVPosition[];  // GS $ 48
extern const uint8_t cmdPageModePrint[];      // FF
// Accepted by EmitPrnCmd, not passed on (the raster engine needs none):
extern const uint8_t cmdRestorePrim[];
extern const uint8_t msgsym_Fiscal[];  // asked for as msgsymFiscal: the byte 0xFF goes out
extern const uint8_t cmdOpenDrawer[];
extern const uint8_t cmdJust[], cmdNoJust[], cmdReversOn[];
extern const uint8_t cmdSetFont20[];
extern const uint8_t cmdHeaderGraf2[];
extern const uint8_t cmdWaitPrintingEnd[];
extern const uint8_t cmdSetRelPrnPos[];
extern const uint8_t cmdRubSpace[];
extern const uint8_t msgCopyR[];
extern const uint8_t cmdGSaOn[];  // GS a 0x2F, written with PrinterPutText by the core thread

// ---- ring writers ----
// len bytes into the ring with the font escape: "~" and two hex digits become
// ESC "!" n.  A "~" with fewer than two characters after it is an ordinary
// byte at the end of the text; PrinterPutTextPart writes a piece of a text
// that goes on in the next write, so an escape cut between the two pieces
// still completes.  Nothing outside print mode.
bool PrinterPutText(const void* bytes, uint16_t len);
bool PrinterPutTextPart(const void* bytes, uint16_t len);
// (Bytes unchanged into the ring: PrinterPutRaw of the core's host line,
// hostline.h, which also has PrinterCoverOpen.)
// Ends a pending font escape as ordinary bytes (the text ended).
bool PrinterEndText();
// Real-time requests are answered by the host line as they arrive; nothing
// waits for this layer.
void AnswerDleWhilePrinting();
// Binds the layout to the core: its seams (start-up slips, the lines of an
// interrupted shift close, cut, drawer, printer mode).
void RegisterLayoutHandlers();

// ---- stream operations (all write nothing while IsWrite is set) ----
bool EmitRaw(const void* data, int len);
bool EmitBytes(const void* data, int len);
bool EmitByte(uint8_t b);
bool EmitSpaces(int n);
// A NUL-ended text; longer than 40 without a '\n': cut every 40 characters
// with CR LF (RealComment loses 40 for each cut).
bool EmitText(const char* text);
// A CP1251 text converted to CP866 (at most 49 characters).
bool EmitTextCp1251(const char* text);
// A command string of the passed-on set, or 0xFF for the fiscal-sign
// command; anything else writes nothing.  Always true unless the ring fails.
bool EmitPrnCmd(const uint8_t* cmd);
bool SelectNormalFont();
bool RestorePrinterMode();
// The cut unless the settings switch it off.
bool CutPaper();
// The drawer request and its two pulse bytes (print mode only).
bool OpenCashDrawer();
// Empties the ring into the host output (up to 10 s, timer 2).
bool FlushPrinter();
// Prints copies 2..Pages of the newest document from the journal.
bool PrintExtraCopies();

// ---- printer status checks ----
bool PrinterNoFault();
bool CheckPrinterFault();   // 23/0 on a fault
bool CheckPrinterReady();   // 23/0 fault, 24/1 paper end, 24/0 cover open

// ---- journal records of a document ----
// Every printed line has its copy in the journal: a line the journal cannot
// keep fails the command, answered as a journal failure (error 0x52, sub-code
// the low byte of the storage fault register) unless the command has an
// error already.  JournalLine is JournalAdd with that answer; JournalRefused
// sets it for a caller that wrote to the journal itself, and returns false.
bool JournalLine(uint8_t kind, uint8_t index, const char* text, int len = -1);
bool JournalRefused();
bool JournalDocStart(uint16_t number);
bool JournalDocEnd();
// One blank into the stream and into the line being journalled.
bool PrintSpace();
