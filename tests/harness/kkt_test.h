// Test harness: temporary device roots with their own queue keys, child
// programs stopped by pid, pseudo-terminals, the printer stand-in's jobs, and
// waits with a deadline.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kkt::test {

// Path of a program built by this project ("kkt", "fnsim", ...), for exec.
std::string bin_path(const std::string& name);
// Path for exec of the running test program itself.
std::string self_exe();
// Path of a file of the source tree.
std::string source_path(const std::string& relative);

// A temporary device root with its own service and card keys.  The
// constructor sets KKT_ROOT, KKT_SERVICE_KEY and KKT_CARD_KEY for this process
// (and so for the children it starts) and creates the fixed folders; the
// destructor removes the queues of its keys and the folder (kept when
// KKT_KEEP_ROOT is set, for a person to look at).
class DeviceRoot {
 public:
  DeviceRoot();
  ~DeviceRoot();
  DeviceRoot(const DeviceRoot&) = delete;
  DeviceRoot& operator=(const DeviceRoot&) = delete;

  const std::string& dir() const { return dir_; }
  // root + fixed place ("/dev/ttyS3" -> "<root>/dev/ttyS3").
  std::string path(const std::string& fixed) const { return dir_ + fixed; }
  key_t service_key() const { return service_key_; }
  key_t card_key() const { return card_key_; }
  // Sets the environment variables of this root again (after another root).
  void activate() const;
  // Writes a file under the root (folders created), e.g. "/dev/printer0.ctl".
  void write_file(const std::string& fixed, const std::string& content) const;
  std::string read_file(const std::string& fixed) const;
  bool exists(const std::string& fixed) const;
  // Links the built kkt at "/home/user0/kkt/kkt" under the root.
  void install_kkt() const;

 private:
  std::string dir_;
  key_t service_key_;
  key_t card_key_;
};

// A child program.  Never signalled by name: only by its own pid.
class Process {
 public:
  Process() = default;
  // Starts path with args (argv[0] is path); stdout and stderr go to log_path
  // when given, else they are inherited.
  static Process start(const std::string& path, const std::vector<std::string>& args,
                       const std::string& log_path = {});
  Process(Process&& o) noexcept;
  Process& operator=(Process&& o) noexcept;
  ~Process();

  pid_t pid() const { return pid_; }
  bool running();
  // Waits up to timeout_ms for the end; the exit status as from waitpid, or -1.
  int wait(int timeout_ms);
  // SIGTERM, then SIGKILL after grace_ms; returns the wait status.
  int stop(int grace_ms = 3000);
  // SIGKILL at once and reap.
  void kill_hard();
  // Forgets the child without signalling it.
  void release() { pid_ = -1; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// Stops a process that this test did not start itself but knows the pid of
// (a server forked by a program): SIGTERM, then SIGKILL.
void stop_pid(pid_t pid, int grace_ms = 3000);
bool pid_alive(pid_t pid);
// The program a live process runs (its /proc/<pid>/exe; a program of a cross
// build run under the emulator is named by the emulator's command line); ""
// when the process is gone or cannot be looked at.
std::string program_of(pid_t pid);
// True in a cross build whose test programs run under an emulator: its
// signals and scheduling are the emulator's, not the terminal's, so tests of
// speed (wake-ups, answer latency) measure the host build only.
bool under_emulator();

// A pseudo-terminal pair; the slave can be linked at a device path.
class Pty {
 public:
  Pty();  // opens a raw pair; master non-blocking
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int master() const { return master_; }
  const std::string& slave_name() const { return slave_; }
  // Makes path a symbolic link to the slave.
  bool link_at(const std::string& path) const;
  // Writes all bytes to the master.
  bool write(const void* data, size_t n) const;
  // Reads what arrives on the master within timeout_ms (up to max bytes).
  std::vector<uint8_t> read(size_t max, int timeout_ms) const;

 private:
  int master_ = -1;
  int slave_keep_ = -1;  // keeps the slave side open so the master never sees EOF/EIO
  std::string slave_;
};

// One print job of the printer stand-in.
struct PrintJob {
  std::string rows_path;
  std::string png_path;
  std::vector<std::array<uint8_t, 48>> rows;
  bool dot(int x, int y) const { return (rows[y][x / 8] >> (7 - x % 8)) & 1; }
};
// Every job of the root, oldest first.
std::vector<PrintJob> printer_jobs(const DeviceRoot& root);

// The local time now to the minute as the drive simulator's --time takes it
// ("2026-12-27T01:20"): a drive whose clock is the register's.
std::string local_time_iso();

// Polls pred every poll_ms until it is true or timeout_ms has passed.
bool wait_until(const std::function<bool()>& pred, int timeout_ms, int poll_ms = 10);

// One request line on a test peer's control socket (the drive simulator's);
// the answer line without its newline, "" when the socket cannot be reached.
std::string control_line(const std::string& socket_path, const std::string& line);
// A number of a peer's status line by its key (" fd=5" gives 5 for "fd"); -1
// when the key is missing.
long status_value(const std::string& status, const std::string& key);

// A clock for tests: replaces the system's millisecond clock while it lives.
class FakeClock {
 public:
  explicit FakeClock(uint64_t start_ms = 1000000);
  ~FakeClock();
  void advance(uint64_t ms);
  void set(uint64_t ms);
  uint64_t now() const;
};

}  // namespace kkt::test
