/*
 * Simulates a fiscal drive: handle takes a command code with its data, checks it against the
 * drive's state and returns a result code with answer data. A document takes several commands: a
 * begin command fills s_.open, 0x07 appends the register's TLVs, and the matching make command
 * ends in make_doc, which numbers, signs and stores it. Documents are appended in number order, so
 * document n sits at docs[n - 1] and lookups rely on that. Stored documents are then read out as
 * messages for the operator and marked by do_ticket. Answers that altered the state in s_ carry
 * the changed flag.
 */
#include "drive.h"

#include <algorithm>
#include <ctime>

#include "frame.h"
#include "kkt/clock.h"

namespace fnsim {

namespace {
constexpr int64_t kDay = 86400;
// Bounds the register's TLVs collected for one document by repeated 0x07 commands.
constexpr size_t kMaxDocumentTlv = 32768;

// Fixed-width fields are padded on the right; stripping spaces and NULs lets them be compared with
// unpadded text.
std::string trim_right(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}
std::string text_of(const uint8_t* p, size_t n) { return trim_right(std::string(p, p + n)); }

// 32-bit FNV-1a. The running value is passed in, so several pieces can be hashed in a chain; the
// multiplication is meant to wrap.
uint32_t fnv1a(uint32_t h, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 16777619u;
  }
  return h;
}

// Looks at the top level alone; a tag inside a nested list is not found.
bool has_tag(const Bytes& tlv, uint16_t tag) {
  std::vector<Tlv> v;
  split_tlvs(tlv.data(), tlv.size(), v);
  for (auto& t : v)
    if (t.tag == tag) return true;
  return false;
}

// Drive tags go in front of the register's own TLVs, except a tag the
// register has already given.
void merge_front(Bytes& drive, const Bytes& core) {
  std::vector<Tlv> mine;
  split_tlvs(drive.data(), drive.size(), mine);
  Bytes out;
  // If the register has sent 1018 itself, the drive's 1018 is left out and the register's value
  // stays where it was.
  for (auto& t : mine)
    if (!has_tag(core, t.tag)) put_tlv(out, t.tag, t.value);
  out.insert(out.end(), core.begin(), core.end());
  drive.swap(out);
}
}  // namespace

// The two values are taken as a pair: now() is base_ plus the whole seconds passed since base_ms_.
// With base_ 1000 and 2500 ms gone it gives 1002.
DriveClock::DriveClock() : base_(static_cast<int64_t>(::time(nullptr))), base_ms_(kkt_now_ms()) {}
void DriveClock::set(int64_t unix_now) {
  base_ = unix_now;
  base_ms_ = kkt_now_ms();
}
// Shifts the simulated time without touching the reference point; a negative value moves it back.
void DriveClock::add(int64_t seconds) { base_ += seconds; }
int64_t DriveClock::now() const {
  return base_ + static_cast<int64_t>((kkt_now_ms() - base_ms_) / 1000);
}

// Starts an empty drive with the given options. The error list and the forced warnings are not
// part of s_ and survive this.
void Drive::reset_new(const NewDriveOptions& o) {
  s_ = DriveState{};
  s_.number = o.number;
  s_.debug = o.debug;
  s_.regs_total = o.regs_total;
  s_.capacity = o.capacity;
  // Rounds down to the start of the day, so the expiry falls on a day boundary whatever the hour
  // of creation.
  int64_t today = clock_.now() / kDay * kDay;
  s_.expiry = today + static_cast<int64_t>(o.expiry_days) * kDay;
  power_up();
}

// Clears what lasts for one session: transport, the message being read, the awaited ticket and the
// TLV cursor. An open document lives in s_ and is kept.
void Drive::power_up() {
  transport_ = 0;
  reading_ = false;
  reading_fd_ = 0;
  message_.clear();
  awaiting_fd_ = 0;
  cursor_fd_ = 0;
  cursor_pos_ = 0;
}

// A document counts as unsent until its ticket is stored; having been read out is not enough.
unsigned Drive::unsent() const {
  unsigned n = 0;
  for (auto& d : s_.docs)
    if (!d.ticket) ++n;
  return n;
}

// Documents are in number order, so the first without a ticket is the oldest. The pointer goes
// into s_.docs and must not be used after make_doc, whose push_back may move the elements.
const Doc* Drive::first_unsent() const {
  for (auto& d : s_.docs)
    if (!d.ticket) return &d;
  return nullptr;
}

// Forced bits are reported in every phase; the computed ones start once the drive has been
// registered.
uint8_t Drive::warnings() const {
  uint8_t w = forced_warnings_;
  if (s_.phase != kPhaseReady) {
    int64_t left = s_.expiry - clock_.now();
    // The two limits overlap: with two days left both 0x01 and 0x02 are set.
    if (left < 3 * kDay) w |= 0x01;
    if (left < 30 * kDay) w |= 0x02;
    // True from 90 percent full: 90 documents of 100 give 900 >= 900. The 64-bit products cannot
    // overflow, and a capacity of 0 is skipped because it would match at once.
    if (s_.capacity && static_cast<uint64_t>(s_.docs.size()) * 10 >= static_cast<uint64_t>(s_.capacity) * 9)
      w |= 0x04;
  }
  return w;
}

// Records the command and error in front of the list, so 0x35 reports the newest first, and keeps
// 16 entries. The answer it returns has no data.
Drive::Answer Drive::fail(uint8_t cmd, uint8_t err) {
  last_errors_.insert(last_errors_.begin(), {cmd, err});
  if (last_errors_.size() > 16) last_errors_.pop_back();
  Answer a;
  a.result = err;
  return a;
}

// Reads from the latest registration. Offsets 5 and 17 follow the layout do_make_reg writes: a
// five-byte time, 12 characters of INN, 20 of RN.
std::string Drive::reg_inn() const {
  if (s_.regs.empty()) return {};
  return text_of(s_.regs.back().totals.data() + 5, 12);
}
std::string Drive::reg_rn() const {
  if (s_.regs.empty()) return {};
  return text_of(s_.regs.back().totals.data() + 17, 20);
}

