// The FFD tag dictionary: for each tag its value kind, its full name and the
// short label of the 40-column receipt, plus pseudo-tags from 0x4000 whose
// labels name the values of enumerations and bit sets.  Also the text of each
// value kind, the walk over a TLV list with its STLV recursion and its
// per-command filters, and the dates of seconds since 1970.
//
// Labels are kept in CP1251 and handed out in CP866 (the printer's code page).
// Fiscal core thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Hands the dictionary's lookup to the core (its seam).
void RegisterFnTlvHandlers();

// ---- value kinds -----------------------------------------------------------
enum TagKind : uint8_t {
  kKindU8 = 1,       // unsigned 1, 2 or 4 bytes (by the value's length), decimal
  kKindU16 = 2,
  kKindMoney = 3,    // VLN hundredths
  kKindQuantity = 4, // FVLN
  kKindString = 5,
  kKindStlv = 6,     // a TLV list (documents, STLVs)
  kKindUnixTime = 7, // 32-bit seconds since 1970
  kKindSign = 8,     // fiscal sign, 6 bytes: bytes 3..6 (counting from 1) big-endian
  kKindFlag = 9,
  kKindBits8 = 10,   // the labels of the set bits
  kKindBits32 = 11,  // the numbers of the set bits
};

struct TagDictionaryRow {
  uint16_t tag;
  uint16_t type;           // low byte: the value kind
  const char* full_name;   // UTF-8 in the source; handed out in CP866
  const char* short_label; // "-": no label
};
namespace fn {
extern const TagDictionaryRow TLV_Structs11[];
extern const unsigned kTagDictionarySize;
}  // namespace fn
// The row of a tag, or null (no error set).
const TagDictionaryRow* FindTagRow(uint16_t tag);

// The current tag, filled by LookupTag.
struct TegRecord {
  uint16_t tag;
  uint8_t kind;
  char label[101];  // CP866, NUL-ended
};
namespace fn {
extern TegRecord Teg;

// Walk and print state.
extern uint16_t CurTLVId;     // tag of the TLV being handled
extern uint16_t CurSTLVId;    // type of the drive document being handled
extern uint8_t Teg_Format;    // labels are the 4-digit tag numbers
extern uint8_t LineSeparator; // the "<" before an item list was printed
extern int32_t operationType; // operation 0..3 of the counters being printed
extern uint16_t CurOperId;    // settlement sign 1054 of the receipt being printed
extern char OEMBuf[100];      // CP866 text of the last converted label
extern uint8_t parceYear;     // two-digit year of the last UnixTimeToDate

// The tags the core prints itself in a document's head and footer.
extern const uint16_t Double_Tegs[];
extern const unsigned Double_Tegs_Count;
// Payment-sum tags.
extern const uint16_t PAY_TEG[5];
}  // namespace fn

// Fills Teg for the tag: the full name under host command 0x8B (tags below
// 0x5000), else the short label, in CP866, cut at 100 characters; tags below
// 0x4000 get ":" (with Teg_Format the label is the tag's four digits).  A tag
// not in the dictionary: error 0x61/0, the tag in the answer, false.
bool LookupTag(uint16_t tag);
// The label of the last LookupTag.
const char* LookupTagLabel();
// CP1251 to upper-case CP866 into OEMBuf (cut to 99 characters).
const char* Cp1251ToOem(const char* text);

// ---- value texts -----------------------------------------------------------
// The printed text of a TLV value of the given kind (out holds size bytes;
// the text is cut to fit).  Kind 6 gives an empty text.  The text length.
int FormatTagValue(uint16_t tag, uint8_t kind, const uint8_t* value, uint16_t len, char* out, size_t size);
// Trailing blanks removed, one character kept.
int TrimTrailingBlanks(char* text);
// A number of 4, 2 or (any other length) 1 byte, low byte first.
uint32_t TagValueNumber(const uint8_t* value, uint16_t len);
// The fiscal sign of a 6-byte value (1077, 1078): bytes 3..6 big-endian.
uint32_t FiscalSignValue(const uint8_t* value, uint16_t len);

// ---- the walk --------------------------------------------------------------
// One TLV handed to the printer of a walk, after the filters and the lookup.
struct TlvItem {
  uint16_t tag;
  uint16_t len;
  const uint8_t* value;
  uint8_t kind;         // of the dictionary, or kKindString for an unknown tag
  bool known;           // the tag is in the dictionary
  const char* label;    // Teg.label, or the tag's number for an unknown tag
  const char* text;     // the value text (FormatTagValue; hex for an unknown tag)
  int depth;            // 0 top level
};
// Called for every TLV that passes the filters (also for STLVs, before
// their lists); false ends the walk with false.
using TlvPrinter = bool (*)(const TlvItem& item, bool short_flag, void* ctx);
// Called after the list of an STLV has been walked.
using TlvListEnd = bool (*)(const TlvItem& item, bool short_flag, void* ctx);

// True when the current command's filters leave the TLV out.
bool TlvFiltered(uint16_t tag);
// One TLV at p (avail bytes available): the filters, the lookup, the answer
// field ("<tttt>value", answer set) or the printer, then the list of an STLV.
// A TLV whose length passes what is available is refused (error 0x61/0xFF)
// and never read past.  The bytes the TLV took go to *used.
bool WalkTlv(const uint8_t* p, size_t avail, bool answer, bool short_flag, TlvPrinter print, TlvListEnd end,
             void* ctx, size_t* used, int depth = 0);
// Every TLV of a list of n bytes.
bool WalkTlvList(const uint8_t* p, size_t n, bool answer, bool short_flag, TlvPrinter print, TlvListEnd end,
                 void* ctx, int depth = 0);

// ---- dates -----------------------------------------------------------------
// Days (or seconds) since 1 January 1970 of a date, year counted from 2000.
uint32_t DateToUnixTime(unsigned year, unsigned month, unsigned day, bool seconds);
// DDMMYY or DD.MM.YY (each dot optional) into seconds; 0 when not a date.
uint32_t ParseDateToUnix(const char* text);
// Any output may be null.  Text DD.MM.YY HH:MM, or DD.MM.YY alone for 1098
// and for 1178 inside a correction document; date word and minutes of day.
void UnixTimeToDate(uint32_t seconds, char* text, uint16_t* date, uint16_t* minutes);
void FormatUnixTime(uint32_t seconds, char* text);
