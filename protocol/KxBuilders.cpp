// The command builders of KxCommand: one complete frame per command.
// Each one starts a header, appends its fields in order and ends the frame;
// it stops at the first step that fails and returns that value.
#include <stdarg.h>
#include <string.h>

#include "KxCommand.h"

// Zero counts as failure just like a negative value; only a positive result goes on. The macro
// returns from the function around it, so nothing after it runs, cleanup included. The do/while
// makes it a single statement, which lets it follow an if without braces.
#define STEP(x)             \
  do {                      \
    int r_ = (x);           \
    if (r_ <= 0) return r_; \
  } while (0)

namespace {
// Null and empty are treated alike, so for the optional fields below both mean that the field is
// left out.
bool has_text(const char* s) { return s != nullptr && *s != 0; }
}  // namespace

// Must be the first step of a frame. A builder that fails later never reaches MakeTail, so the
// frame is unfinished and must not be sent unless the result is positive.
int KxCommand::Begin(unsigned char code) { return MakeHeader(code); }

// Date always goes before time. The result of MakeTime is returned unchecked, so callers wrap this
// in STEP too.
int KxCommand::DateTimeFields(const struct tm* t) {
  STEP(MakeDate(t));
  return MakeTime(t);
}

// The number of fields is fixed by the command, not by the caller. With fields = 4 and count = 2
// the frame carries lines[0], lines[1] and two empty strings; with count = 9 the last five lines
// are ignored. No lines at all is refused before a frame is started.
int KxCommand::BuildSetLines(unsigned char code, bool dateTime, unsigned fields, const char* const* lines,
                             unsigned count) {
  if (count == 0 || lines == nullptr) return -1;
  STEP(Begin(code));
  if (dateTime) STEP(DateTimeFields(nullptr));
  for (unsigned i = 0; i < fields; ++i) STEP(MakeString(i < count ? lines[i] : ""));
  return MakeTail();
}

// The mode goes out before the name, the reverse of the parameter order.
int KxCommand::CmdFiles(const char* name, unsigned char mode) {
  STEP(Begin(0x00));
  STEP(MakeHexB(mode));
  STEP(MakeString(name));
  return MakeTail();
}

int KxCommand::CmdStart() {
  STEP(Begin(0x01));
  STEP(DateTimeFields(nullptr));
  return MakeTail();
}

int KxCommand::CmdShiftOpen(const char* name, const char* inn, const char* t1, const char* t2, const char* t3) {
  // The extra leading argument selects the overload with a time, so this does not call itself. The
  // same pattern serves the other pairs with and without a time.
  return CmdShiftOpen(nullptr, name, inn, t1, t2, t3);
}

// The order of the steps is the order of the fields in the frame, so swapping two of them changes
// the command even though it still compiles.
int KxCommand::CmdShiftOpen(const struct tm* t, const char* name, const char* inn, const char* t1,
                            const char* t2, const char* t3) {
  STEP(Begin(0x02));
  STEP(DateTimeFields(t));
  STEP(MakeCashier(name, inn));
  STEP(MakeString(t1));
  STEP(MakeString(t2));
  STEP(MakeString(t3));
  return MakeTail();
}

int KxCommand::CmdGetResources() {
  STEP(Begin(0x03));
  STEP(DateTimeFields(nullptr));
  return MakeTail();
}

// These macros write out whole member functions, so each use needs a matching declaration in
// KxCommand and takes no semicolon. This one gives a frame with nothing between header and tail.
#define NO_FIELDS(method, code) \
  int KxCommand::method() {     \
    STEP(Begin(code));          \
    return MakeTail();          \
  }

// For commands whose only content is the date and time, built from a null time like the short
// overloads.
#define DATE_TIME_ONLY(method, code)   \
  int KxCommand::method() {            \
    STEP(Begin(code));                 \
    STEP(DateTimeFields(nullptr));     \
    return MakeTail();                 \
  }

