// ofdsim: plays the OFD server for the register's OFD exchange.
//
//   ofdsim [--port N] [--bind ADDR] [--control PATH] [--log FILE] [--fault RULE]...
//
// Each connection: the 30-byte exchange header is read and checked and
// logged with the client's address, then the message of the length it gives;
// the drive's container is checked (length, check code, type 0xA5) or a bare
// document STLV is taken; the document's TLVs are logged; the answer is the
// exchange header and a ticket in the drive's container: the operator's
// confirmation (STLV 7: 1040 the document number, 1012 the time, 1078 a
// sign).  Stdout gets "ofdsim: ready on ADDR:PORT (control PATH)" once both
// sockets listen.
//
// Fault rules (KIND [count=N|always] [ms=N]), by --fault or the control
// socket's "fault" line; each fires on the next connections until used up:
//   refuse        nobody listens: connects are refused (until cleared)
//   hang          the port's queue is full: connects hang (until cleared)
//   silent        the message is read, nothing is answered (the client times out)
//   closehdr      the connection is closed after the client's header
//   trickle ms=N  the answer goes out one byte every N ms
//   zero          the answer header says length 0, nothing follows
//   long          the length says 100 bytes more than follow, then close
//   max           the length says 65535, the ticket follows, then close
//   reset         the connection is reset (RST) after the message
//   badticket     a ticket for another document (the drive refuses it)
//   badcrc        the ticket's container has a wrong check code
// Control lines (one per request, answers "ok ..." or "error ..."): ping,
// fault RULE, clear, stats ("ok messages=N tickets=N last_fd=N"), quit.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ofd_header.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Rule {
  std::string kind;
  long count = 1;  // -1 always
  unsigned ms = 50;
};

std::mutex g_mu;
std::vector<Rule> g_rules;
FILE* g_log = nullptr;
std::atomic<bool> g_quit{false};
std::atomic<unsigned> g_messages{0}, g_tickets{0}, g_last_fd{0};
std::string g_bind = "127.0.0.1";
unsigned g_port = 0;
int g_listen = -1;

void log_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void log_line(const char* fmt, ...) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (!g_log) return;
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t;
  gmtime_r(&ts.tv_sec, &t);
  fprintf(g_log, "%04d-%02d-%02dT%02d:%02d:%02d.%03ld ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
          t.tm_min, t.tm_sec, static_cast<long>(ts.tv_nsec / 1000000));
  va_list ap;
  va_start(ap, fmt);
  vfprintf(g_log, fmt, ap);
  va_end(ap);
  fputc('\n', g_log);
  fflush(g_log);
}

bool parse_rule(const std::string& text, Rule& r, std::string& why) {
  std::istringstream in(text);
  if (!(in >> r.kind)) {
    why = "empty rule";
    return false;
  }
  static const char* kinds[] = {"refuse", "hang", "silent", "closehdr", "trickle", "zero",
                                "long",   "max",    "reset",    "badticket", "badcrc"};
  bool known = false;
  for (const char* k : kinds) known = known || r.kind == k;
  if (!known) {
    why = "unknown fault " + r.kind;
    return false;
  }
  std::string w;
  while (in >> w) {
    if (w == "count=always") {
      r.count = -1;
    } else if (w.rfind("count=", 0) == 0) {
      r.count = atol(w.c_str() + 6);
    } else if (w.rfind("ms=", 0) == 0) {
      r.ms = static_cast<unsigned>(atol(w.c_str() + 3));
    } else {
      why = "bad option " + w;
      return false;
    }
  }
  if (r.count == 0) r.count = 1;
  return true;
}

// The fault for the next connection ("" none); used up as it fires.
std::string take_fault() {
  std::lock_guard<std::mutex> lock(g_mu);
  for (size_t i = 0; i < g_rules.size(); ++i) {
    Rule& r = g_rules[i];
    if (r.kind == "refuse" || r.kind == "hang") continue;
    std::string k = r.kind + " " + std::to_string(r.ms);
    if (r.count > 0 && --r.count == 0) g_rules.erase(g_rules.begin() + static_cast<long>(i));
    return k;
  }
  return "";
}