// Checks common to the begin of every fiscal document.
uint8_t Drive::check_new_document(bool receipt_like, bool closing) const {
  if (s_.phase != kPhaseFiscal) return kErrState;
  if (s_.open.kind != kOpenNone) return kErrState;
  // A full archive still takes a shift closing and the closing of fiscal mode.
  if (!closing && s_.docs.size() >= s_.capacity) return kErrArchiveFull;
  if (receipt_like) {
    // Expiry and the 30-day wait stop shift openings, receipts and corrections. A shift closing, a
    // settlement report and the closing of fiscal mode pass, so an expired drive can still be
    // wound up.
    if (clock_.now() >= s_.expiry) return kErrExpired;
    const Doc* u = first_unsent();
    if (u && clock_.now() - u->time > 30 * kDay) return kErrOfdWait;
  }
  return kOk;
}

// A document may not be older than the one before it.
uint8_t Drive::check_time(int64_t t) const { return t < s_.last_time ? kErrDateTime : kOk; }

bool Drive::shift_over_24h(int64_t doc_time) const {
  if (!s_.shift_open) return false;
  // Measured twice, by document times and by the drive's own clock, so a register that reports an
  // early time cannot stretch the shift. Exactly 24 hours still passes.
  return doc_time - s_.shift_time > kDay || clock_.now() - s_.shift_clock > kDay;
}

// A hash over drive number, type, document number, time and body, so equal input gives an equal
// sign. A result of 0 is replaced by 1, so no document carries a sign of 0.
uint32_t Drive::fiscal_sign(uint8_t type, uint32_t fd, int64_t time, const Bytes& body) const {
  uint32_t h = 2166136261u;
  h = fnv1a(h, reinterpret_cast<const uint8_t*>(s_.number.data()), s_.number.size());
  Bytes head;
  put_u8(head, type);
  put_u32(head, fd);
  put_u32(head, static_cast<uint32_t>(time));
  h = fnv1a(h, head.data(), head.size());
  h = fnv1a(h, body.data(), body.size());
  return h == 0 ? 1 : h;
}

void Drive::add_common_tags(Bytes& t, int64_t time, uint32_t fd, uint32_t fp, const std::string& inn,
                            const std::string& rn) const {
  put_tlv_u32(t, 1012, static_cast<uint32_t>(time));
  put_tlv_u32(t, 1040, fd);
  Bytes num;
  put_text(num, s_.number, 16);
  put_tlv(t, 1041, num);
  // Two zero bytes, then the sign with its most significant byte first: 0x01020304 is stored as 00
  // 00 01 02 03 04.
  Bytes sign{0x00, 0x00, static_cast<uint8_t>(fp >> 24), static_cast<uint8_t>(fp >> 16),
             static_cast<uint8_t>(fp >> 8), static_cast<uint8_t>(fp)};
  put_tlv(t, 1077, sign);
  Bytes b;
  put_text(b, inn, 12);
  put_tlv(t, 1018, b);
  b.clear();
  put_text(b, rn, 20);
  put_tlv(t, 1037, b);
}

// The one place where documents are added. Callers have finished their checks by now, because
// nothing here can refuse; the returned reference holds until the next document is added.
Doc& Drive::make_doc(uint8_t type, int64_t time, Bytes drive_tlv, Bytes aux, const Bytes& extra_hash) {
  Doc d;
  d.fd = s_.last_fd + 1;
  d.type = type;
  d.time = time;
  // The sign covers the register's TLVs, the short record in aux and any extra bytes. The drive's
  // own tags are left out, since the sign itself is about to be placed among them.
  Bytes body = s_.open.tlv;
  body.insert(body.end(), aux.begin(), aux.end());
  body.insert(body.end(), extra_hash.begin(), extra_hash.end());
  d.fp = fiscal_sign(type, d.fd, time, body);
  std::string inn = reg_inn(), rn = reg_rn();
  // The registration list is extended after this call, so reg_inn() and reg_rn() still give the
  // previous numbers. The first 32 bytes of aux hold the new ones.
  if (type == kDocReg || type == kDocRereg) {  // the new registration's own numbers
    inn = text_of(aux.data(), 12);
    rn = text_of(aux.data() + 12, 20);
  }
  add_common_tags(drive_tlv, time, d.fd, d.fp, inn, rn);
  // Has to happen before s_.open is reset below, as the register's TLVs are still there.
  merge_front(drive_tlv, s_.open.tlv);
  d.tlv = std::move(drive_tlv);
  d.aux = std::move(aux);
  s_.docs.push_back(std::move(d));
  s_.last_fd = s_.docs.back().fd;
  // Keeps the latest time seen, which check_time uses as the lower limit for the next document.
  if (time > s_.last_time) s_.last_time = time;
  s_.open = OpenDoc{};
  return s_.docs.back();
}

// Wraps a document body for the operator: a fixed header with length, check code, types, drive
// number and document number, then the body. The order of writing is the layout, so fields cannot
// be moved.
Bytes ofd_container(uint8_t doc_type, const std::string& number, uint32_t fd, const Bytes& body) {
  Bytes m;
  // The length counts the header and the body together; container_check compares it with the
  // number of bytes received.
  put_u16(m, static_cast<unsigned>(kContainerHeader + body.size()));
  put_u16(m, 0);  // the check code, below
  put_u8(m, kContainerMessage);
  put_u8(m, doc_type);
  put_u8(m, kContainerVersion);
  put_u16(m, 0);  // service data
  // the drive number: 16 BCD digits, right-aligned, non-digits dropped
  std::string digits;
  for (char c : number)
    if (c >= '0' && c <= '9') digits.push_back(c);
  // A longer number keeps its last 16 digits and a shorter one is filled with zeros on the left,
  // so "12" ends in the byte 0x12 after seven zero bytes.
  if (digits.size() > 16) digits.erase(0, digits.size() - 16);
  digits.insert(0, 16 - digits.size(), '0');
  for (size_t i = 0; i < 16; i += 2)
    put_u8(m, static_cast<unsigned>(((digits[i] - '0') << 4) | (digits[i + 1] - '0')));
  put_u8(m, (fd >> 16) & 0xFF);  // the document number, most significant first
  put_u8(m, (fd >> 8) & 0xFF);
  put_u8(m, fd & 0xFF);
  // Fills the rest of the header with zeros; the body must start exactly at kContainerHeader.
  m.resize(kContainerHeader, 0);  // service data
  m.insert(m.end(), body.begin(), body.end());
  // Computed when everything else is in place, then stored low byte first in the two bytes the
  // calculation skips.
  uint16_t c = container_crc(m.data(), m.size());
  m[2] = static_cast<uint8_t>(c & 0xFF);
  m[3] = static_cast<uint8_t>(c >> 8);
  return m;
}