// The string is passed on unchecked, so null or overlong text is left to MakeString.
#define ONE_STRING(method, code)          \
  int KxCommand::method(const char* a1) { \
    STEP(Begin(code));                    \
    STEP(MakeString(a1));                 \
    return MakeTail();                    \
  }

// The byte is sent even when it is 0, unlike the optional fields of some builders below.
#define ONE_HEXB(method, code)              \
  int KxCommand::method(unsigned char a1) { \
    STEP(Begin(code));                      \
    STEP(MakeHexB(a1));                     \
    return MakeTail();                      \
  }

NO_FIELDS(CmdGetSerialNo, 0x96)
NO_FIELDS(CmdGetInfo, 0x97)
NO_FIELDS(CmdFNGetStatus, 0x29)
NO_FIELDS(CmdGetWaitDocs, 0x39)

int KxCommand::CmdOFDGetTicket(unsigned int number, unsigned char print) {
  // The number takes a 32-bit field and the print byte an 8-bit one; both are sent, zero or not.
  STEP(Begin(0x3A));
  STEP(MakeHexDW(number));
  STEP(MakeHexB(print));
  return MakeTail();
}

NO_FIELDS(CmdOFDGetPaymentState, 0x3B)

int KxCommand::CmdCorrection(unsigned char type, const char* name, const char* inn, unsigned char copies,
                             unsigned char taxSystem, const char* total, const char* cash, const char* nonCash,
                             const char* advance, const char* credit, const char* counter, unsigned char kind,
                             const char* comment, unsigned int date, const char* order, unsigned char taxIndex) {
  // All fields are mandatory and keep the parameter order, with date and time in front. The
  // amounts go through MakeValue, while comment and order are plain strings. Six of the amounts
  // are adjacent arguments of one type, so the compiler won't notice if a caller swaps them.
  STEP(Begin(0x3C));
  STEP(DateTimeFields(nullptr));
  STEP(MakeHexB(type));
  STEP(MakeCashier(name, inn));
  STEP(MakeHexB(copies));
  STEP(MakeHexB(taxSystem));
  STEP(MakeValue(total));
  STEP(MakeValue(cash));
  STEP(MakeValue(nonCash));
  STEP(MakeValue(advance));
  STEP(MakeValue(credit));
  STEP(MakeValue(counter));
  STEP(MakeHexB(kind));
  STEP(MakeString(comment));
  STEP(MakeHexDW(date));
  STEP(MakeString(order));
  STEP(MakeHexB(taxIndex));
  return MakeTail();
}

// The amount is sent with MakeString here, not MakeValue, and the cashier is one plain string
// instead of the name and INN pair of MakeCashier. Without a cashier the frame ends after the
// amount; no empty field is sent in its place.
int KxCommand::CmdToCash(const char* amount, const char* cashier) {
  STEP(Begin(0x32));
  STEP(DateTimeFields(nullptr));
  STEP(MakeString(amount));
  if (has_text(cashier)) STEP(MakeString(cashier));
  return MakeTail();
}

// Same layout as CmdToCash; only the command code differs.
int KxCommand::CmdFromCash(const char* amount, const char* cashier) {
  STEP(Begin(0x33));
  STEP(DateTimeFields(nullptr));
  STEP(MakeString(amount));
  if (has_text(cashier)) STEP(MakeString(cashier));
  return MakeTail();
}

DATE_TIME_ONLY(CmdShiftReport, 0x30)

int KxCommand::CmdShiftClose(const char* name, const char* inn, const char* t1, const char* t2,
                             unsigned char flag) {
  return CmdShiftClose(nullptr, name, inn, t1, t2, flag);
}

// Here t1 and t2 come between the cashier and the closing flag, and the flag is sent even when it
// is 0.
int KxCommand::CmdShiftClose(const struct tm* t, const char* name, const char* inn, const char* t1,
                             const char* t2, unsigned char flag) {
  STEP(Begin(0x31));
  STEP(DateTimeFields(t));
  STEP(MakeCashier(name, inn));
  STEP(MakeString(t1));
  STEP(MakeString(t2));
  STEP(MakeHexB(flag));
  return MakeTail();
}

