// The simulated fiscal drive: its persistent state and one function that
// answers a request (command code and data) the way a real drive would.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "util.h"

namespace fnsim {

// Drive error numbers (bits 0..6 of the answer's code).
enum : uint8_t {
  kOk = 0x00,
  kErrUnknown = 0x01,      // unknown command, bad format or parameters
  kErrState = 0x02,        // the drive is in another state
  kErrFailure = 0x03,      // drive failure
  kErrCrypto = 0x04,       // crypto processor failure
  kErrExpired = 0x05,      // the drive's lifetime is over
  kErrArchiveFull = 0x06,  // archive full
  kErrDateTime = 0x07,     // wrong date or time
  kErrNoData = 0x08,       // no data asked for
  kErrParam = 0x09,        // bad parameter values
  kErrTlvSize = 0x10,      // TLV data of the document too large
  kErrNoTransport = 0x11,  // no transport connection to the OFD
  kErrCryptoRes = 0x12,    // crypto processor resource used up
  kErrStorage = 0x14,      // storage for the OFD used up
  kErrOfdWait = 0x15,      // oldest message waits for the OFD longer than 30 days
  kErrShift24 = 0x16,      // the shift lasts longer than 24 hours
  kErrTimeDiff = 0x17,     // wrong time difference between two operations
  kErrBadTag = 0x18,       // bad TLV data from the register
  kErrRegMismatch = 0x19,  // data do not match the registration
  kErrOfdTicket = 0x20,    // the OFD's ticket cannot be accepted
};

// Kind of the document open in the drive (status byte 5).
enum : uint8_t {
  kOpenNone = 0x00,
  kOpenReg = 0x01,
  kOpenShift = 0x02,
  kOpenReceipt = 0x04,
  kOpenCloseShift = 0x08,
  kOpenCloseFn = 0x10,
  kOpenRegNewFn = 0x12,
  kOpenRereg = 0x13,
  kOpenCorrection = 0x14,
  kOpenSettlement = 0x17,
};

// Life phases (status byte 4).
enum : uint8_t { kPhaseReady = 0x01, kPhaseFiscal = 0x03, kPhaseClosed = 0x07, kPhaseArchive = 0x0F };

// FFD document types of the archive.
enum : uint8_t {
  kDocReg = 1, kDocShiftOpen = 2, kDocReceipt = 3, kDocShiftClose = 5, kDocCloseFn = 6,
  kDocRereg = 11, kDocSettlement = 21, kDocCorrection = 31,
};

// The drive's OFD container: a 32-byte header (its length, 2 bytes LE; its
// check code, CRC-16/CCITT-FALSE over the header without this field and the
// body, 2 bytes LE; message type 0xA5; document type; container version 1;
// 2 bytes service data; the drive number, 8 bytes BCD; the document number,
// 3 bytes most significant first; 12 bytes service data), then the body.
constexpr size_t kContainerHeader = 32;
constexpr size_t kExchangeHeader = 30;  // the OFD's own header in front of a ticket
constexpr uint8_t kContainerMessage = 0xA5;
constexpr uint8_t kContainerVersion = 1;
Bytes ofd_container(uint8_t doc_type, const std::string& number, uint32_t fd, const Bytes& body);
uint16_t container_crc(const uint8_t* p, size_t n);   // over the whole container but bytes 2-3
bool container_check(const uint8_t* p, size_t n);     // length, type and check code right
bool looks_like_container(const uint8_t* p, size_t n);  // length and type right

struct Doc {
  uint32_t fd = 0;
  uint8_t type = 0;
  int64_t time = 0;      // date-time of the document (seconds, civil UTC)
  uint32_t fp = 0;       // fiscal sign
  bool ticket = false;   // confirmed by the OFD
  int64_t ticket_time = 0;
  std::array<uint8_t, 18> ticket_sign{};
  Bytes aux;             // the type's own data of the find answer (0x40, from DATA 15)
  Bytes tlv;             // the whole document as a TLV list
};

struct Registration {
  uint32_t fd = 0;
  uint8_t version = 2;   // 2 = FFD 1.05, 3 = FFD 1.1
  Bytes totals;          // the answer of 0x43
};

struct OpenDoc {
  uint8_t kind = kOpenNone;
  int64_t time = 0;      // date-time of its begin command
  uint8_t version = 0;   // registration: 2 or 3
  uint8_t reason = 0;    // registration: the begin byte
  bool data = false;     // data received with 0x07
  Bytes tlv;
};

struct DriveState {
  std::string number = "9999078900001234";
  uint8_t phase = kPhaseReady;
  bool debug = true;             // test drive: 0x60 erases it
  int64_t expiry = 0;            // end of the drive's life
  unsigned regs_total = 30;      // registrations the drive allows
  unsigned capacity = 250000;    // documents the archive holds
  uint32_t last_fd = 0;
  int64_t last_time = 0;         // date-time of the last document
  bool shift_open = false;
  unsigned shift_number = 0;
  unsigned receipt_number = 0;   // receipts of the current (or last) shift
  int64_t shift_time = 0;        // date-time of the shift opening report
  int64_t shift_clock = 0;       // the drive's own clock at the opening
  uint32_t shift_fd = 0;         // FD of the shift opening report
  OpenDoc open;
  std::vector<Registration> regs;
  std::vector<Doc> docs;         // docs[i].fd == i + 1
};

// The drive's own clock: seconds of civil time (UTC), moved by tests.
class DriveClock {
 public:
  DriveClock();
  void set(int64_t unix_now);
  void add(int64_t seconds);
  int64_t now() const;