// Covers the container except bytes 2 and 3, where the code itself is kept: bytes 0 and 1 first,
// then the rest from byte 4, carrying the running value on.
uint16_t container_crc(const uint8_t* p, size_t n) {
  if (n < 4) return 0;
  uint16_t c = crc16(p, 2);
  return crc16(p + 4, n - 4, c);
}

bool container_check(const uint8_t* p, size_t n) {
  // The size test comes first, so a short buffer is never indexed.
  if (n < kContainerHeader || get_u16(p) != n || p[4] != kContainerMessage) return false;
  uint16_t c = static_cast<uint16_t>(p[2] | (p[3] << 8));
  return c == container_crc(p, n);
}

// Leaves the check code out on purpose of the distinction in do_ticket: a damaged container is
// refused there instead of being read as a bare TLV list.
bool looks_like_container(const uint8_t* p, size_t n) {
  return n >= kContainerHeader && get_u16(p) == n && p[4] == kContainerMessage;
}

// The document's TLVs become the value of one outer TLV whose tag is the document type.
Bytes Drive::ofd_message(const Doc& d) const {
  Bytes body;
  put_tlv(body, d.type, d.tlv);
  return ofd_container(d.type, s_.number, d.fd, body);
}

// Dispatches one command. Most cases first require the exact data length, then the state, and
// change something only after the checks; refusals go through fail, so they appear in the 0x35
// list.
Drive::Answer Drive::handle(uint8_t cmd, const Bytes& d) {
  Answer a;
  auto need = [&](size_t n) { return d.size() == n; };
  switch (cmd) {
    case 0x02:
    case 0xA2:
      return do_begin_reg(cmd, d);
    case 0x03:
    case 0xA3:
      return do_make_reg(cmd, d);
    case 0x04: {
      if (!need(0)) return fail(cmd, kErrUnknown);
      // Checked as a closing, so a full or expired drive can still leave fiscal mode.
      if (uint8_t e = check_new_document(false, true)) return fail(cmd, e);
      if (s_.shift_open) return fail(cmd, kErrState);
      s_.open = OpenDoc{};
      s_.open.kind = kOpenCloseFn;
      // No time is known yet; it arrives with command 0x05.
      s_.open.time = 0;
      a.changed = true;
      return a;
    }
    case 0x05:
      return do_close_fn(d);
    case 0x06:
      if (!need(0)) return fail(cmd, kErrUnknown);
      // Cancelling with nothing open succeeds without marking a change.
      if (s_.open.kind != kOpenNone) {
        s_.open = OpenDoc{};
        a.changed = true;
      }
      return a;
    case 0x07: {
      if (s_.open.kind == kOpenNone) return fail(cmd, kErrState);
      std::vector<Tlv> v;
      // Data that does not split into TLVs is refused before it is stored, so the collected list
      // stays well formed for merge_front and the later readers.
      if (!split_tlvs(d.data(), d.size(), v)) return fail(cmd, kErrBadTag);
      // A block that would pass the limit is refused whole: 32000 bytes stored and 800 new make
      // 32800, above 32768, and the 32000 remain.
      if (s_.open.tlv.size() + d.size() > kMaxDocumentTlv) return fail(cmd, kErrTlvSize);
      if (d.empty()) return a;
      s_.open.tlv.insert(s_.open.tlv.end(), d.begin(), d.end());
      s_.open.data = true;
      a.changed = true;
      return a;
    }
    case 0x10:
      if (!need(0)) return fail(cmd, kErrUnknown);
      put_u8(a.data, s_.shift_open ? 1 : 0);
      put_u16(a.data, s_.shift_number);
      put_u16(a.data, s_.receipt_number);
      return a;
    case 0x11:
      return do_begin(kOpenShift, d);
    case 0x12:
      if (!need(0)) return fail(cmd, kErrUnknown);
      return do_make_shift(true);
    case 0x13:
      return do_begin(kOpenCloseShift, d);
    case 0x14:
      if (!need(0)) return fail(cmd, kErrUnknown);
      return do_make_shift(false);
    case 0x15:
      return do_begin(kOpenReceipt, d);
    case 0x17:
      return do_begin(kOpenCorrection, d);
    case 0x16:
      return do_make_receipt(d);
    case 0x18:
      return do_begin(kOpenSettlement, d);
    case 0x19:
      if (!need(0)) return fail(cmd, kErrUnknown);
      return do_make_settlement();
    case 0x20: {
      if (!need(0)) return fail(cmd, kErrUnknown);
      const Doc* u = first_unsent();
      uint8_t st = 0;
      // Bit 0x01 is the transport connection, 0x02 unsent documents, 0x04 a message read out whose
      // ticket is awaited.
      if (transport_) st |= 0x01;
      if (u) st |= 0x02;
      if (awaiting_fd_) st |= 0x04;
      put_u8(a.data, st);
      put_u8(a.data, reading_ ? 1 : 0);
      put_u16(a.data, unsent());
      put_u32(a.data, u ? u->fd : 0);
      put_dt5(a.data, u ? u->time : 0);
      return a;
    }
    case 0x21:
      if (!need(1)) return fail(cmd, kErrUnknown);
      transport_ = d[0];
      return a;
    case 0x22: {
      if (!need(0)) return fail(cmd, kErrUnknown);
      if (!transport_) return fail(cmd, kErrNoTransport);
      const Doc* u = first_unsent();
      if (!u) return fail(cmd, kErrNoData);
      // The message is built once and kept, so the blocks read by 0x23 come from one fixed copy.
      // Calling this again starts over with the oldest unsent document.
      message_ = ofd_message(*u);
      reading_ = true;
      reading_fd_ = u->fd;
      put_u16(a.data, static_cast<unsigned>(message_.size()));
      return a;
    }
    case 0x23: {
      if (!need(4)) return fail(cmd, kErrUnknown);
      if (!reading_) return fail(cmd, kErrState);
      size_t off = get_u16(d.data()), len = get_u16(d.data() + 2);
      // An offset equal to the size is allowed and gives an empty block.
      if (off > message_.size()) return fail(cmd, kErrParam);
      // The length is cut to what remains and to one answer's capacity: a 1000-byte message read
      // at 900 for 200 gives 100 bytes.
      len = std::min({len, message_.size() - off, kMaxData});
      a.data.assign(message_.begin() + static_cast<long>(off), message_.begin() + static_cast<long>(off + len));
      return a;
    }
    case 0x24:
      if (!need(0)) return fail(cmd, kErrUnknown);
      if (!reading_) return fail(cmd, kErrState);
      // The document stays unsent, so the next 0x22 offers it again.
      reading_ = false;
      return a;
    case 0x25:
      if (!need(0)) return fail(cmd, kErrUnknown);
      if (!reading_) return fail(cmd, kErrState);
      reading_ = false;
      // Reading to the end does not mark the document as delivered; that waits for the ticket in
      // do_ticket.
      awaiting_fd_ = reading_fd_;
      return a;
    case 0x26:
      return do_ticket(d);
    case 0x30:
      if (!need(0)) return fail(cmd, kErrUnknown);
      // The order of these fields is the 30-byte layout that describe_answer takes apart by
      // offset.
      put_u8(a.data, s_.phase);
      put_u8(a.data, s_.open.kind);
      put_u8(a.data, s_.open.data ? 1 : 0);
      put_u8(a.data, s_.shift_open ? 1 : 0);
      put_u8(a.data, warnings());
      put_dt5(a.data, s_.last_time);
      put_text(a.data, s_.number, 16);
      put_u32(a.data, s_.last_fd);
      return a;
    case 0x32: {
      if (!need(0)) return fail(cmd, kErrUnknown);
      put_date3(a.data, s_.expiry);
      unsigned done = static_cast<unsigned>(s_.regs.size());
      // The comparison keeps the unsigned difference from wrapping when the limit has been reached
      // or passed.
      put_u8(a.data, s_.regs_total > done ? s_.regs_total - done : 0);
      put_u8(a.data, done);
      return a;
    }
    case 0x33:
      if (!need(0)) return fail(cmd, kErrUnknown);
      put_text(a.data, "fnsim 1.0", 16);
      put_u8(a.data, s_.debug ? 0 : 1);
      return a;
    case 0x35:
      if (!need(0)) return fail(cmd, kErrUnknown);
      put_u8(a.data, static_cast<unsigned>(last_errors_.size()));
      for (auto& e : last_errors_) {
        put_u8(a.data, e.first);
        put_u8(a.data, e.second);
      }
      return a;
    case 0x3D: {
      if (!need(0)) return fail(cmd, kErrUnknown);
      // Rounds up: one second left gives (1 + 86399) / 86400 = 1 day, nothing left gives 0.
      int64_t days = (s_.expiry - clock_.now() + kDay - 1) / kDay;  // today counts
      put_u32(a.data, days > 0 ? static_cast<uint32_t>(days) : 0);
      put_u32(a.data, s_.capacity > s_.docs.size() ? static_cast<uint32_t>(s_.capacity - s_.docs.size()) : 0);
      return a;
    }
    case 0x40: {
      if (!need(4)) return fail(cmd, kErrUnknown);
      uint32_t n = get_u32(d.data());
      // Numbers start at 1, so 0 and anything beyond the last document are refused before n - 1 is
      // used as an index.
      if (n == 0 || n > s_.last_fd) return fail(cmd, kErrNoData);
      const Doc& doc = s_.docs[n - 1];
      put_u8(a.data, doc.type);
      put_u8(a.data, doc.ticket ? 1 : 0);
      put_dt5(a.data, doc.time);
      put_u32(a.data, doc.fd);
      put_u32(a.data, doc.fp);
      // The tail differs by document type and was laid out by the function that made the document.
      a.data.insert(a.data.end(), doc.aux.begin(), doc.aux.end());
      return a;
    }
    case 0x41: {
      if (!need(4)) return fail(cmd, kErrUnknown);
      uint32_t n = get_u32(d.data());
      // The range is tested before the ticket flag, since the flag is read through the same index.
      if (n == 0 || n > s_.last_fd || !s_.docs[n - 1].ticket) return fail(cmd, kErrNoData);
      const Doc& doc = s_.docs[n - 1];
      put_dt5(a.data, doc.ticket_time);
      a.data.insert(a.data.end(), doc.ticket_sign.begin(), doc.ticket_sign.end());
      put_u32(a.data, doc.fd);
      return a;
    }
    case 0x42:
      if (!need(0)) return fail(cmd, kErrUnknown);
      put_u16(a.data, unsent());
      return a;
    case 0x43: {
      if (!need(1)) return fail(cmd, kErrUnknown);
      if (d[0] == 0 || d[0] > s_.regs.size()) return fail(cmd, kErrNoData);
      // The record was stored in answer layout by do_make_reg and is returned as it is.
      a.data = s_.regs[d[0] - 1].totals;
      return a;
    }
    case 0x44: {
      if (!need(3)) return fail(cmd, kErrUnknown);
      if (d[0] == 0 || d[0] > s_.regs.size()) return fail(cmd, kErrNoData);
      const Registration& r = s_.regs[d[0] - 1];
      uint16_t tag = get_u16(d.data() + 1);
      std::vector<Tlv> v;
      // Searches the stored registration document, so tags sent by the register and tags added by
      // the drive are both found; the first match answers.
      split_tlvs(s_.docs[r.fd - 1].tlv.data(), s_.docs[r.fd - 1].tlv.size(), v);
      for (auto& t : v) {
        if (t.tag == tag) {
          put_tlv(a.data, tag, t.value);
          return a;
        }
      }
      if (tag == 1209) {  // the FFD version the registration was made for
        put_tlv_u8(a.data, 1209, r.version);
        return a;
      }
      return fail(cmd, kErrNoData);
    }
    case 0x45: {
      if (!need(4)) return fail(cmd, kErrUnknown);
      uint32_t n = get_u32(d.data());
      if (n == 0 || n > s_.last_fd) return fail(cmd, kErrNoData);
      // Puts the cursor at the first TLV of this document; 0x46 then returns one TLV per call.
      // Opening another document moves the cursor there.
      cursor_fd_ = n;
      cursor_pos_ = 0;
      put_u16(a.data, s_.docs[n - 1].type);
      put_u16(a.data, static_cast<unsigned>(s_.docs[n - 1].tlv.size()));
      return a;
    }
    case 0x46: {
      if (!need(0)) return fail(cmd, kErrUnknown);
      if (cursor_fd_ == 0) return fail(cmd, kErrState);
      const Bytes& t = s_.docs[cursor_fd_ - 1].tlv;
      // At the end of the list the answer is "no data", which tells the reader to stop.
      if (cursor_pos_ + 4 > t.size()) return fail(cmd, kErrNoData);
      // The length follows the two-byte tag, so a TLV with a 10-byte value takes 14 bytes and
      // moves the cursor by 14.
      size_t len = get_u16(t.data() + cursor_pos_ + 2);
      if (4 + len > kMaxData) return fail(cmd, kErrTlvSize);
      a.data.assign(t.begin() + static_cast<long>(cursor_pos_),
                    t.begin() + static_cast<long>(cursor_pos_ + 4 + len));
      cursor_pos_ += 4 + len;
      return a;
    }
    case 0x60: {
      if (!need(1) || d[0] != 0x16) return fail(cmd, kErrParam);
      if (!s_.debug) return fail(cmd, kErrUnknown);
      NewDriveOptions o;
      // The settings are copied out first because reset_new wipes s_. The expiry is put back
      // afterwards, so erasing does not prolong the drive's life.
      o.number = s_.number;
      o.debug = true;
      o.regs_total = s_.regs_total;
      o.capacity = s_.capacity;
      int64_t expiry = s_.expiry;
      reset_new(o);
      s_.expiry = expiry;
      last_errors_.clear();
      a.changed = true;
      return a;
    }
    default:
      return fail(cmd, kErrUnknown);
  }
}