int KxCommand::CmdReceiptOpen(unsigned char kind, const char* name, const char* inn, const char* table,
                              const char* place, unsigned char copies, unsigned char taxSystem,
                              const char* account, const char* tagText) {
  // A null time is passed down, and the other overload does all the building.
  return CmdReceiptOpen(nullptr, kind, name, inn, table, place, copies, taxSystem, account, tagText);
}

// The kind of receipt goes before the cashier, right after date and time. Table, place, account
// and tagText are sent whatever they hold, so the positions of later fields don't shift.
int KxCommand::CmdReceiptOpen(const struct tm* t, unsigned char kind, const char* name, const char* inn,
                              const char* table, const char* place, unsigned char copies,
                              unsigned char taxSystem, const char* account, const char* tagText) {
  STEP(Begin(0x10));
  STEP(DateTimeFields(t));
  STEP(MakeHexB(kind));
  STEP(MakeCashier(name, inn));
  STEP(MakeString(table));
  STEP(MakeString(place));
  STEP(MakeHexB(copies));
  STEP(MakeHexB(taxSystem));
  STEP(MakeString(account));
  STEP(MakeString(tagText));
  return MakeTail();
}

int KxCommand::CmdReceiptItem(const char* name, const char* code, const char* price, const char* quantity,
                              const char* unit, unsigned char taxIndex, unsigned char method,
                              unsigned char object, unsigned char agent, unsigned char department,
                              const char* depName, const char* tagText) {
  STEP(Begin(0x11));
  STEP(MakeString(name));
  STEP(MakeString(code));
  // Price and quantity go through MakeValue, the other texts through MakeString.
  STEP(MakeValue(price));
  STEP(MakeValue(quantity));
  STEP(MakeString(unit));
  // Five one-byte codes are packed into one binary field, in an order of its own: department comes
  // first although it is the last of the byte parameters.
  const unsigned char bin[5] = {department, taxIndex, method, object, agent};
  // Agent sits at the end so it can be dropped: with agent 0 the field is 4 bytes long, otherwise
  // 5.
  STEP(MakeBin(bin, agent ? 5 : 4));
  STEP(MakeString(depName));
  STEP(MakeString(tagText));
  return MakeTail();
}

int KxCommand::CmdReceiptBarcode(unsigned char b1, unsigned char b2, unsigned char b3, unsigned char b4,
                                 unsigned char b5, const char* text) {
  STEP(Begin(0x1A));
  const unsigned char b[5] = {b1, b2, b3, b4, b5};
  // Here each byte becomes a field of its own, unlike the packed bytes of CmdReceiptItem.
  for (unsigned char x : b) STEP(MakeHexB(x));
  STEP(MakeString(text));
  return MakeTail();
}

ONE_STRING(CmdReceiptSubtotal, 0x16)
ONE_STRING(CmdReceiptTotal, 0x12)

int KxCommand::CmdReceiptTender(unsigned char index, const char* amount, const char* extra,
                                const char* comment) {
  STEP(Begin(0x13));
  // The tender is chosen by index; amount, extra and comment follow as strings and are all sent,
  // so none of them is optional at this level.
  STEP(MakeHexB(index));
  STEP(MakeString(amount));
  STEP(MakeString(extra));
  STEP(MakeString(comment));
  return MakeTail();
}

NO_FIELDS(CmdReceiptClose, 0x14)
DATE_TIME_ONLY(CmdReceiptCancel, 0x17)

int KxCommand::CmdReceiptComission(unsigned char sign, const char* percent, const char* amount,
                                   const char* name) {
  STEP(Begin(0x15));
  // The sign has its own byte, and percent and amount are both sent; which of them to fill is left
  // to the caller.
  STEP(MakeHexB(sign));
  STEP(MakeString(percent));
  STEP(MakeString(amount));
  STEP(MakeString(name));
  return MakeTail();
}

