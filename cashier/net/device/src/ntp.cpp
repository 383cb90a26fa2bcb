// Network time: the SNTP exchange and the start-up clock setting.
#include <errno.h>
#include <netdb.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "conn.h"
#include "dev_internal.h"
#include "fiscal.h"
#include "kkt/clock.h"

namespace {

// Seconds between the NTP era of 1900 and 1970.
constexpr int64_t kNtpUnixOffset = 2208988800LL;

uint64_t Be64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

// "host", "host:port", "[v6]:port", "v6" (more than one ':' and no brackets).
bool SplitServer(const char* server, std::string* host, std::string* port) {
  // "[::1]:1123" gives host "::1" and port "1123"; a bare "::1" has more than one colon, so it is
  // taken whole as the host and keeps port 123.
  std::string s(server);
  size_t b = s.find_first_not_of(" \t\r\n");
  size_t e = s.find_last_not_of(" \t\r\n");
  if (b == std::string::npos) return false;
  s = s.substr(b, e - b + 1);
  *port = "123";
  if (s[0] == '[') {
    size_t close = s.find(']');
    if (close == std::string::npos) return false;
    *host = s.substr(1, close - 1);
    if (close + 1 < s.size()) {
      if (s[close + 1] != ':') return false;
      *port = s.substr(close + 2);
    }
  } else {
    size_t colon = s.find(':');
    if (colon != std::string::npos && s.find(':', colon + 1) == std::string::npos) {
      *host = s.substr(0, colon);
      *port = s.substr(colon + 1);
    } else {
      *host = s;
    }
  }
  // The five-character cap keeps atol below from overflowing, and the digit check rejects service
  // names such as "ntp".
  if (host->empty() || port->empty() || port->size() > 5) return false;
  for (char c : *port)
    if (c < '0' || c > '9') return false;
  long p = atol(port->c_str());
  return p >= 1 && p <= 65535;
}

void BuildDate(int* day, int* month, int* year) {
  static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The text is laid out like "Jan  5 2024": the day sits at 4 and 5 with a blank for a missing
  // tens digit, giving 0 * 10 + 5, and the year starts at 7. An unknown month name leaves month at
  // 1.
  const char* b = Info_GetBuildDate();
  *month = 1;
  for (int i = 0; i < 12; ++i)
    if (strncmp(b, names[i], 3) == 0) *month = i + 1;
  *day = (b[4] == ' ' ? 0 : b[4] - '0') * 10 + (b[5] - '0');
  *year = atoi(b + 7);
}

}  // namespace

void Sntp_BuildRequest(unsigned char req[48], uint64_t* cookie) {
  memset(req, 0, 48);
  req[0] = 0x1B;  // LI 0, version 3, client
  uint64_t r = 0;
  // A short or failed read falls back to a value mixed from the clock and the process id, so a
  // request can still be built.
  if (getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
    r = (static_cast<uint64_t>(kkt_now_ms()) << 20) ^ static_cast<uint64_t>(getpid()) ^ 0x9E3779B97F4A7C15ULL;
  }
  // Zero is kept out because an answer with an empty originate field would otherwise match the
  // cookie.
  if (r == 0) r = 1;
  // Written high byte first into the transmit field. A server echoes these eight bytes as the
  // originate time, which Sntp_Check reads back from offset 24 with Be64.
  for (int i = 0; i < 8; ++i) req[40 + i] = static_cast<unsigned char>(r >> (56 - 8 * i));
  *cookie = r;
}

int Sntp_Check(const unsigned char* ans, size_t len, uint64_t cookie, int64_t* unixSeconds) {
  if (ans == nullptr || len != 48) return -1;
  const int li = ans[0] >> 6, mode = ans[0] & 7, stratum = ans[1];
  if (mode != 4) return -2;
  if (li == 3) return -3;                      // not synchronised
  if (stratum < 1 || stratum > 15) return -4;  // 0 is a kiss-of-death
  const uint64_t origin = Be64(ans + 24), transmit = Be64(ans + 40);
  if (origin != cookie) return -5;
  if (transmit == 0) return -6;
  // The upper 32 bits are whole seconds; the fraction is dropped. A seconds field of 0 gets
  // 4294967296 added and ends as unix time 2085978496, in February 2036.
  int64_t secs = static_cast<int64_t>(transmit >> 32);
  // Era 1 (from 2036) when the top bit is clear: times from 1968 to 2104.
  if ((secs & 0x80000000LL) == 0) secs += 0x100000000LL;
  if (unixSeconds != nullptr) *unixSeconds = secs - kNtpUnixOffset;
  return 0;
}

