/*
 * Drives the simulator from outside, as a host would, and looks at what it leaves on disk. Sim
 * starts the process and asks it for a ping until it answers; Line then opens the simulator's
 * link, and request sends one frame and reads one reply. register_drive builds on request to bring
 * a blank drive into use. The document functions bypass the line: they find a document in the
 * state files as text, and doc_tags and doc_numbers take its hex TLVs apart.
 */
#include "fnsim_client.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "kkt/clock.h"

namespace fnsim_test {

uint16_t crc_ccitt_false(const uint8_t* p, size_t n) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < n; ++i) {
    // Each byte enters at the top of the register, since bits are worked off from the high end.
    crc ^= static_cast<uint16_t>(p[i] << 8);
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
  }
  return crc;
}

Bytes make_frame(uint8_t cmd, const Bytes& data) {
  Bytes f{0x04};
  // The length counts the command byte as well as the data, so a frame without data carries 1.
  put16(f, static_cast<unsigned>(data.size() + 1));
  f.push_back(cmd);
  f.insert(f.end(), data.begin(), data.end());
  // The CRC starts at the length field; the leading 0x04 is not covered.
  put16(f, crc_ccitt_false(f.data() + 1, f.size() - 1));
  return f;
}

Line::Line(const std::string& path) {
  // Non-blocking, because the read and write loops keep their own deadlines; close-on-exec keeps
  // the line out of programs started later. On failure fd_ stays -1 and is_open() tells the
  // caller.
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return;
  // A zeroed termios is raw mode: no echo, no line editing and no newline translation, any of
  // which would alter binary frames.
  termios t{};
  t.c_cflag = CS8 | CREAD | CLOCAL;
  cfsetispeed(&t, B115200);
  cfsetospeed(&t, B115200);
  tcflush(fd_, TCIOFLUSH);
  tcsetattr(fd_, TCSANOW, &t);
}

Line::~Line() {
  if (fd_ >= 0) ::close(fd_);
}