int KxCommand::CmdReceiptTax(unsigned char taxIndex, const char* text) {
  STEP(Begin(0x1B));
  STEP(MakeHexB(taxIndex));
  STEP(MakeString(text));
  return MakeTail();
}

ONE_STRING(CmdReceiptComment, 0x1C)

int KxCommand::CmdReceiptAddTLV(unsigned short tag, const char* text) {
  STEP(Begin(0x6A));
  // The tag is a 16-bit field; the text follows as a string, whatever the tag.
  STEP(MakeHexW(tag));
  STEP(MakeString(text));
  return MakeTail();
}

NO_FIELDS(CmdPrintHeader, 0x1D)

int KxCommand::CmdEJPrint(unsigned short shift) {
  STEP(Begin(0x84));
  // Shift 0 means no shift given: the field is left out and the frame is empty between header and
  // tail.
  if (shift != 0) STEP(MakeHexW(shift));
  return MakeTail();
}

// Here the shift is always sent, so 0 goes out as a real value, unlike in CmdEJPrint.
int KxCommand::CmdEJShiftCloseReport(unsigned short shift) {
  STEP(Begin(0x7C));
  STEP(MakeHexW(shift));
  return MakeTail();
}

int KxCommand::CmdEJNoDoc(unsigned short number, unsigned char over) {
  STEP(Begin(0x7F));
  STEP(MakeHexW(number));
  // The byte is added only when it is not zero, so the receiver sees a shorter frame for 0.
  if (over != 0) STEP(MakeHexB(over));
  return MakeTail();
}

NO_FIELDS(CmdEJErase, 0x85)

int KxCommand::CmdEJNoReport(unsigned short first, unsigned short last, unsigned char over) {
  // Both ends of the range are sent as given; the order of first and last is not checked here.
  STEP(Begin(0x7E));
  STEP(MakeHexW(first));
  STEP(MakeHexW(last));
  if (over != 0) STEP(MakeHexB(over));
  return MakeTail();
}

int KxCommand::CmdEJTimeReport(const char* from, const char* to, const char* date) {
  STEP(Begin(0x7D));
  STEP(MakeString(from));
  STEP(MakeString(to));
  // The date is optional and comes last, so leaving it out does not move from and to.
  if (has_text(date)) STEP(MakeString(date));
  return MakeTail();
}

NO_FIELDS(CmdEJGetParam, 0x49)

int KxCommand::CmdFNGetDoc(unsigned int number, unsigned char mode) {
  STEP(Begin(0x8B));
  // A 32-bit document number, where the EJ commands above use 16 bits.
  STEP(MakeHexDW(number));
  STEP(MakeHexB(mode));
  return MakeTail();
}

int KxCommand::CmdFNClose(const char* name, const char* inn) {
  STEP(Begin(0x8D));
  STEP(DateTimeFields(nullptr));
  STEP(MakeCashier(name, inn));
  return MakeTail();
}

// Shares code 0x8D with the overload without a flag and differs by one more field. Passing flag 0
// is therefore not the same as leaving it out: the zero byte is still sent.
int KxCommand::CmdFNClose(const char* name, const char* inn, unsigned char flag) {
  STEP(Begin(0x8D));
  STEP(DateTimeFields(nullptr));
  STEP(MakeCashier(name, inn));
  STEP(MakeHexB(flag));
  return MakeTail();
}

NO_FIELDS(CmdFNGetTotal, 0x8F)

int KxCommand::CmdFNGetTotal(unsigned short number, unsigned short flag) {
  // The same code as the form without fields generated above; the two words alone tell the
  // requests apart.
  STEP(Begin(0x8F));
  STEP(MakeHexW(number));
  STEP(MakeHexW(flag));
  return MakeTail();
}