// Sends one request to the first address the lookup returns. timeout_ms bounds the wait for the
// answer, not the name lookup before it, and *unixSeconds is written on success only.
int Sntp_Query(const char* server, unsigned timeout_ms, int64_t* unixSeconds) {
  std::string host, port;
  if (server == nullptr || !SplitServer(server, &host, &port)) return -1;
  struct addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  struct addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &res) != 0 || res == nullptr) return -1;
  int fd = socket(res->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    freeaddrinfo(res);
    return -1;
  }
  int result = -1;
  // Connecting a datagram socket makes the kernel drop packets from other addresses and report a
  // refused port as an error from recv.
  if (connect(fd, res->ai_addr, res->ai_addrlen) == 0) {
    unsigned char req[48];
    uint64_t cookie = 0;
    Sntp_BuildRequest(req, &cookie);
    if (send(fd, req, sizeof req, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof req)) {
      // A fixed end time, so retries after EINTR or EAGAIN wait for the remainder and do not start
      // the timeout again.
      const uint64_t end = kkt_now_ms() + timeout_ms;
      for (;;) {
        const uint64_t now = kkt_now_ms();
        if (now >= end) break;
        struct pollfd p = {fd, POLLIN, 0};
        int n = poll(&p, 1, static_cast<int>(end - now));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Larger than the 48 bytes expected, so an overlong answer shows its excess length and
        // fails Sntp_Check instead of being cut to a fitting size.
        unsigned char ans[64];
        ssize_t got = recv(fd, ans, sizeof ans, MSG_DONTWAIT);
        if (got < 0) {
          if (errno == EINTR || errno == EAGAIN) continue;
          break;  // refused and the like
        }
        int64_t t = 0;
        if (Sntp_Check(ans, static_cast<size_t>(got), cookie, &t) == 0) {
          *unixSeconds = t;
          result = 0;
        } else {
          // The first datagram settles the result; after one that does not count there is no
          // further waiting.
          result = -2;
        }
        break;
      }
    }
  }
  close(fd);
  freeaddrinfo(res);
  return result;
}

bool Ntp_TimeIsPlausible(const struct tm* t, const char* ctrlDate) {
  if (t == nullptr) return false;
  const int d = t->tm_mday, m = t->tm_mon + 1, y = t->tm_year + 1900;
  int bd, bm, by;
  BuildDate(&bd, &bm, &by);
  if (y < by || (y == by && (m < bm || (m == bm && d < bd)))) return false;
  if (y > by + 15) return false;
  if (ctrlDate == nullptr || strlen(ctrlDate) < 6) return false;
  const int cm = (ctrlDate[2] - '0') * 10 + (ctrlDate[3] - '0');
  const int cy = 2000 + (ctrlDate[4] - '0') * 10 + (ctrlDate[5] - '0');
  // Compares whole months and ignores days. With ctrlDate "150324" the controller stands at 2024 *
  // 12 + 3 = 24291; March 2025 is 24303, a difference of 12, and passes, while April 2025 gives 13
  // and fails. A time before the controller's date passes here and is bounded by the build date
  // alone.
  return static_cast<long>(y) * 12 + m - (static_cast<long>(cy) * 12 + cm) <= 12;
}

int Ntp_ParseUtc(const char* text, bool* ok) {
  if (ok != nullptr) *ok = false;
  if (text == nullptr) return 0;
  const char* p = text;
  int sign = 1;
  if (*p == '+' || *p == '-') sign = *p++ == '-' ? -1 : 1;
  if (*p < '0' || *p > '9') return 0;
  int v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p++ - '0');
    // Stopping as soon as the value passes 24 also keeps a long run of digits from overflowing v.
    if (v > 24) return 0;
  }
  // Anything after the digits voids the whole text, so "+3:30" gives 0, not 3.
  if (*p != 0) return 0;
  if (ok != nullptr) *ok = true;
  return sign * v;
}