bool Line::write_raw(const Bytes& b) {
  size_t done = 0;
  uint64_t deadline = kkt_monotonic_ms() + 5000;
  while (done < b.size()) {
    ssize_t w = ::write(fd_, b.data() + done, b.size() - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
    // The deadline is looked at only when a write got nowhere, so a line that keeps taking bytes
    // is not cut off at five seconds.
    if (kkt_monotonic_ms() >= deadline) return false;
    pollfd p{fd_, POLLOUT, 0};
    poll(&p, 1, 10);
  }
  return true;
}

// Returns what came by the deadline, which may be fewer than max bytes or none. Bytes already
// waiting are taken even with a timeout of 0, as the clock is checked only after a read that
// brought nothing.
Bytes Line::read_raw(size_t max, int timeout_ms) {
  Bytes out;
  uint64_t deadline = kkt_monotonic_ms() + static_cast<uint64_t>(timeout_ms);
  while (out.size() < max) {
    uint8_t buf[2048];
    ssize_t r = ::read(fd_, buf, std::min(sizeof buf, max - out.size()));
    if (r > 0) {
      out.insert(out.end(), buf, buf + r);
      continue;
    }
    uint64_t now = kkt_monotonic_ms();
    if (now >= deadline) break;
    pollfd p{fd_, POLLIN, 0};
    poll(&p, 1, static_cast<int>(std::min<uint64_t>(deadline - now, 50)));
  }
  return out;
}

Reply Line::read_reply(int timeout_ms) {
  Reply r;
  r.raw = read_raw(3, timeout_ms);
  if (r.raw.size() < 3) return r;
  r.len = static_cast<uint16_t>(r.raw[1] | (r.raw[2] << 8));
  // LEN bytes and the two of the CRC. The timeout starts afresh here, so a whole reply may take up
  // to twice timeout_ms.
  Bytes rest = read_raw(static_cast<size_t>(r.len) + 2, timeout_ms);
  r.raw.insert(r.raw.end(), rest.begin(), rest.end());
  // What was read stays in raw for the test to look at. LEN 0 is refused because the code byte
  // must be there.
  if (r.raw[0] != 0x04 || r.len == 0 || rest.size() != static_cast<size_t>(r.len) + 2) return r;
  r.complete = true;
  uint16_t got = static_cast<uint16_t>(r.raw[3 + r.len] | (r.raw[4 + r.len] << 8));
  // Covers the length field and LEN bytes. With LEN 1 that is raw[1] to raw[3], the CRC lies in
  // raw[4] and raw[5], and data is empty. A wrong CRC still leaves code and data filled in.
  r.crc_ok = got == crc_ccitt_false(r.raw.data() + 1, r.len + 2u);
  r.code = r.raw[3];
  r.data.assign(r.raw.begin() + 4, r.raw.begin() + 3 + r.len);
  return r;
}

// The next bytes on the line are taken as the answer, so an earlier reply must be read out first.
// A failed write gives a Reply with complete false.
Reply Line::request(uint8_t cmd, const Bytes& data, int timeout_ms) {
  if (!write_raw(make_frame(cmd, data))) return {};
  return read_reply(timeout_ms);
}

Sim::Sim(const kkt::test::DeviceRoot& root, std::vector<std::string> args) : args_(std::move(args)) {
  link = root.path("/dev/ttyS3");
  state = root.path("/dev/ttyS3.state");
  control = root.path("/dev/ttyS3.ctl");
  log = root.path("/tmp/fnsim.log");
}

Sim::~Sim() {
  if (proc_.running()) proc_.stop(2000);
}

bool Sim::start() {
  std::vector<std::string> a{"--link", link, "--state", state, "--control", control, "--log", log};
  a.insert(a.end(), args_.begin(), args_.end());
  ::unlink(control.c_str());
  proc_ = kkt::test::Process::start(kkt::test::bin_path("fnsim"), a, log + ".out");
  // Also ends when the process dies, so that a failed start does not use up the whole wait;
  // running() is then asked again to tell the two outcomes apart.
  return kkt::test::wait_until([&] { return ctl("ping") == "ok" || !proc_.running(); }, 20000, 20) &&
         proc_.running();
}

int Sim::stop() { return proc_.stop(5000); }
int Sim::wait_exit(int timeout_ms) { return proc_.wait(timeout_ms); }

std::string Sim::ctl(const std::string& line) const {
  // The command goes through the shell with line unquoted, so its words become separate arguments.
  // Error output is dropped, and a call that prints nothing returns "".
  std::string cmd = kkt::test::bin_path("fnsim") + " ctl '" + control + "' " + line + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string Sim::log_text() const {
  std::ifstream f(log);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The year is given as its last two digits, 26 for 2026, since each field is cut to one byte.
Bytes dt5(int y, int mo, int d, int h, int mi) {
  return {static_cast<uint8_t>(y), static_cast<uint8_t>(mo), static_cast<uint8_t>(d), static_cast<uint8_t>(h),
          static_cast<uint8_t>(mi)};
}
void put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
// at() throws when the field runs past the end, so a short reply fails the test instead of reading
// stray memory.
uint16_t get16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8)); }
uint32_t get32(const Bytes& b, size_t at) { return get16(b, at) | (static_cast<uint32_t>(get16(b, at + 2)) << 16); }
Bytes tlv(uint16_t tag, const Bytes& value) {
  Bytes b;
  put16(b, tag);
  put16(b, static_cast<unsigned>(value.size()));
  b.insert(b.end(), value.begin(), value.end());
  return b;
}
Bytes tlv_text(uint16_t tag, const std::string& s) { return tlv(tag, Bytes(s.begin(), s.end())); }
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes padded(const std::string& s, size_t width) {
  Bytes b(s.begin(), s.end());
  // Cuts text longer than width as well as padding shorter text.
  b.resize(width, ' ');
  return b;
}
bool parse_tlvs(const Bytes& b, std::vector<TlvItem>& out) {
  size_t i = 0;
  while (i < b.size()) {
    if (b.size() - i < 4) return false;
    uint16_t tag = get16(b, i), len = get16(b, i + 2);
    if (b.size() - i - 4 < len) return false;
    out.push_back({tag, Bytes(b.begin() + static_cast<long>(i + 4), b.begin() + static_cast<long>(i + 4 + len))});
    i += 4u + len;
  }
  return true;
}