NO_FIELDS(CmdFNGetError, 0x2A)
NO_FIELDS(CmdFNGetCommStatus, 0x2B)

int KxCommand::CmdGetRegParam(unsigned short tag) {
  STEP(Begin(0x88));
  STEP(MakeHexW(tag));
  return MakeTail();
}

int KxCommand::CmdRegistration_1_05(const char* user, const char* userInn, unsigned char taxSystems,
                                    const char* regNumber, unsigned short mode, const char* automat,
                                    const char* cashier, const char* cashierInn, const char* address,
                                    const char* ofdInn, const char* sequence, unsigned char reason,
                                    unsigned char total, unsigned char agent, const char* ofdName,
                                    const char* email, const char* site, const char* place) {
  // A null time is added in front, and the remaining arguments keep their order.
  return CmdRegistration_1_05(nullptr, user, userInn, taxSystems, regNumber, mode, automat, cashier, cashierInn,
                              address, ofdInn, sequence, reason, total, agent, ofdName, email, site, place);
}

namespace {
// Filled by position with a braced list in both registration commands. Many neighbours share the
// type const char*, so a member moved here without moving it in both lists compiles and sends
// values in the wrong fields. It only borrows the pointers, which is enough for one call.
struct RegistrationFields {
  const char *user, *userInn;
  unsigned char taxSystems;
  const char* regNumber;
  unsigned short mode;
  const char *automat, *cashier, *cashierInn, *address, *ofdInn, *sequence;
  unsigned char reason, total, agent;
  const char *ofdName, *email, *site, *place;
};
}  // namespace

// The fields of code 0x04 after Date and Time; the mask is sent when given.
static int registration_body(KxCommand& c, const RegistrationFields& f, const unsigned int* mask) {
  STEP(c.MakeString(f.user));
  // INNs, the registration number, automat and sequence go through MakeValue; names and addresses
  // through MakeString. The cashier's INN is handled by MakeCashier together with the name.
  STEP(c.MakeValue(f.userInn));
  STEP(c.MakeHexB(f.taxSystems));
  STEP(c.MakeValue(f.regNumber));
  STEP(c.MakeHexW(f.mode));
  STEP(c.MakeValue(f.automat));
  // A constant zero byte with no parameter behind it; it holds its place in the frame, so removing
  // it would shift every later field.
  STEP(c.MakeHexB(0));
  STEP(c.MakeCashier(f.cashier, f.cashierInn));
  STEP(c.MakeString(f.address));
  STEP(c.MakeValue(f.ofdInn));
  STEP(c.MakeValue(f.sequence));
  STEP(c.MakeHexB(f.reason));
  STEP(c.MakeHexB(f.total));
  STEP(c.MakeHexB(f.agent));
  STEP(c.MakeString(f.ofdName));
  STEP(c.MakeString(f.email));
  STEP(c.MakeString(f.site));
  STEP(c.MakeString(f.place));
  // The pointer is tested, not the number, so a mask of 0 is still sent.
  if (mask) STEP(c.MakeHexDW(*mask));
  // Any positive value would do: it tells the caller's STEP to go on to the tail.
  return 1;
}

int KxCommand::CmdRegistration_1_05(const struct tm* t, const char* user, const char* userInn,
                                    unsigned char taxSystems, const char* regNumber, unsigned short mode,
                                    const char* automat, const char* cashier, const char* cashierInn,
                                    const char* address, const char* ofdInn, const char* sequence,
                                    unsigned char reason, unsigned char total, unsigned char agent,
                                    const char* ofdName, const char* email, const char* site,
                                    const char* place) {
  STEP(Begin(0x04));
  STEP(DateTimeFields(t));
  // The commas of the braced list are inside the call's own parentheses, so the macro still
  // receives one argument. The null mask is what separates this frame from that of
  // CmdRegistration_1_1, which has the same code.
  STEP(registration_body(*this,
                         {user, userInn, taxSystems, regNumber, mode, automat, cashier, cashierInn, address,
                          ofdInn, sequence, reason, total, agent, ofdName, email, site, place},
                         nullptr));
  return MakeTail();
}