bool standing(const char* kind) {
  std::lock_guard<std::mutex> lock(g_mu);
  for (auto& r : g_rules)
    if (r.kind == kind) return true;
  return false;
}

// CRC-16/CCITT-FALSE.
uint16_t crc16(const unsigned char* p, size_t n, uint16_t c = 0xFFFF) {
  for (size_t i = 0; i < n; ++i) {
    c = static_cast<uint16_t>(c ^ (p[i] << 8));
    for (int b = 0; b < 8; ++b) c = static_cast<uint16_t>(c & 0x8000 ? (c << 1) ^ 0x1021 : c << 1);
  }
  return c;
}
uint16_t container_crc(const unsigned char* p, size_t n) { return crc16(p + 4, n - 4, crc16(p, 2)); }

bool read_all(int s, unsigned char* p, size_t n, int timeout_ms) {
  size_t done = 0;
  while (done < n) {
    pollfd f{s, POLLIN, 0};
    if (poll(&f, 1, timeout_ms) <= 0) return false;
    ssize_t r = recv(s, p + done, n - done, 0);
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

bool send_all(int s, const unsigned char* p, size_t n) {
  while (n) {
    ssize_t r = send(s, p, n, MSG_NOSIGNAL);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

void put_tlv(Bytes& b, unsigned tag, const Bytes& v) {
  b.push_back(tag & 0xFF);
  b.push_back((tag >> 8) & 0xFF);
  b.push_back(v.size() & 0xFF);
  b.push_back((v.size() >> 8) & 0xFF);
  b.insert(b.end(), v.begin(), v.end());
}
Bytes le32(uint32_t v) { return Bytes{static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                      static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)}; }

// The document's TLVs as text; fd and ffd found on the way.
std::string describe(const unsigned char* p, size_t n, int depth, uint32_t& fd, int& ffd, bool& ok) {
  std::string out;
  size_t at = 0;
  while (at < n) {
    if (n - at < 4) {
      ok = false;
      return out + " <torn>";
    }
    unsigned tag = p[at] | (p[at + 1] << 8), len = p[at + 2] | (p[at + 3] << 8);
    if (len > n - at - 4) {
      ok = false;
      return out + " <torn " + std::to_string(tag) + ">";
    }
    const unsigned char* v = p + at + 4;
    char buf[96];
    if (tag == 1040 && len == 4) {
      fd = v[0] | (v[1] << 8) | (v[2] << 16) | (static_cast<uint32_t>(v[3]) << 24);
      snprintf(buf, sizeof buf, " 1040=%u", fd);
    } else if (tag == 1012 && len == 4) {
      snprintf(buf, sizeof buf, " 1012=%u", v[0] | (v[1] << 8) | (v[2] << 16) | (static_cast<uint32_t>(v[3]) << 24));
    } else if (tag == 1209 && len == 1) {
      ffd = v[0];
      snprintf(buf, sizeof buf, " 1209=%u", v[0]);
    } else if (tag == 1041) {
      snprintf(buf, sizeof buf, " 1041=\"%.*s\"", static_cast<int>(len < 32 ? len : 32), reinterpret_cast<const char*>(v));
    } else {
      snprintf(buf, sizeof buf, " %u[%u]", tag, len);
    }
    out += buf;
    if (depth < 2 && (tag == 1059 || tag == 1084 || tag == 1174)) {
      out += "={";
      out += describe(v, len, depth + 1, fd, ffd, ok);
      out += " }";
    }
    at += 4 + len;
  }
  return out;
}

void serve(int s, std::string peer) {
  std::string fault = take_fault();
  std::string kind = fault.substr(0, fault.find(' '));
  unsigned ms = fault.empty() ? 0 : static_cast<unsigned>(atol(fault.c_str() + fault.find(' ') + 1));
  unsigned char hdr[OFD_HEADER_SIZE];
  if (!read_all(s, hdr, sizeof hdr, 10000)) {
    log_line("%s: no header", peer.c_str());
    close(s);
    return;
  }
  unsigned len = 0;
  char fn[17];
  unsigned char ver[2];
  int hok = OFD_HeaderParse(hdr, &len, fn, ver);
  log_line("%s: header %s version=%02X %02X fn=\"%s\" length=%u flags=%02X %02X %02X %02X", peer.c_str(),
       hok == 0 ? "ok" : "BAD", ver[0], ver[1], fn, len, hdr[26], hdr[27], hdr[28], hdr[29]);
  if (!fault.empty()) log_line("%s: fault %s", peer.c_str(), kind.c_str());
  if (kind == "closehdr" || hok != 0) {
    close(s);
    return;
  }
  Bytes msg(len);
  if (len && !read_all(s, msg.data(), len, 10000)) {
    log_line("%s: message short of %u bytes", peer.c_str(), len);
    close(s);
    return;
  }
  g_messages++;
  // the drive's container, or the document STLV alone
  size_t at = 0;
  bool container = len >= 36 && (msg[0] | (msg[1] << 8)) == static_cast<int>(len) && msg[4] == 0xA5;
  if (container) {
    uint16_t c = static_cast<uint16_t>(msg[2] | (msg[3] << 8));
    char num[17];
    for (int i = 0; i < 8; ++i) snprintf(num + 2 * i, 3, "%02X", msg[9 + i]);
    unsigned fdc = (msg[17] << 16) | (msg[18] << 8) | msg[19];
    log_line("%s: container length=%u crc=%s type=%u version=%u drive=%s fd=%u", peer.c_str(), len,
         c == container_crc(msg.data(), len) ? "ok" : "BAD", msg[5], msg[6], num, fdc);
    at = 32;
  } else {
    log_line("%s: no container", peer.c_str());
  }
  uint32_t fd = 0;
  int ffd = -1;
  bool ok = true;
  if (len >= at + 4) {
    unsigned type = msg[at] | (msg[at + 1] << 8), dl = msg[at + 2] | (msg[at + 3] << 8);
    if (dl > len - at - 4) {
      ok = false;
      log_line("%s: document %u torn", peer.c_str(), type);
    } else {
      std::string d = describe(msg.data() + at + 4, dl, 0, fd, ffd, ok);
      log_line("%s: document type=%u%s", peer.c_str(), type, d.c_str());
    }
  }
  if (kind == "silent") {
    unsigned char b;
    while (recv(s, &b, 1, 0) > 0) {
    }
    close(s);
    return;
  }
  if (kind == "reset") {
    linger l{1, 0};
    setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(s);
    return;
  }
  // the ticket: the operator's confirmation in the drive's container
  uint32_t tfd = kind == "badticket" ? fd + 1 : fd;
  Bytes inner;
  put_tlv(inner, 1040, le32(tfd));
  put_tlv(inner, 1012, le32(static_cast<uint32_t>(time(nullptr))));
  Bytes sign(18);
  for (size_t i = 0; i < sign.size(); ++i) sign[i] = static_cast<unsigned char>(0xC0 + i + tfd);
  put_tlv(inner, 1078, sign);
  Bytes body;
  put_tlv(body, 7, inner);
  Bytes t(32, 0);
  size_t total = 32 + body.size();
  t[0] = total & 0xFF;
  t[1] = (total >> 8) & 0xFF;
  t[4] = 0xA5;
  t[5] = 7;
  t[6] = 1;
  if (container) memcpy(t.data() + 9, msg.data() + 9, 11);  // the drive and the document number
  t.insert(t.end(), body.begin(), body.end());
  uint16_t c = container_crc(t.data(), t.size());
  if (kind == "badcrc") c ^= 0x5A5A;
  t[2] = c & 0xFF;
  t[3] = c >> 8;
  unsigned code = ver[1] == 0x00 ? 0 : ver[1] == 0x05 ? 2 : 3;
  unsigned alen = static_cast<unsigned>(t.size());
  if (kind == "zero") alen = 0;
  if (kind == "long") alen += 100;
  if (kind == "max") alen = 65535;
  unsigned char ah[OFD_HEADER_SIZE];
  OFD_HeaderFill(ah, fn, code, alen);
  Bytes out(ah, ah + OFD_HEADER_SIZE);
  if (kind != "zero") out.insert(out.end(), t.begin(), t.end());
  bool sent = true;
  if (kind == "trickle") {
    for (size_t i = 0; i < out.size() && sent && !g_quit; ++i) {
      sent = send_all(s, &out[i], 1);
      usleep(ms * 1000);
    }
  } else {
    sent = send_all(s, out.data(), out.size());
  }
  if (sent && ok) g_tickets++;
  g_last_fd = fd;
  log_line("%s: answer length=%u ticket fd=%u%s", peer.c_str(), alen, tfd, sent ? "" : " (not sent whole)");
  // a length past what was sent: the connection ends here; else wait for
  // the client to close (at most 10 s)
  if (kind != "long" && kind != "max") {
    pollfd f{s, POLLIN, 0};
    poll(&f, 1, 10000);
  }
  close(s);
}

int open_listener(int backlog = 16) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(g_port));
  inet_pton(AF_INET, g_bind.c_str(), &sa.sin_addr);
  if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(s, backlog) != 0) {
    close(s);
    return -1;
  }
  socklen_t l = sizeof sa;
  getsockname(s, reinterpret_cast<sockaddr*>(&sa), &l);
  g_port = ntohs(sa.sin_port);
  return s;
}

