// The TLV request builder: tagged values of the fiscal data format appended
// to the drive request (the DATA of 0x07 and of a few other commands), the
// VLN and FVLN number forms, and the standard groups of a document (cashier,
// place of settlement, common tags, the item STLV 1059, the correction basis
// STLV 1174).
//
// TLV on the wire: tag (2), length L (2), value (L); numbers little-endian.
// An STLV's value is a list of TLVs; its length is their whole size.
//
// Every appender is all or nothing: a TLV that does not fit the request
// appends nothing and refuses the request (the link's field error), so the
// next send fails instead of carrying half a document.
//
// Fiscal core thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

// ---- sources of the groups (set by the document commands) -----------------
namespace fn {
extern char iCashier[65];  // the cashier text, with its own label when it has one
extern char iINN[13];      // the cashier's taxpayer number, 12 characters or empty
extern char t1009[256];    // settlement address given for the current document
extern char t1187[256];    // settlement place given for the current document
}  // namespace fn

// The current item of a receipt: what the item STLV 1059 is built from.  The
// inline tag items of a receipt item fill its detail fields (ItemDetails).
struct ItemRecord {
  char name[257];          // 1030 ('~' prefix and suffix marks, see TlvPutItem)
  char unit[65];           // 1080 text (empty: not sent)
  int64_t price;           // 1079, hundredths
  int64_t quantity;        // 1023, ten-thousandths
  int64_t cost;            // 1043, hundredths
  int64_t vat;             // VAT amount of the item, hundredths
  uint8_t tax;             // tax index 0..7 into the tax table
  uint8_t method;          // 1214 payment method (0: none)
  uint8_t object;          // 1212 payment object (0: none)
  uint8_t agent;           // 1222 agent sign (0: no agent item)
  char t1075[20];          // transfer operator phone
  char t1044[25];          // payment agent operation
  char t1073[20];          // payment agent phone
  char t1074[20];          // payment acceptance operator phone
  char t1026[65];          // transfer operator name
  char t1005[256];         // transfer operator address
  char t1016[13];          // transfer operator taxpayer number
  char t1171[20];          // supplier phone
  char t1225[256];         // supplier name
  char t1226[13];          // supplier taxpayer number
  char t1191[65];          // additional item requisite
  uint8_t t1162[2 + 32 + 1];  // product code: 16-bit count (low first), bytes, NUL
  char t1229[15];          // excise duty, decimal text
  char t1230[4];           // country of origin code
  char t1231[33];          // customs declaration number
};
namespace fn {
extern ItemRecord BCD_Item;
}  // namespace fn

// Correction fields of the receipt, kept for its close (inline tag items).
namespace fn {
extern char t1173[3];   // correction type
extern char t1178[9];   // date of the corrected operation, DDMMYY or DD.MM.YY
extern char t1179[33];  // number of the order
}  // namespace fn

// CMOS byte that counts the product codes of the current receipt.
constexpr unsigned kCmosMarkCount = 30560;
// Registration record bytes the builder reads.
constexpr unsigned kRegModes = 16, kRegFfd = 21, kRegNumber = 28, kRegInn = 49;
constexpr unsigned kRegPlace = 96, kRegAddress = 353, kRegUser = 610;
constexpr unsigned kRegFieldLen = 257;  // the place, address and user name fields

// ---- number forms ----------------------------------------------------------
// A count byte then up to 9 value bytes.
using VlnBuf = uint8_t[10];
// Signed 64-bit value: low byte first, no leading zero bytes; 0 is one zero
// byte, a negative value is empty.
void EncodeVln(int64_t value, uint8_t* out);
// Places byte then the value as VLN; 0 is two zero bytes whatever the places;
// a negative value is empty.
void EncodeFvln(int64_t value, uint8_t places, uint8_t* out);
// Decoders for printing; a value longer than 8 bytes (9 for FVLN) gives an
// empty text.  The text length.
int VlnMoneyToText(char* out, const uint8_t* bytes, unsigned n);
int FvlnToText(char* out, const uint8_t* bytes, unsigned n);
// VLN bytes (up to 8) as an unsigned number; false when longer.
bool VlnToNumber(const uint8_t* bytes, unsigned n, uint64_t* out);
// n hex characters into a 16-bit count (n / 2, low first), the bytes and a
// NUL; an odd last character is dropped; false on a non-hex character or more
// bytes than max_bytes.
bool HexTextToCounted(const char* hex, unsigned n, uint8_t* out, unsigned max_bytes);
// Upper-case hex of a counted string and a NUL; 2 x count.
int CountedToHexText(const uint8_t* counted, char* out);

// True for the taxpayer-number tags sent blank-padded to 12 characters.
bool TlvPaddedTag(uint16_t tag);

// ---- single TLVs -----------------------------------------------------------
bool TlvPutBytes(uint16_t tag, const void* value, uint16_t n);
// A field up to FS or NUL, only when not empty (true when empty).
bool TlvPutNonEmpty(uint16_t tag, const char* field);
// A NUL-ended text, also when empty; for 1162 the counted bytes.
bool TlvPutText(uint16_t tag, const char* text);
// A field "a|b": a under tag_a (also empty), b under tag_b when not empty; a
// field without '|' under tag_a when not empty.
bool TlvPutSplitText(uint16_t tag_a, uint16_t tag_b, const char* field);
bool TlvPutByte(uint16_t tag, uint8_t b);
bool TlvPutFlag(uint16_t tag, uint32_t x);
bool TlvPutDword(uint16_t tag, uint32_t d);
bool TlvPutVln(uint16_t tag, int64_t value);
bool TlvPutVlnBuf(uint16_t tag, const uint8_t* buffer);
// The payment sum of payment p (0..15): nothing (true) when not programmed.
bool TlvPutPaymentSum(unsigned payment, int64_t value);
// 1207, 1193, 1126, 1221 from bits 0x100, 0x200, 0x400, 0x800.
bool TlvPutRegFlags(uint32_t flags);

// ---- groups ----------------------------------------------------------------
struct StlvMark {
  uint16_t offset;  // data offset of the STLV header
  uint16_t count;   // TLVBufCount when it opened
  bool ok;          // the header fitted
};
StlvMark TlvBeginStlv(uint16_t tag);
// Patches the length of the STLV opened at mark; false when it did not open
// or its contents did not fit.
bool TlvEndStlv(const StlvMark& mark);

bool TlvPutCashier();
bool TlvPutPlace();
bool TlvPutDocCommon(bool no_versions);
// STLV 1084 from "name|value"; without '|' error 0x65/2 and nothing appended.
bool TlvPutUserAttr(const char* field);
bool TlvPutAgentData();
bool TlvPutSupplierData();
bool TlvPutCorrectionBasis();
// STLV 1059 of BCD_Item; an excise text that is not a number: error
// 0x61/0xEE and nothing of the item stays in the request.
bool TlvPutItem();

// Registered FFD version code (1 = 1.0, 2 = 1.05, 3 = 1.1).
uint8_t RegFfdVersion();
// Registration text field at off (NUL-ended within len bytes) into out.
const char* RegText(unsigned off, unsigned len);
