// sntpsim: answers SNTP requests on 127.0.0.1 by a script of answers.
//
//   sntpsim --port-file FILE [--port N] [--script A,B,...] [--log FILE]
//
// Each request takes the next item of the script (the last one repeats):
//   good       a server answer with the host's time
//   time=N     a good answer whose transmit time is unix seconds N
//   short      the answer cut to 47 bytes
//   long       the answer with 4 extra bytes
//   mode3      mode 3 (a client packet) instead of 4
//   kod        stratum 0 (kiss-of-death), transmit time 0
//   alarm      leap indicator 3 (not synchronised)
//   stratum16  stratum 16
//   zero       transmit time 0
//   origin     an originate time that does not echo the request
//   silent     no answer
// The port is written to the port file once the socket is bound (0: the
// system picks one).  Each request is logged: "request N item".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

void Put64(unsigned char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (56 - 8 * i));
}

uint64_t NtpOf(int64_t unix, uint32_t frac) {
  uint64_t s = static_cast<uint64_t>(unix + 2208988800LL) & 0xFFFFFFFFULL;
  return (s << 32) | frac;
}

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    size_t c = s.find(',', at);
    out.push_back(s.substr(at, c == std::string::npos ? std::string::npos : c - at));
    if (c == std::string::npos) break;
    at = c + 1;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string script = "good", portFile, logFile;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string o = argv[i];
    if (o == "--port") port = atoi(argv[i + 1]);
    else if (o == "--script") script = argv[i + 1];
    else if (o == "--port-file") portFile = argv[i + 1];
    else if (o == "--log") logFile = argv[i + 1];
    else {
      fprintf(stderr, "sntpsim: unknown option %s\n", o.c_str());
      return 2;
    }
  }
  signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> items = Split(script);
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    perror("sntpsim: socket");
    return 1;
  }
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    perror("sntpsim: bind");
    return 1;
  }
  socklen_t al = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &al);
  if (!portFile.empty()) {
    std::string tmp = portFile + ".tmp";
    FILE* f = fopen(tmp.c_str(), "w");
    if (f == nullptr || fprintf(f, "%u\n", ntohs(a.sin_port)) < 0 || fclose(f) != 0 ||
        rename(tmp.c_str(), portFile.c_str()) != 0) {
      perror("sntpsim: port file");
      return 1;
    }
  }
  FILE* log = logFile.empty() ? nullptr : fopen(logFile.c_str(), "a");
  size_t n = 0;
  for (;;) {
    unsigned char req[512];
    struct sockaddr_in from = {};
    socklen_t fl = sizeof from;
    ssize_t got = recvfrom(fd, req, sizeof req, 0, reinterpret_cast<sockaddr*>(&from), &fl);
    if (got < 0) continue;
    const std::string item = items[n < items.size() ? n : items.size() - 1];
    ++n;
    if (log != nullptr) {
      fprintf(log, "request %zu %s\n", n, item.c_str());
      fflush(log);
    }
    if (item == "silent") continue;
    unsigned char ans[52] = {};
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    int64_t now = tv.tv_sec;
    if (item.rfind("time=", 0) == 0) now = atoll(item.c_str() + 5);
    ans[0] = (0 << 6) | (4 << 3) | 4;  // LI 0, version 4, server
    ans[1] = 2;                        // stratum
    ans[2] = 6;
    ans[3] = 0xEC;
    memcpy(ans + 12, "LOCL", 4);
    const uint64_t t = NtpOf(now, 0x80000000U);
    Put64(ans + 16, t);  // reference
    if (got >= 48) memcpy(ans + 24, req + 40, 8);  // originate: the request's transmit
    Put64(ans + 32, t);  // receive
    Put64(ans + 40, t);  // transmit
    size_t len = 48;
    if (item == "short") len = 47;
    else if (item == "long") len = 52;
    else if (item == "mode3") ans[0] = (4 << 3) | 3;
    else if (item == "kod") {
      ans[1] = 0;
      memcpy(ans + 12, "DENY", 4);
      memset(ans + 16, 0, 8);
      memset(ans + 32, 0, 16);
    } else if (item == "alarm") ans[0] = (3 << 6) | (4 << 3) | 4;
    else if (item == "stratum16") ans[1] = 16;
    else if (item == "zero") memset(ans + 40, 0, 8);
    else if (item == "origin") ans[24] ^= 0x55;
    sendto(fd, ans, len, 0, reinterpret_cast<sockaddr*>(&from), fl);
  }
}