int KxCommand::CmdRegistration_1_1(const char* user, const char* userInn, unsigned char taxSystems,
                                   const char* regNumber, unsigned short mode, const char* automat,
                                   const char* cashier, const char* cashierInn, const char* address,
                                   const char* ofdInn, const char* sequence, unsigned char reason,
                                   unsigned char total, unsigned char agent, const char* ofdName,
                                   const char* email, const char* site, const char* place,
                                   unsigned int reasonMask) {
  return CmdRegistration_1_1(nullptr, user, userInn, taxSystems, regNumber, mode, automat, cashier, cashierInn,
                             address, ofdInn, sequence, reason, total, agent, ofdName, email, site, place,
                             reasonMask);
}

int KxCommand::CmdRegistration_1_1(const struct tm* t, const char* user, const char* userInn,
                                   unsigned char taxSystems, const char* regNumber, unsigned short mode,
                                   const char* automat, const char* cashier, const char* cashierInn,
                                   const char* address, const char* ofdInn, const char* sequence,
                                   unsigned char reason, unsigned char total, unsigned char agent,
                                   const char* ofdName, const char* email, const char* site, const char* place,
                                   unsigned int reasonMask) {
  STEP(Begin(0x04));
  STEP(DateTimeFields(t));
  // The address of the parameter is valid only during this call, which is enough because the body
  // uses it at once.
  STEP(registration_body(*this,
                         {user, userInn, taxSystems, regNumber, mode, automat, cashier, cashierInn, address,
                          ofdInn, sequence, reason, total, agent, ofdName, email, site, place},
                         &reasonMask));
  return MakeTail();
}

int KxCommand::CmdCertification(const char* number) { return CmdCertification(number, nullptr); }

// Numbers shorter than ten characters are padded with zeros on the left: "123" becomes
// "0000000123", and an empty one becomes ten zeros. Longer ones pass unchanged, up to 63
// characters. The characters are not checked to be digits. Null or longer input is refused before
// a frame is started.
int KxCommand::CmdCertification(const char* number, const char* code) {
  if (number == nullptr) return -1;
  size_t n = strlen(number);
  // 63 characters and the terminator just fill the 64-byte buffer.
  if (n > 63) return -1;
  char work[64];
  size_t pad = n < 10 ? 10 - n : 0;
  memset(work, '0', pad);
  // n + 1 copies the terminator too. With padding the total is always 11 bytes.
  memcpy(work + pad, number, n + 1);
  STEP(Begin(0x92));
  STEP(MakeString(work));
  if (has_text(code)) STEP(MakeString(code));
  return MakeTail();
}

NO_FIELDS(CmdGetHeader, 0x9A)
NO_FIELDS(CmdGetTail, 0x9B)

int KxCommand::CmdSetHeader(const char* const* lines, unsigned int count) {
  // Four lines after date and time; missing ones are sent empty.
  return BuildSetLines(0x41, true, 4, lines, count);
}

int KxCommand::CmdSetHeaderExt(const char* const* lines, unsigned int count) {
  // Six lines and no date or time, unlike the plain header.
  return BuildSetLines(0x4E, false, 6, lines, count);
}

int KxCommand::CmdSetTail(const char* const* lines, unsigned int count) {
  return BuildSetLines(0x46, true, 4, lines, count);
}

int KxCommand::CmdSetGraphHeader(unsigned char b1, unsigned char b2, unsigned char b3) {
  STEP(Begin(0x4F));
  STEP(MakeHexB(b1));
  STEP(MakeHexB(b2));
  STEP(MakeHexB(b3));
  return MakeTail();
}

int KxCommand::CmdChangeSpecific(unsigned char value, const char* text) {
  STEP(Begin(0x48));
  // Only the upper four bits are sent, moved down: 0x35 goes out as 3, and any value below 0x10 as
  // 0.
  STEP(MakeHexB(static_cast<unsigned char>(value >> 4)));
  STEP(MakeString(text));
  return MakeTail();
}