Drive::Answer Drive::do_begin_reg(uint8_t cmd, const Bytes& d) {
  Answer a;
  if (d.size() > 1) return fail(cmd, kErrUnknown);
  // The reason byte is optional and a missing one counts as 0.
  uint8_t reason = d.empty() ? 0 : d[0];
  if (reason > 2) return fail(cmd, kErrParam);
  if (s_.open.kind != kOpenNone) return fail(cmd, kErrState);
  uint8_t kind;
  // An unregistered drive takes a first registration, or with reason 1 one that replaces another
  // drive; reason 2 needs an earlier registration here and is refused. A drive in fiscal mode
  // takes a re-registration once its shift is closed.
  if (s_.phase == kPhaseReady) {
    if (reason == 2) return fail(cmd, kErrState);
    kind = reason == 1 ? kOpenRegNewFn : kOpenReg;
  } else if (s_.phase == kPhaseFiscal) {
    if (s_.shift_open) return fail(cmd, kErrState);
    kind = kOpenRereg;
  } else {
    return fail(cmd, kErrState);
  }
  if (s_.regs.size() >= s_.regs_total) return fail(cmd, kErrState);
  if (s_.docs.size() >= s_.capacity) return fail(cmd, kErrArchiveFull);
  s_.open = OpenDoc{};
  s_.open.kind = kind;
  // Remembered so that do_make_reg accepts just the matching command: 0xA2 must be followed by
  // 0xA3, 0x02 by 0x03.
  s_.open.version = cmd == 0xA2 ? 3 : 2;
  s_.open.reason = reason;
  a.changed = true;
  return a;
}