 private:
  int64_t base_ = 0;
  uint64_t base_ms_ = 0;
};

struct NewDriveOptions {
  std::string number = "9999078900001234";
  int expiry_days = 400;
  unsigned regs_total = 30;
  unsigned capacity = 250000;
  bool debug = true;
};

class Drive {
 public:
  struct Answer {
    uint8_t result = kOk;   // error number, 0 success
    Bytes data;
    bool changed = false;   // the persistent state changed
  };

  explicit Drive(DriveClock& clock) : clock_(clock) {}
  DriveState& state() { return s_; }
  const DriveState& state() const { return s_; }
  // A blank drive (phase 1, empty archive).
  void reset_new(const NewDriveOptions& o);
  // Forgets the transient state (OFD reading, TLV cursor), as at power-up.
  void power_up();

  Answer handle(uint8_t cmd, const Bytes& data);

  uint8_t warnings() const;
  void set_forced_warnings(uint8_t w) { forced_warnings_ = w; }
  uint8_t forced_warnings() const { return forced_warnings_; }
  unsigned unsent() const;
  const Doc* first_unsent() const;
  DriveClock& clock() { return clock_; }
  // The stored documents changed since the last call (their OFD ticket).
  std::vector<uint32_t> take_changed_docs() { return std::exchange(changed_docs_, {}); }

  static const char* command_name(uint8_t cmd);
  static const char* error_name(uint8_t err);

 private:
  Answer fail(uint8_t cmd, uint8_t err);
  uint8_t check_new_document(bool receipt_like, bool closing = false) const;
  uint8_t check_time(int64_t t) const;
  bool shift_over_24h(int64_t doc_time) const;
  Doc& make_doc(uint8_t type, int64_t time, Bytes drive_tlv, Bytes aux, const Bytes& extra_hash);
  uint32_t fiscal_sign(uint8_t type, uint32_t fd, int64_t time, const Bytes& body) const;
  void add_common_tags(Bytes& t, int64_t time, uint32_t fd, uint32_t fp, const std::string& inn,
                       const std::string& rn) const;
  std::string reg_inn() const;
  std::string reg_rn() const;
  Bytes ofd_message(const Doc& d) const;

  Answer do_begin_reg(uint8_t cmd, const Bytes& d);
  Answer do_make_reg(uint8_t cmd, const Bytes& d);
  Answer do_begin(uint8_t kind, const Bytes& d);
  Answer do_make_shift(bool open);
  Answer do_make_receipt(const Bytes& d);
  Answer do_make_settlement();
  Answer do_close_fn(const Bytes& d);
  Answer do_ticket(const Bytes& d);

  DriveClock& clock_;
  DriveState s_;
  uint8_t forced_warnings_ = 0;
  // Transient state, lost at power-down.
  uint8_t transport_ = 0;
  bool reading_ = false;
  uint32_t reading_fd_ = 0;
  Bytes message_;
  uint32_t awaiting_fd_ = 0;
  uint32_t cursor_fd_ = 0;
  size_t cursor_pos_ = 0;
  std::vector<std::pair<uint8_t, uint8_t>> last_errors_;
  std::vector<uint32_t> changed_docs_;
};

}  // namespace fnsim
