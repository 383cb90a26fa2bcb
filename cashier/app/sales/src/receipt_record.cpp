// The record, its file layout and the totals.
#include "receipt_record.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "atomic_file.h"
#include "discount.h"
#include "kkt/devroot.h"
#include "money.h"

// Holds the current receipt, stores it as a file image of fixed size and computes its totals.
// WalkHeader and WalkPosition state the offset of each field once, and a Walker writes or reads
// along them, so both directions follow the same layout. Seller_NewReceipt wipes and refills the
// one shared record that Seller_Record hands out, so earlier pointers to it then see the new
// receipt. Seller_CalcTotal works on decimal texts and passes each position's sum through
// Seller_ApplyPositionDiscount.
static_assert(RECEIPT_HEADER_SIZE + RECEIPT_MAX_POSITIONS * RECEIPT_POSITION_SIZE == RECEIPT_FILE_SIZE,
              "tmp.cheque is 202748 bytes");

namespace {

ReceiptRecord g_record;

// One walk over the layout serves both directions: each field at its offset
// and size; texts keep a NUL inside their field.
struct Walker {
  // A non-null buf selects writing; with a null one the walk reads from in.
  uint8_t* buf;       // serialise: the target
  const uint8_t* in;  // parse: the source
  size_t len;         // parse: bytes available
  size_t base;

  // The whole field must lie within the bytes read. One cut by the end of a short file is skipped
  // and keeps the zeros set before parsing.
  bool have(size_t off, size_t n) const { return base + off + n <= len; }
  void u8(size_t off, uint8_t& v) {
    if (buf) buf[base + off] = v;
    else if (have(off, 1)) v = in[base + off];
  }
  // Low byte first whatever the processor's order: 0x1234 is stored as 34 12.
  void u16(size_t off, uint16_t& v) {
    if (buf) {
      buf[base + off] = (uint8_t)v;
      buf[base + off + 1] = (uint8_t)(v >> 8);
    } else if (have(off, 2)) {
      v = (uint16_t)(in[base + off] | (in[base + off + 1] << 8));
    }
  }
  void u32(size_t off, uint32_t& v) {
    if (buf) {
      for (int i = 0; i < 4; ++i) buf[base + off + i] = (uint8_t)(v >> (8 * i));
    } else if (have(off, 4)) {
      v = 0;
      for (int i = 3; i >= 0; --i) v = (v << 8) | in[base + off + i];
    }
  }
  void i32(size_t off, int32_t& v) {
    uint32_t u = (uint32_t)v;
    u32(off, u);
    v = (int32_t)u;
  }
  // Writing copies only the characters before the NUL, at most N - 1, and relies on the buffer
  // being zeroed beforehand. Reading forces the last byte to NUL, so a full field from a file
  // still ends.
  template <size_t N>
  void text(size_t off, char (&t)[N]) {
    if (buf) {
      size_t n = strnlen(t, N - 1);
      memcpy(buf + base + off, t, n);
    } else if (have(off, N)) {
      memcpy(t, in + base + off, N);
      t[N - 1] = 0;
    }
  }
};

// Offsets count from w.base, which the caller moves to each position in turn. Bytes between
// fields, such as 1 to 3, are not walked and stay zero in the file.
void WalkPosition(Walker& w, ReceiptPosition& p) {
  w.u8(0, p.deleted);
  w.text(4, p.depName);
  w.u8(25, p.depNumber);
  w.text(28, p.name);
  w.text(157, p.code);
  w.text(178, p.price);
  w.text(191, p.quantity);
  w.text(199, p.unit);
  w.text(203, p.sum);
  w.text(221, p.taxAmount);
  w.text(239, p.comment);
  w.text(285, p.addText);
  w.text(331, p.barcode);
  w.text(377, p.printBarcode);
  w.u8(423, p.barcodeType);
  w.u8(424, p.barcodeParam);
  w.u8(425, p.taxNumber);
  w.u8(426, p.taxGiven);
  w.u8(427, p.goodsType);
  w.text(428, p.extraText);
  w.u8(468, p.calcMethod);
  w.u8(469, p.calcObject);
  w.text(470, p.tagText);
  w.i32(728, p.agent);
  w.u8(732, p.noDiscount);
  w.u8(733, p.marked);
  w.text(734, p.mark);
  w.u8(3069, p.fixedPrice);
  w.u8(3070, p.markConfirmed);
  w.u8(3072, p.discountKind);
  w.text(3073, p.discountPercent);
  w.text(3079, p.discountPerUnit);
  w.text(3092, p.discountAmount);
  w.text(3109, p.discountName);
}
// The field tables end where the next field starts.
static_assert(3109 + sizeof(ReceiptPosition::discountName) == RECEIPT_POSITION_SIZE, "position size");
// The array size is part of the file format: mark runs from 734 up to fixedPrice at 3069, and a
// longer array would write over that field.
static_assert(734 + sizeof(ReceiptPosition::mark) == 3069, "marking code field");
static_assert(470 + sizeof(ReceiptPosition::tagText) == 727, "tag text field");

void WalkHeader(Walker& w, ReceiptRecord& r) {
  w.u16(0, r.count);
  w.u16(2, r.receiptNumber);
  w.u16(4, r.docNumber);
  w.u16(6, r.shiftNumber);
  w.u8(8, r.taxSystem);
  w.text(9, r.serial);
  w.text(25, r.fnNumber);
  w.text(45, r.comment);
  // Eleven 32-bit words fill 304 to 347, just before kind at 348.
  for (unsigned i = 0; i < 11; ++i) w.i32(304 + 4 * i, r.tm[i]);
  w.u8(348, r.kind);
  w.text(349, r.cashier);
  w.text(406, r.cashierInn);
  w.text(419, r.table);
  w.text(435, r.place);
  w.text(451, r.account);
  w.u8(482, r.copies);
  w.text(484, r.phone);
  w.text(501, r.email);
  w.text(534, r.buyer);
  w.text(791, r.buyerInn);
  w.u8(804, r.payKind);
  w.u8(805, r.payIndex);
  w.text(806, r.total);
  w.text(824, r.tendered);
  w.text(842, r.change);
  w.text(860, r.tenderText);
  w.text(892, r.cardRef);
  w.text(908, r.cardAuth);
  w.text(924, r.cardData);
  w.u32(996, r.fnDoc);
  w.u32(1000, r.fiscalSign);
  w.text(1004, r.docTime);
}
static_assert(45 + sizeof(ReceiptRecord::comment) == 304, "comment field");
static_assert(534 + sizeof(ReceiptRecord::buyer) == 791, "buyer field");
static_assert(924 + sizeof(ReceiptRecord::cardData) == 996, "card data field");
static_assert(1004 + sizeof(ReceiptRecord::docTime) == 1017, "date-time text field");

}  // namespace