int Ntp_SyncTime(DevPorts* ui, mxml_node_t* ntp) {
  if (ntp == nullptr) return -1;
  const char* modeText = mxmlElementGetAttr(ntp, "mode");
  if (modeText == nullptr) return -1;
  // Bit 0 asks for the clock drift to be over 4 before going on; a clear bit 1 asks the user
  // through the form. Mode 2 therefore does neither, and text that is not a number counts as 0 and
  // brings up the form.
  const int mode = atoi(modeText);
  if (mode < 0 || mode > 3) return -1;
  mxml_node_t* first = mxmlFindElement(ntp, ntp, "server", nullptr, nullptr, MXML_DESCEND_FIRST);
  if (first == nullptr) return -1;
  FrNotifier* fr = ui != nullptr ? ui->fr : nullptr;
  bool clockRead = false;
  if (mode & 1) {
    if (FR_ReadClock(fr) != 0 || FR_ClockDrift() <= 4) return -1;
    // Spares the second clock read below when the drift check has already done it.
    clockRead = true;
  }
  if ((mode & 2) == 0) {
    if (ui == nullptr || ui->ui == nullptr) return -1;
    DevForm form;
    if (ui->ui->Form("common_dlg_ntp_time.xml", "", &form, {}) != 1) return -1;
  }
  // The controller's date bounds what a server may say.
  if (!clockRead && FR_ReadClock(fr) != 0) return -1;
  const int offset = Ntp_ParseUtc(mxmlElementGetAttr(ntp, "utc"), nullptr);
  // Both ways out of the code below release this link once: before the controller is set when a
  // time was accepted, or after the loop when no server gave one.
  const int link = Conn_OpenOfd(ui != nullptr ? ui->conn : nullptr);
  // Servers are tried in document order until one gives a plausible time; a failed query or a
  // rejected time moves on to the next.
  for (mxml_node_t* s = first; s != nullptr;
       s = mxmlFindElement(s, ntp, "server", nullptr, nullptr, MXML_NO_DESCEND)) {
    std::string name = dev::Text(s);
    if (name.empty()) continue;
    dev::Box(ui, T("СОЕДИНЕНИЕ"), dev::Format(T("ЗАПРАШИВАЕТСЯ ВРЕМЯ ОТ\n%s"), name.c_str()).c_str(), 4);
    int64_t unix = 0;
    if (Sntp_Query(name.c_str(), 5000, &unix) != 0) continue;
    time_t tt = static_cast<time_t>(unix);
    struct tm t = {};
    if (gmtime_r(&tt, &t) == nullptr) continue;
    // The hour may leave 0..23 here; mktime then normalises the fields. 22:30 with an offset of 3
    // becomes 25:30 and ends as 01:30 of the next day, with month and year carried along.
    t.tm_hour += offset;
    t.tm_isdst = -1;
    if (mktime(&t) == static_cast<time_t>(-1)) continue;
    // A time the date dialog would take only from an administrator is not
    // taken from the network either.
    if (!Ntp_TimeIsPlausible(&t, FR_State()->ctrlDate)) continue;
    Conn_Release(link);
    char date[8], hm[8];
    // The remainders hold each field to two digits, so six characters and the terminator fit in
    // the buffer. The order is DDMMYY, as in ctrlDate.
    snprintf(date, sizeof date, "%02u%02u%02u", static_cast<unsigned>(t.tm_mday) % 100,
             static_cast<unsigned>(t.tm_mon + 1) % 100, static_cast<unsigned>(t.tm_year) % 100);
    snprintf(hm, sizeof hm, "%02u%02u", static_cast<unsigned>(t.tm_hour) % 100, static_cast<unsigned>(t.tm_min) % 100);
    // A time the controller refused is no success (its box said why): the
    // caller lets the terminal follow the controller.
    if (FR_SetClock(fr, date, hm) != 0) return -1;
    dev::Box(ui, T("УСПЕШНО"),
             dev::Format(T("ПОЛУЧЕНО ВРЕМЯ ОТ NTP СЕРВЕРА\n\n%02u.%02u.%02u %02u:%02u"),
                         static_cast<unsigned>(t.tm_mday) % 100, static_cast<unsigned>(t.tm_mon + 1) % 100,
                         static_cast<unsigned>(t.tm_year) % 100, static_cast<unsigned>(t.tm_hour) % 100,
                         static_cast<unsigned>(t.tm_min) % 100)
                 .c_str(),
             1);
    return 0;
  }
  Conn_Release(link);
  dev::Box(ui, T("ОШИБКА"), T("НЕ УДАЛОСЬ ПОЛУЧИТЬ ВРЕМЯ ОТ NTP СЕРВЕРА"), 9);
  // No good time from the network: the terminal follows the controller.
  FR_SyncTerminalClock(fr);
  return -1;
}