// The caller supplies both texts ready formatted; nothing here checks their form. The overload
// below sends the same code with fields made by MakeDate and MakeTime.
int KxCommand::CmdSetDateTime(const char* date, const char* time) {
  STEP(Begin(0x42));
  STEP(MakeString(date));
  STEP(MakeString(time));
  return MakeTail();
}

int KxCommand::CmdSetDateTime() {
  STEP(Begin(0x42));
  STEP(DateTimeFields(nullptr));
  return MakeTail();
}

NO_FIELDS(CmdGetDateTime, 0x43)

int KxCommand::CmdSetPayment(unsigned char index, const char* name, unsigned char secondLine,
                             unsigned char change, unsigned char currency, unsigned char mask, const char* rate) {
  STEP(Begin(0x4A));
  STEP(MakeHexB(index));
  STEP(MakeString(name));
  // Any non-zero flag is reduced to 1, so 5 goes out as 1; currency and mask are sent as they are.
  STEP(MakeHexB(secondLine ? 1 : 0));
  STEP(MakeHexB(change ? 1 : 0));
  STEP(MakeHexB(currency));
  STEP(MakeHexB(mask));
  STEP(MakeString(rate));
  return MakeTail();
}

ONE_HEXB(CmdGetPayment, 0x4B)

int KxCommand::CmdSetParams(unsigned short w1, unsigned short w2, unsigned short w3) {
  STEP(Begin(0x4C));
  STEP(MakeHexW(w1));
  STEP(MakeHexW(w2));
  STEP(MakeHexW(w3));
  return MakeTail();
}

// The caller must pass exactly count further arguments of int size; smaller integer types are
// promoted to int by the call itself. Too few arguments, or wider ones, make va_arg undefined.
int KxCommand::CmdSetParamsEx(unsigned int count, ...) {
  if (count == 0) return -1;
  // STEP is not used inside the list handling: its return would skip va_end, so failures are kept
  // in r and checked after it.
  int r = Begin(0x4C);
  if (r <= 0) return r;
  va_list ap;
  va_start(ap, count);
  for (unsigned i = 0; i < count; ++i) {
    int v = va_arg(ap, int);
    // Keeps the low 16 bits: -1 goes out as 0xFFFF and 0x12345 as 0x2345.
    r = MakeHexW(static_cast<unsigned short>(v & 0xFFFF));
    if (r <= 0) break;
  }
  va_end(ap);
  if (r <= 0) return r;
  return MakeTail();
}

NO_FIELDS(CmdGetParams, 0x4D)

int KxCommand::CmdSetTax(unsigned char index, const char* name, const char* rate, const char* value,
                         unsigned char flag, unsigned short word) {
  STEP(Begin(0x58));
  STEP(MakeHexB(index));
  STEP(MakeString(name));
  // Rate and value go through MakeValue, in contrast to CmdSetPayment, which sends its rate as a
  // string.
  STEP(MakeValue(rate));
  STEP(MakeValue(value));
  STEP(MakeHexB(flag));
  STEP(MakeHexW(word));
  return MakeTail();
}

ONE_HEXB(CmdGetTax, 0x59)

int KxCommand::CmdSetDepNames(_department_name_tag* const* entries, unsigned int count) {
  if (entries == nullptr || count == 0) return -1;
  STEP(Begin(0x60));
  // The list ends at count or at the first null entry, whichever comes first, so entries after a
  // gap are not sent. If the first one is null, the frame holds no names.
  for (unsigned i = 0; i < count && entries[i] != nullptr; ++i) {
    STEP(MakeHexB(entries[i]->number));
    STEP(MakeString(entries[i]->name));
  }
  return MakeTail();
}

NO_FIELDS(CmdGetDepNames, 0x61)
NO_FIELDS(CmdStartMonitor, 0x93)
ONE_HEXB(CmdOnOffUPD, 0x65)