std::string control_line(const std::string& line) {
  std::istringstream in(line);
  std::string w;
  in >> w;
  if (w == "ping") return "ok";
  if (w == "quit") {
    g_quit = true;
    return "ok";
  }
  if (w == "clear") {
    std::lock_guard<std::mutex> lock(g_mu);
    g_rules.clear();
    return "ok";
  }
  if (w == "stats")
    return "ok messages=" + std::to_string(g_messages) + " tickets=" + std::to_string(g_tickets) +
           " last_fd=" + std::to_string(g_last_fd);
  if (w == "fault") {
    Rule r;
    std::string why, rest;
    std::getline(in, rest);
    if (!parse_rule(rest, r, why)) return "error " + why;
    std::lock_guard<std::mutex> lock(g_mu);
    g_rules.push_back(r);
    return "ok";
  }
  return "error unknown request";
}

void control_client(int c) {
  std::string buf;
  char b[256];
  ssize_t n;
  while ((n = read(c, b, sizeof b)) > 0) {
    buf.append(b, static_cast<size_t>(n));
    size_t nl;
    while ((nl = buf.find('\n')) != std::string::npos) {
      std::string a = control_line(buf.substr(0, nl)) + "\n";
      buf.erase(0, nl + 1);
      if (write(c, a.data(), a.size()) < 0) break;
    }
  }
  close(c);
}

