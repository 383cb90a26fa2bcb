// Receipt printer stand-in: every job's dot rows go to a file under the device
// root, and a PNG of the job is written when it is closed.
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "conf.h"
#include "kkt/devroot.h"
#include "libpos.h"

namespace {

struct Job {
  std::string rows_path;
  std::string png_path;
  int writes = 0;
};

std::mutex g_mutex;
std::map<int, Job> g_jobs;

std::string control_path() { return "/dev/printer0.ctl"; }

// The control file is read again at every call, so a test or a person can
// change the printer's state while a job runs.
std::map<std::string, std::string> control() { return pos::read_conf(control_path().c_str()); }

bool write_png(const std::string& rows_path, const std::string& png_path) {
  FILE* in = fopen(rows_path.c_str(), "rb");
  if (in == nullptr) return false;
  std::vector<unsigned char> data;
  unsigned char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, in)) > 0) data.insert(data.end(), buf, buf + n);
  fclose(in);
  size_t rows = data.size() / POS_PRINTER_ROW_BYTES;
  if (rows == 0) return true;

  std::string tmp = png_path + ".tmp";
  FILE* out = fopen(tmp.c_str(), "wb");
  if (out == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(out);
    unlink(tmp.c_str());
    return false;
  }
  png_init_io(png, out);
  // A 1-bit grey image: 0 is black, so the printer's bits are inverted.
  png_set_IHDR(png, info, POS_PRINTER_DOTS, static_cast<png_uint_32>(rows), 1, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  unsigned char row[POS_PRINTER_ROW_BYTES];
  for (size_t r = 0; r < rows; ++r) {
    for (int i = 0; i < POS_PRINTER_ROW_BYTES; ++i)
      row[i] = static_cast<unsigned char>(~data[r * POS_PRINTER_ROW_BYTES + i]);
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  bool ok = fclose(out) == 0;
  return ok && rename(tmp.c_str(), png_path.c_str()) == 0;
}

}  // namespace

namespace {

constexpr int kMaxJob = 99999;

// The next free job number, kept in "/var/printer/next-job" so that a new job
// is found with one try however many jobs the folder holds.  The number is a
// hint: the job file is made with O_EXCL, so a lost or stale counter (a crash,
// an older build that kept none, another process printing) costs a few tries
// from there, never a job written over.  It is replaced whole (a file of the
// process's own, renamed over), so it is never seen half written.
int read_next_job(const std::string& dir) {
  int fd = open((dir + "/next-job").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  char buf[16] = {};
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return 0;
  char* end = nullptr;
  long v = strtol(buf, &end, 10);
  return end != buf && (*end == '\n' || *end == 0) && v >= 1 && v <= kMaxJob ? static_cast<int>(v) : 0;
}

void write_next_job(const std::string& dir, int next) {
  char tmp[64], text[16];
  snprintf(tmp, sizeof tmp, "/next-job.%d.tmp", static_cast<int>(getpid()));
  std::string path = dir + tmp;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return;
  int len = snprintf(text, sizeof text, "%d\n", next);
  bool ok = write(fd, text, static_cast<size_t>(len)) == len;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(path.c_str(), (dir + "/next-job").c_str()) != 0) unlink(path.c_str());
}

}  // namespace

extern "C" int printer_open(const char* device, int flags) {
  (void)flags;
  if (device == nullptr) return -1;
  struct stat st{};
  if (stat(kkt::path(device).c_str(), &st) != 0) return -1;

  std::lock_guard<std::mutex> lock(g_mutex);
  std::string dir = kkt::path("/var/printer");
  if (!pos::make_dirs(dir)) return -1;
  int start = read_next_job(dir);
  if (start == 0) start = 1;  // no counter yet: found once by trying from the first
  // from the counter to the end, then (all numbers after it taken) from the first
  for (int pass = 0; pass < 2; ++pass) {
    int from = pass == 0 ? start : 1, to = pass == 0 ? kMaxJob : start - 1;
    for (int n = from; n <= to; ++n) {
      char name[32];
      snprintf(name, sizeof name, "/job-%04d", n);
      std::string rows = dir + name + ".rows";
      int fd = open(rows.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
      if (fd >= 0) {
        g_jobs[fd] = Job{rows, dir + name + ".png", 0};
        write_next_job(dir, n < kMaxJob ? n + 1 : 1);
        return fd;
      }
      if (errno != EEXIST) return -1;
    }
  }
  return -1;
}

extern "C" int printer_get_status(int fd, int* status) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_jobs.find(fd) == g_jobs.end()) return -1;
  }
  if (status != nullptr) *status = static_cast<int>(pos::conf_number(control(), "status", 0));
  return 0;
}

extern "C" int printer_write(int fd, const void* rows, int len) {
  if (rows == nullptr || len < 0) return -1;
  auto ctl = control();
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_jobs.find(fd);
  if (it == g_jobs.end()) return -1;
  Job& job = it->second;
  ++job.writes;
  if (pos::conf_number(ctl, "stuck", 0) != 0) return 0;
  if (job.writes <= pos::conf_number(ctl, "zero_writes", 0)) return 0;
  long max = pos::conf_number(ctl, "max_write", 0);
  int take = (max > 0 && len > max) ? static_cast<int>(max) : len;
  const char* p = static_cast<const char*>(rows);
  int done = 0;
  while (done < take) {
    ssize_t w = write(fd, p + done, static_cast<size_t>(take - done));
    if (w < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    done += static_cast<int>(w);
  }
  return done;
}

extern "C" int printer_close(int fd) {
  Job job;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_jobs.find(fd);
    if (it == g_jobs.end()) return -1;
    job = it->second;
    g_jobs.erase(it);
  }
  close(fd);
  write_png(job.rows_path, job.png_path);
  return 0;
}