ReceiptRecord* Seller_Record() { return &g_record; }

void Receipt_Serialise(const ReceiptRecord& r, uint8_t* out) {
  // Needed because the walk writes neither the gaps nor the tails of texts.
  memset(out, 0, RECEIPT_FILE_SIZE);
  ReceiptRecord& rr = const_cast<ReceiptRecord&>(r);  // the walk only reads it here
  Walker w{out, nullptr, 0, 0};
  WalkHeader(w, rr);
  // Every slot is written, also those past count, so the file size does not depend on the number
  // of positions.
  for (unsigned i = 0; i < RECEIPT_MAX_POSITIONS; ++i) {
    w.base = RECEIPT_HEADER_SIZE + i * RECEIPT_POSITION_SIZE;
    WalkPosition(w, rr.pos[i]);
  }
}

void Receipt_Parse(ReceiptRecord& r, const uint8_t* in, size_t len) {
  memset(&r, 0, sizeof r);
  Walker w{nullptr, in, len, 0};
  WalkHeader(w, r);
  for (unsigned i = 0; i < RECEIPT_MAX_POSITIONS; ++i) {
    w.base = RECEIPT_HEADER_SIZE + i * RECEIPT_POSITION_SIZE;
    WalkPosition(w, r.pos[i]);
  }
  // The count comes from the file and bounds later loops over pos, so it must not exceed the
  // array.
  if (r.count > RECEIPT_MAX_POSITIONS) r.count = RECEIPT_MAX_POSITIONS;
}