int KxCommand::CmdOFDSetParam(const char* host, unsigned short port, unsigned short sleep,
                              unsigned short readTimeout, unsigned short writeTimeout) {
  // The host is the first parameter but the last field, after the four 16-bit numbers.
  STEP(Begin(0x66));
  STEP(MakeHexW(port));
  STEP(MakeHexW(sleep));
  STEP(MakeHexW(readTimeout));
  STEP(MakeHexW(writeTimeout));
  STEP(MakeString(host));
  return MakeTail();
}

NO_FIELDS(CmdOFDGetParam, 0x67)

int KxCommand::CmdTcpIpSet(unsigned char b1, unsigned char b2, unsigned int d1, unsigned int d2, unsigned int d3,
                           unsigned int d4, unsigned int d5, const char* text) {
  STEP(Begin(0x6B));
  STEP(MakeHexB(b1));
  STEP(MakeHexB(b2));
  const unsigned int d[5] = {d1, d2, d3, d4, d5};
  // The five 32-bit values go out as separate fields in parameter order, before the text.
  for (unsigned int x : d) STEP(MakeHexDW(x));
  STEP(MakeString(text));
  return MakeTail();
}

NO_FIELDS(CmdTcpIpGet, 0x6C)
ONE_STRING(CmdOFDSetInfoUrl, 0x6D)
NO_FIELDS(CmdOFDGetInfoUrl, 0x6E)
DATE_TIME_ONLY(CmdNonFiscalOpen, 0x50)
ONE_STRING(CmdNonFiscalLine, 0x51)

int KxCommand::CmdNonFiscalLines(const char* const* lines, unsigned int count) {
  // Refuses an empty list before a frame is started, as BuildSetLines does.
  if (count == 0 || lines == nullptr) return -1;
  STEP(Begin(0x56));
  // One field for each line, with no padding and no fixed number. A null entry does not end the
  // list here; it is handed to MakeString.
  for (unsigned i = 0; i < count; ++i) STEP(MakeString(lines[i]));
  return MakeTail();
}

NO_FIELDS(CmdNonFiscalClose, 0x50)
DATE_TIME_ONLY(CmdGetMoney, 0x34)
NO_FIELDS(CmdGetCurCounters, 0x35)
NO_FIELDS(CmdGetDocCounters, 0x3D)
ONE_HEXB(CmdGetReportPayment, 0x36)
NO_FIELDS(CmdGetReportExt, 0x37)

int KxCommand::CmdGetReportDep(unsigned char department, unsigned char index) {
  STEP(Begin(0x38));
  STEP(MakeHexB(department));
  STEP(MakeHexB(index));
  return MakeTail();
}

NO_FIELDS(CmdNonFiscalFree, 0x70)
NO_FIELDS(CmdFNReadOpen, 0x5A)

int KxCommand::CmdFNRead(unsigned short offset, unsigned short length) {
  STEP(Begin(0x5B));
  // Offset and length are 16-bit fields, so one request can't address beyond 65535.
  STEP(MakeHexW(offset));
  STEP(MakeHexW(length));
  return MakeTail();
}

NO_FIELDS(CmdFNReadCancel, 0x5C)
NO_FIELDS(CmdFNReadClose, 0x5D)

int KxCommand::CmdFNSaveScript(const unsigned char* data, unsigned int len) {
  STEP(Begin(0x5E));
  // Raw bytes need the explicit length, since a zero byte may occur in the data. Neither data nor
  // len is checked here.
  STEP(MakeBin(data, len));
  return MakeTail();
}

ONE_HEXB(CmdFNSetConnStatus, 0x5F)

int KxCommand::CmdSetReceiptTotalMax(const char* value) {
  STEP(Begin(0x8C));
  // The limit is sent through MakeValue, like the price of an item.
  STEP(MakeValue(value));
  return MakeTail();
}
