// fnsim: the fiscal drive simulator.  See tools/fnsim/README.md.
#include <cstdio>
#include <cstring>
#include <string>

#include "kkt/devroot.h"
#include "server.h"
#include "util.h"

namespace {

void usage(FILE* f) {
  std::fputs(
      "usage: fnsim [options]            serve a simulated fiscal drive on a pty\n"
      "       fnsim ctl SOCKET WORDS...  send one control command to a running fnsim\n"
      "options:\n"
      "  --link PATH        link the pty slave here (default $KKT_ROOT/dev/ttyS3)\n"
      "  --state FILE       the drive's state file (default LINK.state)\n"
      "  --control PATH     control socket (default LINK.ctl)\n"
      "  --log FILE         append a readable log of every exchange\n"
      "  --time ISO         the drive clock at start, YYYY-MM-DDTHH:MM[:SS] (default: system time)\n"
      "  --fault RULE       arm a fault before the first request (repeatable)\n"
      "  --warnings N       warning flags reported from the start\n"
      "  --gap-ms N         drop an unfinished request frame after N ms (default 1000)\n"
      "  --compact-at N     rewrite the state file once its journal has N bytes (and more than\n"
      "                     the state file; default 262144)\n"
      "for a new drive (no state file yet):\n"
      "  --number DIGITS    drive number, 16 characters (default 9999078900001234)\n"
      "  --expiry-days N    lifetime from today (default 400)\n"
      "  --registrations N  registrations allowed (default 30)\n"
      "  --capacity N       documents the archive holds (default 250000)\n"
      "  --serial           a serial drive: refuses the test erase 0x60\n",
      f);
}

// Both bounds are inclusive. out is already written when the range check fails, so callers may use
// it only after a true result.
bool num_arg(const char* s, int64_t lo, int64_t hi, int64_t& out) {
  return fnsim::parse_num(s, out) && out >= lo && out <= hi;
}

}  // namespace

// Runs in one of two ways: with "ctl" as the first argument it is a client that sends one line and
// exits, otherwise it collects options and becomes the simulator. "ctl" is looked for only in
// first place, so it cannot follow an option.
int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "ctl") == 0) {
    if (argc < 4) {
      usage(stderr);
      return 1;
    }
    std::string line;
    // The words are joined by single spaces: "fnsim ctl S clock add 60" sends the line "clock add
    // 60".
    for (int i = 3; i < argc; ++i) line += (i > 3 ? " " : "") + std::string(argv[i]);
    std::string err;
    std::string answer = fnsim::control_request(argv[2], line, err);
    // An empty err here means that the socket was reached but brought no answer text.
    if (answer.empty()) {
      std::fprintf(stderr, "fnsim ctl: %s\n", err.empty() ? "no answer" : err.c_str());
      return 1;
    }
    std::puts(answer.c_str());
    // The exit status follows the start of the answer: "ok 3" gives 0, "error ..." gives 1.
    return answer.rfind("ok", 0) == 0 ? 0 : 1;
  }

  fnsim::ServerOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Steps i through the captured reference, so the loop's own ++i then moves past the value. A
    // missing value ends the process here, so callers need no null check.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "fnsim: %s needs a value\n", a.c_str());
        std::exit(1);
      }
      return argv[++i];
    };
    int64_t n = 0;
    if (a == "--link") o.link = value();
    else if (a == "--state") o.state = value();
    else if (a == "--control") o.control = value();
    else if (a == "--log") o.log = value();
    else if (a == "--time") {
      // Kept in a variable because a second value() call would take the next argument.
      const char* v = value();
      o.time = fnsim::parse_iso(v);
      if (!o.time) {
        std::fprintf(stderr, "fnsim: bad --time '%s'\n", v);
        return 1;
      }
    } else if (a == "--fault") o.faults.push_back(value());
    else if (a == "--warnings") {
      if (!num_arg(value(), 0, 255, n)) { std::fprintf(stderr, "fnsim: bad --warnings\n"); return 1; }
      o.warnings = static_cast<uint8_t>(n);
    } else if (a == "--gap-ms") {
      if (!num_arg(value(), 10, 60000, n)) { std::fprintf(stderr, "fnsim: bad --gap-ms\n"); return 1; }
      o.gap_ms = static_cast<uint64_t>(n);
    } else if (a == "--compact-at") {
      if (!num_arg(value(), 1024, 1 << 30, n)) { std::fprintf(stderr, "fnsim: bad --compact-at\n"); return 1; }
      o.compact_at = static_cast<size_t>(n);
    } else if (a == "--number") {
      std::string v = value();
      if (v.empty() || v.size() > 16) { std::fprintf(stderr, "fnsim: --number takes 1 to 16 characters\n"); return 1; }
      // The o.fresh fields count only when no state file exists yet; a loaded drive keeps its own
      // numbers.
      o.fresh.number = v;
    } else if (a == "--expiry-days") {
      if (!num_arg(value(), 0, 100000, n)) { std::fprintf(stderr, "fnsim: bad --expiry-days\n"); return 1; }
      o.fresh.expiry_days = static_cast<int>(n);
    } else if (a == "--registrations") {
      if (!num_arg(value(), 1, 255, n)) { std::fprintf(stderr, "fnsim: bad --registrations\n"); return 1; }
      o.fresh.regs_total = static_cast<unsigned>(n);
    } else if (a == "--capacity") {
      if (!num_arg(value(), 1, 100000000, n)) { std::fprintf(stderr, "fnsim: bad --capacity\n"); return 1; }
      o.fresh.capacity = static_cast<unsigned>(n);
    } else if (a == "--serial") o.fresh.debug = false;
    else if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    } else {
      std::fprintf(stderr, "fnsim: unknown option %s\n", a.c_str());
      usage(stderr);
      return 1;
    }
  }
  // The link has to be settled first, as the other two defaults are built from it: "--link /tmp/t"
  // alone gives /tmp/t.state and /tmp/t.ctl.
  if (o.link.empty()) o.link = kkt::path("/dev/ttyS3");
  if (o.state.empty()) o.state = o.link + ".state";
  if (o.control.empty()) o.control = o.link + ".ctl";
  // The result becomes the exit status: 0 after a stop, 1 for a startup problem, 2 for the state
  // file. A simulated power cut leaves through _exit with kPowerCutExit instead.
  return fnsim::run_server(o);
}