Drive::Answer Drive::do_make_reg(uint8_t cmd, const Bytes& d) {
  Answer a;
  uint8_t v = cmd == 0xA3 ? 3 : 2;
  // A registration that replaces another drive is also stored as a re-registration document.
  bool rereg = s_.open.kind == kOpenRereg || s_.open.kind == kOpenRegNewFn;
  if ((s_.open.kind != kOpenReg && !rereg) || s_.open.version != v) return fail(cmd, kErrState);
  // date-time 5, INN 12, RN 20, taxation 1, work mode 1, then by version.
  if (v == 2 && d.size() != 39 && d.size() != 40) return fail(cmd, kErrUnknown);
  // After the common 39 bytes, version 3 adds one byte of extended modes and the 12-byte operator
  // INN, 52 in all, and optionally four bytes of reasons, 56. Version 2 adds at most one reason
  // byte.
  if (v == 3 && d.size() != 52 && d.size() != 56) return fail(cmd, kErrUnknown);
  auto t = dt5_to_unix(d.data());
  if (!t) return fail(cmd, kErrDateTime);
  if (uint8_t e = check_time(*t)) return fail(cmd, e);
  std::string inn = text_of(d.data() + 5, 12), rn = text_of(d.data() + 17, 20);
  if (inn.empty() || rn.empty()) return fail(cmd, kErrParam);
  for (char c : inn)
    if (c < '0' || c > '9') return fail(cmd, kErrParam);
  uint8_t tax = d[37], mode = d[38];
  // At least one of the six low bits must be set and the top two must be clear: 0x01 passes, 0x00
  // and 0x41 do not.
  if (tax == 0 || (tax & 0xC0)) return fail(cmd, kErrParam);
  uint8_t ext = 0;
  Bytes ofd_inn(12, '0');
  uint32_t reasons = 0;
  uint8_t reason_code = 0;
  if (v == 3) {
    ext = d[39];
    ofd_inn.assign(d.begin() + 40, d.begin() + 52);
    if (d.size() == 56) reasons = get_u32(d.data() + 52);
  } else if (d.size() == 40) {
    reason_code = d[39];
  }
  uint8_t type = rereg ? kDocRereg : kDocReg;

  // The INN and RN must come first, because make_doc takes the new numbers from these offsets.
  Bytes aux;
  put_text(aux, inn, 12);
  put_text(aux, rn, 20);
  put_u8(aux, tax);
  put_u8(aux, mode);
  if (v == 3) {
    put_u8(aux, ext);
    aux.insert(aux.end(), ofd_inn.begin(), ofd_inn.end());
    if (type == kDocRereg) put_u32(aux, reasons);
  } else if (type == kDocRereg) {
    put_u8(aux, reason_code);
  }

  Bytes tags;
  put_tlv_u8(tags, 1062, tax);
  static const uint16_t mode_tags[] = {1056, 1002, 1001, 1109, 1110, 1108};
  // One tag per mode bit, written for 0 as well as 1: mode 0x05 sets 1056 and 1001 to 1 and the
  // other four to 0.
  for (int b = 0; b < 6; ++b) put_tlv_u8(tags, mode_tags[b], (mode >> b) & 1);
  if (v == 3) {
    put_tlv(tags, 1017, ofd_inn);
    static const uint16_t ext_tags[] = {1207, 1193, 1126, 1221};
    for (int b = 0; b < 4; ++b) put_tlv_u8(tags, ext_tags[b], (ext >> b) & 1);
    if (type == kDocRereg) put_tlv_u32(tags, 1205, reasons);
  } else if (type == kDocRereg) {
    put_tlv_u8(tags, 1101, reason_code);
  }
  put_tlv_u8(tags, 1209, v);

  // The raw request goes in as extra hash input, so the sign depends on every byte of it,
  // including those not stored in aux.
  Doc& doc = make_doc(type, *t, tags, aux, d);
  Registration r;
  r.fd = doc.fd;
  r.version = v;
  // Begins with the time, INN and RN at the offsets used by reg_inn and reg_rn. Unlike aux, the
  // reasons are written for a first registration too.
  put_dt5(r.totals, *t);
  put_text(r.totals, inn, 12);
  put_text(r.totals, rn, 20);
  put_u8(r.totals, tax);
  put_u8(r.totals, mode);
  if (v == 3) {
    put_u8(r.totals, ext);
    r.totals.insert(r.totals.end(), ofd_inn.begin(), ofd_inn.end());
    put_u32(r.totals, reasons);
  } else {
    put_u8(r.totals, reason_code);
  }
  put_u32(r.totals, doc.fd);
  put_u32(r.totals, doc.fp);
  s_.regs.push_back(std::move(r));
  s_.phase = kPhaseFiscal;
  put_u32(a.data, doc.fd);
  put_u32(a.data, doc.fp);
  a.changed = true;
  return a;
}

