#include "state.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace fnsim {

namespace {
std::string hex_or_dash(const Bytes& b) { return b.empty() ? "-" : to_hex(b); }
bool dash_or_hex(const std::string& s, Bytes& out) {
  out.clear();
  return s == "-" || from_hex(s, out);
}

bool write_all(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t w = ::write(fd, s.data() + done, s.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}
}  // namespace

int save_state(const std::string& path, const DriveState& s, std::string& err) {
  std::ostringstream o;
  o << "fnsim-state 1\n";
  o << "number " << to_hex(reinterpret_cast<const uint8_t*>(s.number.data()), s.number.size()) << "\n";
  o << "phase " << unsigned(s.phase) << "\n";
  o << "debug " << (s.debug ? 1 : 0) << "\n";
  o << "expiry " << s.expiry << "\n";
  o << "regs_total " << s.regs_total << "\n";
  o << "capacity " << s.capacity << "\n";
  o << "last_fd " << s.last_fd << "\n";
  o << "last_time " << s.last_time << "\n";
  o << "shift " << (s.shift_open ? 1 : 0) << " " << s.shift_number << " " << s.receipt_number << " "
    << s.shift_time << " " << s.shift_clock << " " << s.shift_fd << "\n";
  o << "open " << unsigned(s.open.kind) << " " << s.open.time << " " << unsigned(s.open.version) << " "
    << unsigned(s.open.reason) << " " << (s.open.data ? 1 : 0) << " " << hex_or_dash(s.open.tlv) << "\n";
  for (auto& r : s.regs) o << "reg " << r.fd << " " << unsigned(r.version) << " " << hex_or_dash(r.totals) << "\n";
  for (auto& d : s.docs) {
    o << "doc " << d.fd << " " << unsigned(d.type) << " " << d.time << " " << d.fp << " " << (d.ticket ? 1 : 0)
      << " " << d.ticket_time << " " << to_hex(d.ticket_sign.data(), d.ticket_sign.size()) << " "
      << hex_or_dash(d.aux) << " " << hex_or_dash(d.tlv) << "\n";
  }
  o << "end\n";

  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    err = "cannot create " + tmp + ": " + std::strerror(errno);
    return -1;
  }
  bool ok = write_all(fd, o.str()) && ::fsync(fd) == 0;
  int e = errno;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    err = "cannot write " + path + ": " + std::strerror(ok ? errno : e);
    ::unlink(tmp.c_str());
    return -1;
  }
  std::string dir = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
  if (dir.empty()) dir = "/";
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return 0;
}

int load_state(const std::string& path, DriveState& s, std::string& err) {
  std::ifstream f(path);
  if (!f) {
    if (errno == ENOENT) return 0;
    err = "cannot open " + path + ": " + std::strerror(errno);
    return -1;
  }
  DriveState n;
  std::string line;
  int lineno = 0;
  bool ended = false, headed = false;
  auto bad = [&](const std::string& why) {
    err = path + ":" + std::to_string(lineno) + ": " + why;
    return -1;
  };
  while (std::getline(f, line)) {
    ++lineno;
    std::istringstream in(line);
    std::string key;
    in >> key;
    if (key.empty()) continue;
    if (!headed) {
      int version = 0;
      in >> version;
      if (key != "fnsim-state" || version != 1) return bad("not a state file of this simulator");
      headed = true;
      continue;
    }
    unsigned u1 = 0, u2 = 0, u3 = 0, u4 = 0;
    std::string h1, h2, h3;
    if (key == "number") {
      Bytes b;
      if (!(in >> h1) || !from_hex(h1, b)) return bad("bad number");
      n.number.assign(b.begin(), b.end());
    } else if (key == "phase") {
      if (!(in >> u1)) return bad("bad phase");
      n.phase = static_cast<uint8_t>(u1);
    } else if (key == "debug") {
      if (!(in >> u1)) return bad("bad debug");
      n.debug = u1 != 0;
    } else if (key == "expiry") {
      if (!(in >> n.expiry)) return bad("bad expiry");
    } else if (key == "regs_total") {
      if (!(in >> n.regs_total)) return bad("bad regs_total");
    } else if (key == "capacity") {
      if (!(in >> n.capacity)) return bad("bad capacity");
    } else if (key == "last_fd") {
      if (!(in >> n.last_fd)) return bad("bad last_fd");
    } else if (key == "last_time") {
      if (!(in >> n.last_time)) return bad("bad last_time");
    } else if (key == "shift") {
      if (!(in >> u1 >> n.shift_number >> n.receipt_number >> n.shift_time >> n.shift_clock >> n.shift_fd))
        return bad("bad shift");
      n.shift_open = u1 != 0;
    } else if (key == "open") {
      if (!(in >> u1 >> n.open.time >> u2 >> u3 >> u4 >> h1) || !dash_or_hex(h1, n.open.tlv))
        return bad("bad open document");
      n.open.kind = static_cast<uint8_t>(u1);
      n.open.version = static_cast<uint8_t>(u2);
      n.open.reason = static_cast<uint8_t>(u3);
      n.open.data = u4 != 0;
    } else if (key == "reg") {
      Registration r;
      if (!(in >> r.fd >> u1 >> h1) || !dash_or_hex(h1, r.totals) || r.fd == 0) return bad("bad registration");
      r.version = static_cast<uint8_t>(u1);
      n.regs.push_back(std::move(r));
    } else if (key == "doc") {
      Doc d;
      Bytes sign;
      if (!(in >> d.fd >> u1 >> d.time >> d.fp >> u2 >> d.ticket_time >> h1 >> h2 >> h3) ||
          !from_hex(h1, sign) || sign.size() != 18 || !dash_or_hex(h2, d.aux) || !dash_or_hex(h3, d.tlv))
        return bad("bad document");
      if (d.fd != n.docs.size() + 1) return bad("documents out of order");
      d.type = static_cast<uint8_t>(u1);
      d.ticket = u2 != 0;
      std::copy(sign.begin(), sign.end(), d.ticket_sign.begin());
      n.docs.push_back(std::move(d));
    } else if (key == "end") {
      ended = true;
      break;
    } else {
      return bad("unknown line '" + key + "'");
    }
  }
  if (!headed || !ended) {
    err = path + ": incomplete state file";
    return -1;
  }
  if (n.last_fd != n.docs.size()) {
    err = path + ": last_fd does not match the documents";
    return -1;
  }
  for (auto& r : n.regs) {
    if (r.fd > n.docs.size() || r.totals.size() < 48) {
      err = path + ": registration of a missing document";
      return -1;
    }
  }
  s = std::move(n);
  return 1;
}

}  // namespace fnsim
