// The tests' own client of the drive simulator: frames and CRC written apart
// from the simulator's code, a line opened the way the register opens it, and
// the simulator process with its control socket.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kkt_test.h"

namespace fnsim_test {

using Bytes = std::vector<uint8_t>;

// CRC-16/CCITT-FALSE, bit by bit.
uint16_t crc_ccitt_false(const uint8_t* p, size_t n);
// A request frame: 0x04, LEN (CODE + DATA, little-endian), CODE, DATA, CRC low byte first.
Bytes make_frame(uint8_t cmd, const Bytes& data);

struct Reply {
  bool complete = false;  // a whole frame arrived
  bool crc_ok = false;
  uint8_t code = 0;       // whole code byte (bit 7: warnings)
  uint16_t len = 0;       // LEN field
  Bytes data;
  Bytes raw;              // every byte read
  uint8_t result() const { return code & 0x7F; }
  bool warn() const { return (code & 0x80) != 0; }
  bool ok() const { return complete && crc_ok && result() == 0; }
};

// The drive line as the register opens it: raw, 115200 8N1.
class Line {
 public:
  explicit Line(const std::string& path);
  ~Line();
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  bool is_open() const { return fd_ >= 0; }
  bool write_raw(const Bytes& b);
  Bytes read_raw(size_t max, int timeout_ms);
  Reply read_reply(int timeout_ms);
  Reply request(uint8_t cmd, const Bytes& data = {}, int timeout_ms = 5000);

 private:
  int fd_ = -1;
};

// One simulator process in a device root.
class Sim {
 public:
  explicit Sim(const kkt::test::DeviceRoot& root, std::vector<std::string> args = {});
  ~Sim();
  // Starts fnsim and waits until its control socket answers; false on failure.
  bool start();
  // SIGTERM and wait; the exit status.
  int stop();
  // Waits for the process to end by itself; the exit status or -1.
  int wait_exit(int timeout_ms);
  bool running() { return proc_.running(); }
  std::string ctl(const std::string& line) const;
  std::string log_text() const;
  void set_args(std::vector<std::string> args) { args_ = std::move(args); }

  std::string link, state, control, log;

 private:
  std::vector<std::string> args_;
  kkt::test::Process proc_;
};

// Field helpers.
Bytes dt5(int y, int mo, int d, int h, int mi);
void put16(Bytes& b, unsigned v);
void put32(Bytes& b, uint32_t v);
uint16_t get16(const Bytes& b, size_t at);
uint32_t get32(const Bytes& b, size_t at);
Bytes tlv(uint16_t tag, const Bytes& value);
Bytes tlv_text(uint16_t tag, const std::string& s);
Bytes cat(std::initializer_list<Bytes> parts);
Bytes padded(const std::string& s, size_t width);
// Splits a TLV list (false when it does not parse).
struct TlvItem {
  uint16_t tag;
  Bytes value;
};
bool parse_tlvs(const Bytes& b, std::vector<TlvItem>& out);

// The simulator's line of the drive's document fd ("doc FD TYPE TIME FP ..."),
// without its "doc FD " start: the last one of its state file state_path and
// of the journal of changes beside it (state_path + ".journal"), where the
// documents made while the simulator runs are; "" when there is none.
std::string drive_doc_line(const std::string& state_path, unsigned long fd);

// A drive document as that line gives it: type, time, fiscal sign, TLVs in hex.
struct DriveDoc {
  unsigned type = 0;
  std::string time, fp, tlv;
};
// The drive's document fd parsed from drive_doc_line (all empty when there is none).
DriveDoc drive_doc(const std::string& state_path, unsigned long fd);
// The top-level TLVs of a document's hex TLV text and those inside items
// (1059): tag -> hex value, in the document's order.
std::multimap<unsigned, std::string> doc_tags(const std::string& tlv_hex);
// The values of a little-endian number tag of doc_tags, in order.
std::vector<long> doc_numbers(const std::multimap<unsigned, std::string>& tags, unsigned tag);

// Where the document begins in an OFD message as the drive hands it out: 32
// after the container's header, 0 for a bare document.
size_t ofd_message_doc_offset(const uint8_t* m, size_t n);

// Registers a blank drive (FFD 1.05 unless v11) and returns the registration's FD.
uint32_t register_drive(Line& line, bool v11 = false, const Bytes& when = dt5(26, 12, 21, 10, 0));

}  // namespace fnsim_test