// Three requests in a fixed order: begin, the TLVs, then the closing data. Any refusal returns 0.
uint32_t register_drive(Line& line, bool v11, const Bytes& when) {
  if (!line.request(v11 ? 0xA2 : 0x02).ok()) return 0;
  Bytes tl = cat({tlv_text(1048, "OOO ROMASHKA"), tlv_text(1009, "MOSCOW, LENINA 1"), tlv_text(1013, "0000000001"),
                  tlv_text(1021, "IVANOV"), tlv_text(1046, "OFD"), tlv_text(1117, "shop@example.com"),
                  tlv_text(1060, "www.nalog.ru")});
  if (!v11) tl = cat({tl, tlv(1209, {2}), tlv(1189, {2})});
  if (!line.request(0x07, tl).ok()) return 0;
  Bytes d = cat({when, padded("7701234567", 12), padded("0000000001012345", 20), Bytes{0x01}, Bytes{0x00}});
  // With a five-byte when the closing data is 39 bytes, and these 13 more make it 52.
  if (v11) d = cat({d, Bytes{0x00}, padded("7704358518", 12)});
  Reply r = line.request(v11 ? 0xA3 : 0x03, d);
  if (!r.ok() || r.data.size() != 8) return 0;
  return get32(r.data, 0);
}

std::string drive_doc_line(const std::string& state_path, unsigned long fd) {
  // The blank after the number keeps document 1 from matching "doc 12 ".
  std::string want = "doc " + std::to_string(fd) + " ", line, found;
  // The journal comes second so that its newer line replaces the one from the base. A missing file
  // simply yields no lines.
  for (const std::string& file : {state_path, state_path + ".journal"}) {
    std::ifstream f(file);
    while (std::getline(f, line))
      if (line.rfind(want, 0) == 0) found = line.substr(want.size());
  }
  return found;
}

DriveDoc drive_doc(const std::string& state_path, unsigned long fd) {
  DriveDoc d;
  std::istringstream in(drive_doc_line(state_path, fd));
  // These four words stand between the fiscal sign and the TLVs and are read only to step over
  // them.
  std::string ticket, tt, ts, aux;
  in >> d.type >> d.time >> d.fp >> ticket >> tt >> ts >> aux >> d.tlv;
  return d;
}

std::multimap<unsigned, std::string> doc_tags(const std::string& tlv) {
  std::vector<uint8_t> b;
  for (size_t i = 0; i + 1 < tlv.size(); i += 2) b.push_back((uint8_t)strtoul(tlv.substr(i, 2).c_str(), nullptr, 16));
  std::multimap<unsigned, std::string> out;
  std::function<void(size_t, size_t)> walk = [&](size_t at, size_t end) {
    while (at + 4 <= end) {
      unsigned tag = b[at] | (b[at + 1] << 8), len = b[at + 2] | (b[at + 3] << 8);
      if (at + 4 + len > end) break;
      // The value is cut from the hex text, where byte k starts at character 2k: in "F403010005"
      // tag 1012 has length 1 and its value is the two characters from 8, "05".
      out.emplace(tag, tlv.substr(2 * (at + 4), 2 * len));
      // An item is kept whole under 1059 and its inner tags are added after it, into the same map.
      if (tag == 1059) walk(at + 4, at + 4 + len);
      at += 4 + len;
    }
  };
  walk(0, b.size());
  return out;
}

std::vector<long> doc_numbers(const std::multimap<unsigned, std::string>& tags, unsigned tag) {
  std::vector<long> v;
  auto range = tags.equal_range(tag);
  for (auto it = range.first; it != range.second; ++it) {
    long x = 0;
    // Goes from the last byte to the first, the highest being last: "2C01" gives 1, then 1 * 256 +
    // 44 = 300. An empty value gives 0.
    for (size_t i = it->second.size(); i >= 2; i -= 2) x = x * 256 + strtol(it->second.substr(i - 2, 2).c_str(), nullptr, 16);
    v.push_back(x);
  }
  return v;
}

// All three marks must agree for 32. The size is tested first, so short input gives 0 without a
// byte being read.
size_t ofd_message_doc_offset(const uint8_t* m, size_t n) {
  // the container: its length first (little-endian), message type 0xA5
  if (n >= 36 && (size_t)(m[0] | (m[1] << 8)) == n && m[4] == 0xA5) return 32;
  return 0;
}

}  // namespace fnsim_test
