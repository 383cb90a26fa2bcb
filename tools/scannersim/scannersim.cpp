// scannersim [--name TEXT] [--gap MS] ROOT [CODE...]
// Makes ROOT/dev/hidraw0 a FIFO (when it is not one yet) and writes the
// device name beside it, then sends every code as the scanner does: a key
// report and a release per character, and one more empty report at the end.
// Without codes, codes are read one per line from standard input.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "scanner.h"

namespace {

struct Key { unsigned char mod = 0, usage = 0; };
Key g_keys[256];

void build_table() {
  for (int mod : {2, 0})
    for (int u = 0; u < 256; u++) {
      int c = Scanner_KeyChar(static_cast<unsigned char>(mod), static_cast<unsigned char>(u));
      if (c > 0 && c < 256) g_keys[c] = Key{static_cast<unsigned char>(mod), static_cast<unsigned char>(u)};
    }
}

// 0 sent, 1 the reader went away (a detection that only looked), -1 failure.
int send_once(const std::string& fifo, const std::string& code, unsigned gap_ms) {
  int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the reader
  if (fd < 0) {
    fprintf(stderr, "scannersim: %s: %s\n", fifo.c_str(), strerror(errno));
    return -1;
  }
  auto put = [&](unsigned char mod, unsigned char usage) {
    unsigned char r[8] = {mod, 0, usage, 0, 0, 0, 0, 0};
    if (write(fd, r, sizeof r) != sizeof r) return false;
    usleep(gap_ms * 1000);
    return true;
  };
  bool ok = true;
  for (unsigned char c : code) {
    Key k = g_keys[c];
    if (!k.usage) {
      fprintf(stderr, "scannersim: character 0x%02x has no key, left out\n", c);
      continue;
    }
    ok = ok && put(k.mod, k.usage) && put(0, 0);
  }
  ok = ok && put(0, 0);
  int err = errno;
  close(fd);
  return ok ? 0 : (err == EPIPE ? 1 : -1);
}

int send_code(const std::string& fifo, std::string code, unsigned gap_ms) {
  for (size_t at; (at = code.find("<GS>")) != std::string::npos;) code.replace(at, 4, "\x1d");
  for (int tries = 0; tries < 100; tries++) {
    int r = send_once(fifo, code, gap_ms);
    if (r <= 0) return r;
    usleep(20000);  // the whole code again to the next reader
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  std::string name = "USB 2D BarCode Scanner";
  unsigned gap = 2;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; i++) {
    if (!strcmp(argv[i], "--name") && i + 1 < argc) name = argv[++i];
    else if (!strcmp(argv[i], "--gap") && i + 1 < argc) gap = static_cast<unsigned>(atoi(argv[++i]));
    else {
      fprintf(stderr, "usage: scannersim [--name TEXT] [--gap MS] ROOT [CODE...]\n");
      return 2;
    }
  }
  if (i >= argc) {
    fprintf(stderr, "usage: scannersim [--name TEXT] [--gap MS] ROOT [CODE...]\n");
    return 2;
  }
  std::string root = argv[i++];
  std::string dev = root + "/dev";
  mkdir(dev.c_str(), 0755);
  std::string fifo = dev + "/hidraw0";
  struct stat st;
  if (lstat(fifo.c_str(), &st) != 0) {
    if (mkfifo(fifo.c_str(), 0644) != 0) {
      fprintf(stderr, "scannersim: %s: %s\n", fifo.c_str(), strerror(errno));
      return 1;
    }
  } else if (!S_ISFIFO(st.st_mode)) {
    fprintf(stderr, "scannersim: %s is not a FIFO\n", fifo.c_str());
    return 1;
  }
  std::string nf = fifo + ".name";
  FILE* f = fopen(nf.c_str(), "w");
  if (!f || fprintf(f, "%s\n", name.c_str()) < 0 || fclose(f) != 0) {
    fprintf(stderr, "scannersim: %s cannot be written\n", nf.c_str());
    return 1;
  }
  build_table();
  int rc = 0;
  if (i < argc) {
    for (; i < argc; i++) rc |= send_code(fifo, argv[i], gap);
  } else {
    for (std::string line; std::getline(std::cin, line);)
      if (!line.empty()) rc |= send_code(fifo, line, gap);
  }
  return rc ? 1 : 0;
}