void on_signal(int) { g_quit = true; }

}  // namespace

int main(int argc, char** argv) {
  std::string control, logpath;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> const char* {
      if (i + 1 >= argc) {
        fprintf(stderr, "ofdsim: %s needs a value\n", a.c_str());
        exit(1);
      }
      return argv[++i];
    };
    if (a == "--port") {
      g_port = static_cast<unsigned>(atol(next()));
    } else if (a == "--bind") {
      g_bind = next();
    } else if (a == "--control") {
      control = next();
    } else if (a == "--log") {
      logpath = next();
    } else if (a == "--fault") {
      Rule r;
      std::string why;
      if (!parse_rule(next(), r, why)) {
        fprintf(stderr, "ofdsim: %s\n", why.c_str());
        return 1;
      }
      g_rules.push_back(r);
    } else {
      fprintf(stderr, "ofdsim: unknown option %s\n", a.c_str());
      return 1;
    }
  }
  if (!logpath.empty() && !(g_log = fopen(logpath.c_str(), "a"))) {
    fprintf(stderr, "ofdsim: cannot open the log %s: %s\n", logpath.c_str(), strerror(errno));
    return 1;
  }
  signal(SIGPIPE, SIG_IGN);
  signal(SIGTERM, on_signal);
  signal(SIGINT, on_signal);
  g_listen = open_listener();
  if (g_listen < 0) {
    fprintf(stderr, "ofdsim: cannot listen on %s:%u: %s\n", g_bind.c_str(), g_port, strerror(errno));
    return 1;
  }
  int ctl = -1;
  if (!control.empty()) {
    ctl = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un su{};
    su.sun_family = AF_UNIX;
    if (control.size() >= sizeof su.sun_path) {
      fprintf(stderr, "ofdsim: control path too long\n");
      return 1;
    }
    memcpy(su.sun_path, control.c_str(), control.size());
    unlink(control.c_str());
    if (bind(ctl, reinterpret_cast<sockaddr*>(&su), sizeof su) != 0 || listen(ctl, 4) != 0) {
      fprintf(stderr, "ofdsim: cannot bind the control socket %s: %s\n", control.c_str(), strerror(errno));
      return 1;
    }
  }
  printf("ofdsim: ready on %s:%u (control %s)\n", g_bind.c_str(), g_port, control.empty() ? "none" : control.c_str());
  fflush(stdout);
  log_line("! listening on %s:%u", g_bind.c_str(), g_port);
  std::vector<int> fillers;  // connections that fill the queue of a hanging port
  while (!g_quit) {
    bool refuse = standing("refuse"), hang = !refuse && standing("hang");
    if (refuse && g_listen >= 0) {
      close(g_listen);
      g_listen = -1;
      log_line("! refusing");
    }
    if (!hang && !fillers.empty()) {
      for (int c : fillers) close(c);
      fillers.clear();
      close(g_listen);
      g_listen = -1;
    }
    if (hang && fillers.empty()) {
      // a queue of one taken by connections of our own, never accepted:
      // further handshakes are not answered
      if (g_listen >= 0) close(g_listen);
      g_listen = open_listener(0);
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_port = htons(static_cast<uint16_t>(g_port));
      inet_pton(AF_INET, g_bind.c_str(), &sa.sin_addr);
      for (int i = 0; i < 3; ++i) {
        int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        (void)connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        fillers.push_back(c);
      }
      log_line("! hanging");
    }
    if (!refuse && g_listen < 0) {
      g_listen = open_listener();
      log_line("! listening again");
    }
    pollfd f[2] = {{hang ? -1 : g_listen, POLLIN, 0}, {ctl, POLLIN, 0}};
    if (poll(f, 2, 100) <= 0) continue;
    if (!hang && g_listen >= 0 && (f[0].revents & POLLIN)) {
      sockaddr_in pa{};
      socklen_t pl = sizeof pa;
      int c = accept4(g_listen, reinterpret_cast<sockaddr*>(&pa), &pl, SOCK_CLOEXEC);
      if (c >= 0) {
        char ip[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &pa.sin_addr, ip, sizeof ip);
        std::thread(serve, c, std::string(ip) + ":" + std::to_string(ntohs(pa.sin_port))).detach();
      }
    }
    if (ctl >= 0 && (f[1].revents & POLLIN)) {
      int c = accept4(ctl, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) std::thread(control_client, c).detach();
    }
  }
  if (!control.empty()) unlink(control.c_str());
  log_line("! stopped");
  return 0;
}