// Shared start of shifts, receipts, corrections and settlement reports. The command code is
// rebuilt from the kind so that fail records the right one.
Drive::Answer Drive::do_begin(uint8_t kind, const Bytes& d) {
  uint8_t cmd = kind == kOpenShift ? 0x11 : kind == kOpenCloseShift ? 0x13 : kind == kOpenReceipt ? 0x15
              : kind == kOpenCorrection ? 0x17 : 0x18;
  Answer a;
  if (d.size() != 5) return fail(cmd, kErrUnknown);
  bool receipt_like = kind == kOpenShift || kind == kOpenReceipt || kind == kOpenCorrection;
  if (uint8_t e = check_new_document(receipt_like, kind == kOpenCloseShift)) return fail(cmd, e);
  auto t = dt5_to_unix(d.data());
  if (!t) return fail(cmd, kErrDateTime);
  switch (kind) {
    case kOpenShift:
      if (s_.shift_open) return fail(cmd, kErrState);
      break;
    case kOpenCloseShift:
      if (!s_.shift_open) return fail(cmd, kErrState);
      break;
    case kOpenReceipt:
    case kOpenCorrection:
      if (!s_.shift_open) return fail(cmd, kErrState);
      // The 24-hour limit blocks receipts and corrections but not the closing, which is the way
      // out of an overlong shift.
      if (shift_over_24h(*t)) return fail(cmd, kErrShift24);
      break;
    default:
      break;
  }
  if (uint8_t e = check_time(*t)) return fail(cmd, e);
  s_.open = OpenDoc{};
  s_.open.kind = kind;
  // Shift and settlement documents take this time when they are made; a receipt brings its own
  // later.
  s_.open.time = *t;
  a.changed = true;
  return a;
}