// Copies at most size - 1 bytes and always ends the field with a NUL; null text counts as empty.
// memmove lets text overlap the field.
void Receipt_SetText(char* field, size_t size, const char* text) {
  if (size == 0) return;
  if (!text) text = "";
  size_t n = strnlen(text, size - 1);
  memmove(field, text, n);
  field[n] = 0;
}

ReceiptRecord* Seller_NewReceipt(const char* serial, const char* fnNumber, unsigned shiftCounter,
                                 const char* cashier, const char* cashierInn) {
  ReceiptRecord& r = g_record;
  memset(&r, 0, sizeof r);
  RECEIPT_SET(r.serial, serial);
  RECEIPT_SET(r.fnNumber, fnNumber);
  // The receipt gets the number after the given counter: 41 becomes shift 42.
  r.shiftNumber = (uint16_t)(shiftCounter + 1);
  r.copies = 1;
  RECEIPT_SET(r.cashier, cashier);
  RECEIPT_SET(r.cashierInn, cashierInn);
  return &r;
}

std::string Seller_ReceiptFilePath() { return kkt::path(RECEIPT_FILE); }

int Seller_SaveReceiptFile(const ReceiptRecord& r, const char* path) {
  std::string dir = path;
  size_t slash = dir.rfind('/');
  // A bare file name or a path directly under the root has no directory to create.
  if (slash != std::string::npos && slash > 0) Dir_MakePath(dir.substr(0, slash).c_str(), 0700);
  std::string bytes(RECEIPT_FILE_SIZE, '\0');
  Receipt_Serialise(r, reinterpret_cast<uint8_t*>(&bytes[0]));
  return File_WriteAtomic(path, bytes.data(), bytes.size(), 0600);
}

// Returns the number of bytes read, or -errno when the file cannot be opened. The record is
// cleared first, so after a failed open it is empty, and a short file fills only the fields it
// holds in full.
int Seller_LoadReceiptFile(ReceiptRecord& r, const char* path) {
  memset(&r, 0, sizeof r);
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  std::string bytes(RECEIPT_FILE_SIZE, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, &bytes[got], bytes.size() - got);
    // A read interrupted by a signal is repeated, since it does not mean the end of the file.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += (size_t)n;
  }
  ::close(fd);
  Receipt_Parse(r, reinterpret_cast<const uint8_t*>(bytes.data()), got);
  return (int)got;
}

const char* Seller_ReceiptTypeName(unsigned kind) {
  if (kind == RECEIPT_KIND_SALE) return "\xd7\xc5\xca\x20\xcd\xc0\x20\xcf\xd0\xce\xc4\xc0\xc6\xd3";  // ЧЕК НА ПРОДАЖУ
  if (kind == RECEIPT_KIND_RETURN) return "\xd7\xc5\xca\x20\xc2\xce\xc7\xc2\xd0\xc0\xd2\xc0";  // ЧЕК ВОЗВРАТА
  return "\xd7\xc5\xca";                                                                     // ЧЕК
}

int Seller_ApplyPositionDiscount(const ReceiptPosition& p, char* sum, char* discount, char* surcharge) {
  char amount[24] = "";
  if (p.discountPerUnit[0]) {
    if (Dec_Mul(p.discountPerUnit, p.quantity, amount, sizeof amount) < 0) return -1;
    if (Dec_SetScale(amount, sizeof amount, 2) < 0) return -1;
  } else if (p.discountAmount[0]) {
    RECEIPT_SET(amount, p.discountAmount);
  } else if (p.discountPercent[0]) {
    // As the fiscal core does: a per-unit discount from the price, then the
    // quantity.
    char unit[18];
    char price[24];
    Receipt_SetText(price, sizeof price, p.price);
    // Rounding per unit can differ from rounding the whole: 10% of 1.01 is 0.10 a unit, so ten
    // units give 1.00 and not 1.01.
    if (Discount_PercentPerUnit(price, p.discountPercent, unit) < 0) return -1;
    if (Dec_Mul(unit, p.quantity, amount, sizeof amount) < 0) return -1;
    if (Dec_SetScale(amount, sizeof amount, 2) < 0) return -1;
  } else {
    return 0;
  }
  char* acc = p.discountKind == 1 ? discount : surcharge;
  if ((p.discountKind == 1 ? Dec_Sub(sum, amount, sum, 18) : Dec_Add(sum, amount, sum, 18)) < 0) return -1;
  if (acc && Dec_Add(acc, amount, acc, 18) < 0) return -1;
  return 0;
}