Drive::Answer Drive::do_make_shift(bool open) {
  uint8_t cmd = open ? 0x12 : 0x14;
  Answer a;
  if (s_.open.kind != (open ? kOpenShift : kOpenCloseShift)) return fail(cmd, kErrState);
  int64_t t = s_.open.time;
  // Opening takes the next number, while closing reports the current one.
  unsigned number = open ? s_.shift_number + 1 : s_.shift_number;
  Bytes tags, aux;
  put_tlv_u32(tags, 1038, number);
  if (!open) {
    // Counts the shift's documents with both its opening and the closing now being made: opened as
    // 5 with 9 the last, the closing is 10 and the count 10 - 5 + 1 = 6.
    put_tlv_u32(tags, 1111, s_.last_fd + 1 - s_.shift_fd + 1);
    put_tlv_u32(tags, 1118, s_.receipt_number);
    // The unsent figures and warnings are taken before make_doc, so the closing document is not
    // counted in them.
    const Doc* u = first_unsent();
    put_tlv_u32(tags, 1097, unsent());
    put_tlv_u32(tags, 1098, u ? static_cast<uint32_t>(u->time) : 0);
    uint8_t w = warnings();
    put_tlv_u8(tags, 1050, (w & 0x02) ? 1 : 0);
    put_tlv_u8(tags, 1051, (w & 0x01) ? 1 : 0);
    put_tlv_u8(tags, 1052, (w & 0x04) ? 1 : 0);
    put_tlv_u8(tags, 1053, (w & 0x08) ? 1 : 0);
  }
  put_u16(aux, number);
  Doc& doc = make_doc(open ? kDocShiftOpen : kDocShiftClose, t, tags, aux, {});
  // The shift state changes after the document exists, since shift_fd needs its number. Closing
  // keeps the shift and receipt numbers, so 0x10 can still report them.
  if (open) {
    s_.shift_open = true;
    s_.shift_number = number;
    // Receipts are numbered from 1 again in each shift.
    s_.receipt_number = 0;
    s_.shift_time = t;
    s_.shift_clock = clock_.now();
    s_.shift_fd = doc.fd;
  } else {
    s_.shift_open = false;
  }
  put_u16(a.data, number);
  put_u32(a.data, doc.fd);
  put_u32(a.data, doc.fp);
  a.changed = true;
  return a;
}

Drive::Answer Drive::do_make_receipt(const Bytes& d) {
  const uint8_t cmd = 0x16;
  Answer a;
  if (s_.open.kind != kOpenReceipt && s_.open.kind != kOpenCorrection) return fail(cmd, kErrState);
  if (d.size() != 11) return fail(cmd, kErrUnknown);
  auto t = dt5_to_unix(d.data());
  if (!t) return fail(cmd, kErrDateTime);
  // Time and shift age are checked again because this command carries its own time, which may
  // differ from the one given at the begin.
  if (uint8_t e = check_time(*t)) return fail(cmd, e);
  uint8_t op = d[5];
  if (op < 1 || op > 4) return fail(cmd, kErrParam);
  if (shift_over_24h(*t)) return fail(cmd, kErrShift24);
  uint64_t total = 0;
  // Five bytes, least significant first, read from the top: 10 27 00 00 00 makes 10000. The same
  // bytes go unchanged into aux.
  for (int i = 4; i >= 0; --i) total = (total << 8) | d[6 + static_cast<size_t>(i)];
  unsigned number = s_.receipt_number + 1;
  Bytes tags, aux;
  put_tlv_u32(tags, 1042, number);
  put_tlv_u32(tags, 1038, s_.shift_number);
  put_tlv_u8(tags, 1054, op);
  put_tlv_vln(tags, 1020, total);
  put_u8(aux, op);
  aux.insert(aux.end(), d.begin() + 6, d.begin() + 11);
  // Decided before make_doc, which clears s_.open.
  uint8_t type = s_.open.kind == kOpenCorrection ? kDocCorrection : kDocReceipt;
  Doc& doc = make_doc(type, *t, tags, aux, {});
  s_.receipt_number = number;
  put_u16(a.data, number);
  put_u32(a.data, doc.fd);
  put_u32(a.data, doc.fp);
  a.changed = true;
  return a;
}

Drive::Answer Drive::do_make_settlement() {
  const uint8_t cmd = 0x19;
  Answer a;
  if (s_.open.kind != kOpenSettlement) return fail(cmd, kErrState);
  // The count and time are copied before make_doc: the report would otherwise count itself, and
  // adding it may move the document u points to.
  const Doc* u = first_unsent();
  uint32_t count = unsent();
  int64_t first = u ? u->time : 0;
  Bytes tags, aux;
  put_tlv_u32(tags, 1097, count);
  put_tlv_u32(tags, 1098, static_cast<uint32_t>(first));
  put_u32(aux, count);
  put_date3(aux, first);
  Doc& doc = make_doc(kDocSettlement, s_.open.time, tags, aux, {});
  put_u32(a.data, doc.fd);
  put_u32(a.data, doc.fp);
  put_u32(a.data, count);
  put_date3(a.data, first);
  a.changed = true;
  return a;
}

Drive::Answer Drive::do_close_fn(const Bytes& d) {
  const uint8_t cmd = 0x05;
  Answer a;
  if (s_.open.kind != kOpenCloseFn) return fail(cmd, kErrState);
  if (d.size() != 25) return fail(cmd, kErrUnknown);
  auto t = dt5_to_unix(d.data());
  if (!t) return fail(cmd, kErrDateTime);
  if (uint8_t e = check_time(*t)) return fail(cmd, e);
  // The caller must repeat the RN of the latest registration; padding is ignored on comparison.
  if (text_of(d.data() + 5, 20) != reg_rn()) return fail(cmd, kErrParam);
  Bytes aux;
  put_text(aux, reg_inn(), 12);
  put_text(aux, reg_rn(), 20);
  Doc& doc = make_doc(kDocCloseFn, *t, {}, aux, {});
  // The closing document is itself unsent, so the drive remains in this phase until do_ticket has
  // stored the last ticket.
  s_.phase = kPhaseClosed;
  put_u32(a.data, doc.fd);
  put_u32(a.data, doc.fp);
  a.changed = true;
  return a;
}

namespace {
// Looks for the document number (1040), the operator's sign (1078) and the
// time (1012) in a ticket: a TLV list, the operator's confirmation STLV 7
// walked into.
void scan_ticket(const uint8_t* p, size_t n, int depth, uint32_t& fd, bool& have_fd, Bytes& sign,
                 int64_t& time) {
  std::vector<Tlv> v;
  // A malformed list or one nested too deeply is passed over, leaving the results found so far as
  // they are.
  if (depth > 3 || !split_tlvs(p, n, v)) return;
  for (auto& t : v) {
    if (t.tag == 1040 && t.value.size() == 4) {
      fd = get_u32(t.value.data());
      have_fd = true;
    } else if (t.tag == 1078) {
      // If a tag occurs more than once, the one met last is kept.
      sign = t.value;
    } else if (t.tag == 1012 && t.value.size() == 4) {
      time = get_u32(t.value.data());
    } else if (t.tag == 7) {
      scan_ticket(t.value.data(), t.value.size(), depth + 1, fd, have_fd, sign, time);
    }
  }
}
}  // namespace

Drive::Answer Drive::do_ticket(const Bytes& d) {
  const uint8_t cmd = 0x26;
  Answer a;
  uint32_t fd = 0;
  bool have_fd = false;
  Bytes sign;
  int64_t time = 0;
  // The ticket in the drive's own container (the operator's confirmation),
  // bare, or behind the OFD's 30-byte exchange header.
  const uint8_t* p = d.data();
  size_t n = d.size();
  // The header is skipped just when a container really starts behind it; otherwise the data is
  // kept whole for the bare-list attempt below.
  if (!looks_like_container(p, n) && n > kExchangeHeader &&
      looks_like_container(p + kExchangeHeader, n - kExchangeHeader)) {
    p += kExchangeHeader;
    n -= kExchangeHeader;
  }
  if (looks_like_container(p, n)) {
    if (!container_check(p, n)) return fail(cmd, kErrOfdTicket);
    scan_ticket(p + kContainerHeader, n - kContainerHeader, 0, fd, have_fd, sign, time);
  } else {
    scan_ticket(p, n, 0, fd, have_fd, sign, time);
    if (!have_fd && n > kExchangeHeader)
      scan_ticket(p + kExchangeHeader, n - kExchangeHeader, 0, fd, have_fd, sign, time);
  }
  const Doc* u = first_unsent();
  // Tickets are accepted strictly in order: with 5 and 6 unsent, a ticket for 6 is refused until 5
  // has its own.
  if (!have_fd || !u || fd != u->fd) return fail(cmd, kErrOfdTicket);
  Doc& doc = s_.docs[fd - 1];
  // Unlike other commands, this one alters a document already stored, so its number is noted.
  changed_docs_.push_back(fd);
  doc.ticket = true;
  doc.ticket_time = time ? time : clock_.now();
  if (sign.empty()) {  // a sign of our own when the ticket carries none
    uint32_t h = fiscal_sign(7, fd, doc.ticket_time, d);
    // Repeats the four hash bytes and adds the position to each: for h = 0x04030201 the bytes run
    // 01, 03, 05, 07, 05 and so on, 18 in all.
    for (size_t i = 0; i < 18; ++i) sign.push_back(static_cast<uint8_t>((h >> ((i % 4) * 8)) + i));
  }
  // The stored sign has a fixed length: a longer one is cut and a shorter one filled with zeros.
  for (size_t i = 0; i < 18; ++i) doc.ticket_sign[i] = i < sign.size() ? sign[i] : 0;
  if (awaiting_fd_ == fd) awaiting_fd_ = 0;
  // Once fiscal mode is closed, the ticket for the last unsent document turns the drive into a
  // read-out archive.
  if (s_.phase == kPhaseClosed && unsent() == 0) s_.phase = kPhaseArchive;
  put_u8(a.data, 0);
  a.changed = true;
  return a;
}

// Names for display. A command added to handle but not here is shown as "Unknown", though it
// works.
const char* Drive::command_name(uint8_t cmd) {
  switch (cmd) {
    case 0x02: return "BeginRegistration";
    case 0xA2: return "BeginRegistration11";
    case 0x03: return "MakeRegistration";
    case 0xA3: return "MakeRegistration11";
    case 0x04: return "BeginCloseFiscalMode";
    case 0x05: return "CloseFiscalMode";
    case 0x06: return "CancelDocument";
    case 0x07: return "DocumentData";
    case 0x10: return "QueryShift";
    case 0x11: return "BeginOpenShift";
    case 0x12: return "OpenShift";
    case 0x13: return "BeginCloseShift";
    case 0x14: return "CloseShift";
    case 0x15: return "BeginReceipt";
    case 0x16: return "MakeReceipt";
    case 0x17: return "BeginCorrection";
    case 0x18: return "BeginSettlementReport";
    case 0x19: return "MakeSettlementReport";
    case 0x20: return "QueryExchange";
    case 0x21: return "SetTransport";
    case 0x22: return "BeginOfdMessage";
    case 0x23: return "ReadOfdBlock";
    case 0x24: return "CancelOfdMessage";
    case 0x25: return "EndOfdMessage";
    case 0x26: return "OfdTicket";
    case 0x30: return "QueryStatus";
    case 0x32: return "QueryLifetime";
    case 0x33: return "QueryVersion";
    case 0x35: return "QueryLastErrors";
    case 0x3D: return "QueryResource";
    case 0x40: return "FindDocument";
    case 0x41: return "QueryTicket";
    case 0x42: return "QueryUnsent";
    case 0x43: return "QueryRegistration";
    case 0x44: return "QueryRegParam";
    case 0x45: return "OpenDocumentTlv";
    case 0x46: return "ReadDocumentTlv";
    case 0x60: return "EraseTestDrive";
    default: return "Unknown";
  }
}

const char* Drive::error_name(uint8_t err) {
  switch (err) {
    case kOk: return "ok";
    case kErrUnknown: return "unknown command or bad format";
    case kErrState: return "wrong drive state";
    case kErrFailure: return "drive failure";
    case kErrCrypto: return "crypto failure";
    case kErrExpired: return "lifetime over";
    case kErrArchiveFull: return "archive full";
    case kErrDateTime: return "wrong date or time";
    case kErrNoData: return "no data";
    case kErrParam: return "bad parameter";
    case kErrTlvSize: return "TLV data too large";
    case kErrNoTransport: return "no transport connection";
    case kErrCryptoRes: return "crypto resource used up";
    case kErrStorage: return "OFD storage used up";
    case kErrOfdWait: return "OFD wait over 30 days";
    case kErrShift24: return "shift over 24 hours";
    case kErrTimeDiff: return "wrong time difference";
    case kErrBadTag: return "bad TLV data";
    case kErrRegMismatch: return "does not match the registration";
    case kErrOfdTicket: return "OFD ticket refused";
    default: return "error";
  }
}

}  // namespace fnsim