namespace {
// price x quantity refused when it leaves 64 bits: the digit values' product
// is checked before the money room (which wraps) computes it.
bool ProductFits(const char* a, const char* b) {
  int64_t x = Dec_ToInt64(a), y = Dec_ToInt64(b), z;
  return !__builtin_mul_overflow(x, y, &z);
}
}  // namespace

// Adds up the positions not deleted; each output may be null, else it needs 18 bytes. A position
// whose sum cannot be computed is left out and turns the result into -1, but the others are still
// added and the outputs written.
int Seller_CalcTotal(ReceiptRecord& r, char* total, char* discount, char* surcharge) {
  char t[18] = "0.00";
  if (discount) strcpy(discount, "0.00");
  if (surcharge) strcpy(surcharge, "0.00");
  int rc = 0;
  for (unsigned i = 0; i < r.count && i < RECEIPT_MAX_POSITIONS; ++i) {
    ReceiptPosition& p = r.pos[i];
    if (p.deleted) continue;
    char price[24];
    // The rescaling works on a copy, so the record keeps the price as it was entered.
    RECEIPT_SET(price, p.price);
    if (Dec_SetScale(price, sizeof price, 2) < 0 || !ProductFits(price, p.quantity)) {
      rc = -1;
      continue;
    }
    char sum[40];
    // Each sum is brought to two places before the discount and the addition, so the total is made
    // of the same rounded amounts as the lines.
    if (Dec_Mul(price, p.quantity, sum, sizeof sum) < 0 || Dec_SetScale(sum, sizeof sum, 2) < 0 ||
        strlen(sum) >= sizeof p.sum) {
      rc = -1;
      continue;
    }
    // Sized to the 18 bytes that Seller_ApplyPositionDiscount assumes for the sum it rewrites.
    char s18[18];
    RECEIPT_SET(s18, sum);
    if (Seller_ApplyPositionDiscount(p, s18, discount, surcharge) < 0) rc = -1;
    if (Dec_Add(t, s18, t, sizeof t) < 0) rc = -1;
  }
  if (Dec_SetScale(t, sizeof t, 2) < 0) rc = -1;
  if (total) Receipt_SetText(total, 18, t);
  if (discount && Dec_SetScale(discount, 18, 2) < 0) rc = -1;
  if (surcharge && Dec_SetScale(surcharge, 18, 2) < 0) rc = -1;
  return rc;
}

// Stores local time as eleven 32-bit words, so the file does not depend on the size of struct tm.
// When the conversion fails all words are zero, which Receipt_GetTime reports as no time.
void Receipt_SetTime(ReceiptRecord& r, time_t t) {
  struct tm b;
  if (!localtime_r(&t, &b)) b = tm{};
  int32_t w[11] = {b.tm_sec,  b.tm_min,  b.tm_hour,  b.tm_mday, b.tm_mon, b.tm_year,
                   b.tm_wday, b.tm_yday, b.tm_isdst, static_cast<int32_t>(b.tm_gmtoff), 0};
  memcpy(r.tm, w, sizeof w);
}

int Receipt_GetTime(const ReceiptRecord& r, struct tm* out) {
  // A real date has a day of at least 1, so 0 means that no time was set.
  if (!out || r.tm[3] <= 0) return -1;
  *out = tm{};
  out->tm_sec = r.tm[0];
  out->tm_min = r.tm[1];
  out->tm_hour = r.tm[2];
  out->tm_mday = r.tm[3];
  out->tm_mon = r.tm[4];
  out->tm_year = r.tm[5];
  out->tm_wday = r.tm[6];
  out->tm_yday = r.tm[7];
  out->tm_isdst = r.tm[8];
  out->tm_gmtoff = r.tm[9];
  return 0;
}
