// File-backed storage of the fiscal core and its clock.
#include "storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "kkt/devroot.h"

namespace core {

unsigned char WBuff[260];

namespace {

std::mutex g_storage_lock;  // one transfer at a time (start-up and core thread)
const StorageObserver* g_observer = nullptr;

// The file calls of the storage, each shown to the observer once made.
int Open(const std::string& path, int flags, mode_t mode = 0600) {
  int fd = open(path.c_str(), flags, mode);
  if (fd >= 0 && g_observer && g_observer->opened) g_observer->opened(fd, path.c_str(), flags);
  return fd;
}
int Close(int fd) {
  if (g_observer && g_observer->closed) g_observer->closed(fd);
  return close(fd);
}
int Sync(int fd, bool data_only) {
  int r = data_only ? fdatasync(fd) : fsync(fd);
  if (r == 0 && g_observer && g_observer->synced) g_observer->synced(fd);
  return r;
}
int Rename(const std::string& from, const std::string& to) {
  int r = rename(from.c_str(), to.c_str());
  if (r == 0 && g_observer && g_observer->renamed) g_observer->renamed(from.c_str(), to.c_str());
  return r;
}
int Unlink(const std::string& path) {
  int r = unlink(path.c_str());
  if (r == 0 && g_observer && g_observer->removed) g_observer->removed(path.c_str());
  return r;
}
ssize_t Pwrite(int fd, const void* data, size_t len, off_t off) {
  ssize_t n = pwrite(fd, data, len, off);
  if (n > 0 && g_observer && g_observer->wrote) g_observer->wrote(fd, (long long)off, data, (size_t)n);
  return n;
}

const char* FixedName(int kind) {
  switch (kind) {
    case kStorageFn: return "/home/user0/kx/fn.txt";
    case kStorageJournal: return "/home/user0/kx/skl.txt";
    default: return "/home/user0/kx/cmos.txt";
  }
}

// Flushes the entries of a folder (a rename or a new file in it) to disk.
bool SyncDir(const std::string& dir) {
  int fd = Open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = Sync(fd, false) == 0;
  Close(fd);
  return ok;
}

// The files' folder; a folder made now is made durable in its parent, so a
// power cut does not take it and the files in it away.
void MakeDir() {
  std::string dir = kkt::path("/home/user0/kx");
  if (mkdir(dir.c_str(), 0700) == 0) SyncDir(dir.substr(0, dir.rfind('/')));
}

// Moves all len bytes at off through io (pread or pwrite), going on after a
// signal; false on an error or at the end of the file.
template <typename Byte, typename Io>
bool TransferAll(int fd, Byte* p, size_t len, off_t off, Io io) {
  while (len > 0) {
    ssize_t n = io(fd, p, len, off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= (size_t)n;
    off += n;
  }
  return true;
}

bool WriteAll(int fd, const void* data, size_t len, off_t off) {
  return TransferAll(fd, static_cast<const unsigned char*>(data), len, off, Pwrite);
}

bool ReadAll(int fd, void* data, size_t len, off_t off) {
  return TransferAll(fd, static_cast<unsigned char*>(data), len, off, pread);
}


// The descriptors of the files stay open between transfers.  One is used
// while it still names the file of the current device root at its size
// (a file replaced, removed or cut by anyone is opened again).
struct OpenFile {
  std::string path;
  int fd = -1;
  bool dirty = false;  // written since its last flush to disk
  unsigned syncs = 0;  // flushes to disk made by StorageSync
};
OpenFile g_open[3];  // fn.txt, skl.txt, cmos.txt; under g_storage_lock

OpenFile& Slot(int kind) { return g_open[kind == kStorageFn ? 0 : kind == kStorageJournal ? 1 : 2]; }

void Forget(int kind) {
  OpenFile& f = Slot(kind);
  if (f.fd >= 0) Close(f.fd);
  f.fd = -1;
  f.dirty = false;
  f.path.clear();
}

// What the last whole-file write left at the CMOS file's path, to tell an
// unchanged image from a changed one without writing it.
struct WrittenImage {
  std::string path;
  std::vector<unsigned char> bytes;
  struct stat st{};
};
WrittenImage g_written;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

int OpenLocked(int kind, int flags, char* recreated);

// The open read-write descriptor of kind's file (checked or re-created), or -1.
int Held(int kind) {
  OpenFile& f = Slot(kind);
  std::string path = StoragePath(kind);
  if (f.fd >= 0) {
    struct stat st;
    if (f.path == path && fstat(f.fd, &st) == 0 && st.st_nlink > 0 && st.st_size == (off_t)StorageSize(kind))
      return f.fd;
    if (f.dirty && f.path == path) Sync(f.fd, true);
    Forget(kind);
  }
  int fd = OpenLocked(kind, O_RDWR, nullptr);
  if (fd < 0) return -1;
  f.fd = fd;
  f.path = path;
  f.dirty = false;
  return fd;
}

// Writes the whole content to "<path>.tmp", flushes it and renames it over
// path.  The caller holds g_storage_lock.
bool ReplaceFile(int kind, const void* data, size_t len, bool fill_ff) {
  std::string path = StoragePath(kind);
  std::string tmp = path + ".tmp";
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
  int fd = Open(tmp, flags);
  if (fd < 0 && errno == ENOENT) {  // the folder is gone: made again
    MakeDir();
    fd = Open(tmp, flags);
  }
  if (fd < 0) return false;
  bool ok = true;
  if (fill_ff) {
    std::vector<unsigned char> chunk(64 * 1024, 0xFF);
    size_t done = 0;
    while (ok && done < len) {
      size_t n = len - done < chunk.size() ? len - done : chunk.size();
      ok = WriteAll(fd, chunk.data(), n, (off_t)done);
      done += n;
    }
  } else if (len > 0) {
    ok = WriteAll(fd, data, len, 0);
  }
  if (ok) ok = Sync(fd, false) == 0;
  if (Close(fd) != 0) ok = false;
  if (ok) ok = Rename(tmp, path) == 0;
  if (!ok) {
    Unlink(tmp);
    return false;
  }
  Forget(kind);  // the held descriptor names the replaced file
  // The new file is the one found after a power cut only once the folder's
  // entry is on disk: until then the write has not succeeded.
  return SyncDir(kkt::path("/home/user0/kx"));
}

int CreateLocked(int kind) {
  std::string path = StoragePath(kind);
  MakeDir();
  if (kind == kStorageFn || kind == kStorageJournal) {
    if (!ReplaceFile(kind, nullptr, (size_t)StorageSize(kind), true)) return -1;
    return Open(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  }
  return Open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
}

int OpenLocked(int kind, int flags, char* recreated) {
  std::string path = StoragePath(kind);
  int fd = Open(path, flags | O_CLOEXEC | O_NOFOLLOW);
  bool good = false;
  if (fd >= 0) {
    off_t end = lseek(fd, 0, SEEK_END);
    good = end == (off_t)StorageSize(kind);
    Close(fd);
  }
  if (recreated) *recreated = good ? 0 : 1;
  if (!good) {
    int nfd = CreateLocked(kind);
    if (nfd >= 0) Close(nfd);
  }
  return Open(path, flags | O_CLOEXEC | O_NOFOLLOW);
}

bool InRange(int kind, long long offset, long long len) {
  return offset >= 0 && len >= 0 && offset + len <= StorageSize(kind);
}

}  // namespace

void StorageSetObserver(const StorageObserver* o) {
  std::lock_guard<std::mutex> g(g_storage_lock);
  for (int kind : {kStorageFn, kStorageJournal, kStorageCmos}) {
    OpenFile& f = Slot(kind);
    if (f.fd >= 0 && f.dirty) Sync(f.fd, true);
    Forget(kind);
  }
  g_observer = o;
}

std::string StoragePath(int kind) { return kkt::path(FixedName(kind)); }

int StorageSize(int kind) {
  switch (kind) {
    case kStorageFn: return kFnFileSize;
    case kStorageJournal: return kJournalFileSize;
    default: return kCmosFileSize;
  }
}

int StorageCreate(int kind) {
  std::lock_guard<std::mutex> g(g_storage_lock);
  return CreateLocked(kind);
}

int StorageOpen(int kind, int flags, char* recreated) {
  std::lock_guard<std::mutex> g(g_storage_lock);
  return OpenLocked(kind, flags, recreated);
}

int StorageRead(int kind, int offset, void* buf, unsigned short size) {
  if (!buf || !InRange(kind, offset, size)) return 0;
  std::lock_guard<std::mutex> g(g_storage_lock);
  int fd = Held(kind);
  if (fd < 0) return 0;
  std::vector<unsigned char> tmp(size);
  if (!ReadAll(fd, tmp.data(), size, offset)) return 0;
  if (size) memcpy(buf, tmp.data(), size);
  return 1;
}

int StorageReadToWBuff(unsigned char kind, int offset, int size) {
  if (size < 0 || size > 256) return 0;
  return StorageRead(kind, offset, WBuff + 1, (unsigned short)size);
}

int StorageWrite(int kind, int offset, const void* data, unsigned short len) {
  if ((!data && len) || !InRange(kind, offset, len)) return 0;
  std::lock_guard<std::mutex> g(g_storage_lock);
  if (kind == kStorageJournal) {
    // in place; flushed to disk by StorageSync at the end of the command
    int fd = Held(kind);
    if (fd < 0) return 0;
    Slot(kind).dirty = true;
    return WriteAll(fd, data, len, offset) ? 1 : 0;
  }
  // Small files: read, patch and replace the whole file in one step.
  std::vector<unsigned char> image((size_t)StorageSize(kind), kind == kStorageFn ? 0xFF : 0x00);
  int fd = Held(kind);
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size == (off_t)image.size() &&
      !ReadAll(fd, image.data(), image.size(), 0))
    return 0;  // the old content cannot be read: do not replace it blindly
  if (len) memcpy(image.data() + offset, data, len);
  return ReplaceFile(kind, image.data(), image.size(), false) ? 1 : 0;
}

int StorageWriteAt(unsigned char kind, int offset, const void* data, int len) {
  if (len < 0 || len > 0xFFFF) return 0;
  return StorageWrite(kind, offset, data, (unsigned short)len);
}

int StorageWriteBlock(unsigned char kind, int block, const void* data) {
  if (block < 0) return 0;
  return StorageWrite(kind, block * kStorageBlock, data, kStorageBlock);
}

int StorageWriteFile(int kind, const void* data, int len) {
  if (!data || len != StorageSize(kind)) return 0;
  std::lock_guard<std::mutex> g(g_storage_lock);
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::string path = StoragePath(kind);
  struct stat st;
  bool tracked = kind != kStorageFn && kind != kStorageJournal;
  if (tracked && g_written.path == path && stat(path.c_str(), &st) == 0 && SameFile(st, g_written.st) &&
      memcmp(g_written.bytes.data(), bytes, (size_t)len) == 0)
    return 1;  // the file holds these bytes already
  if (tracked) g_written.path.clear();
  if (!ReplaceFile(kind, data, (size_t)len, false)) return 0;
  if (tracked && stat(path.c_str(), &st) == 0) {
    g_written.path = path;
    g_written.bytes.assign(bytes, bytes + len);
    g_written.st = st;
  }
  return 1;
}

int StorageSync(int kind) {
  std::lock_guard<std::mutex> g(g_storage_lock);
  OpenFile& f = Slot(kind);
  if (!f.dirty || f.fd < 0) return 1;
  if (Sync(f.fd, true) != 0) return 0;
  f.dirty = false;
  ++f.syncs;
  return 1;
}

unsigned StorageSyncCount(int kind) {
  std::lock_guard<std::mutex> g(g_storage_lock);
  return Slot(kind).syncs;
}

int StorageEraseSegment(int, int) { return 1; }

void PackClock(int year, int month, int day, int hour, int minute, unsigned short* date,
               unsigned short* minutes) {
  int y = (year >= 2000 && year <= 2095) ? year - 1996 : (((year - 2096) % 128) + 128) % 128;
  *date = (unsigned short)((day & 31) | ((month & 15) << 5) | ((y & 127) << 9));
  *minutes = (unsigned short)(hour * 60 + minute);
}

int ReadClock(char* date, char* time_out) {
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  unsigned short d, t;
  PackClock(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, &d, &t);
  if (date) {
    date[0] = (char)(d & 0xFF);
    date[1] = (char)(d >> 8);
  }
  if (time_out) {
    time_out[0] = (char)(t & 0xFF);
    time_out[1] = (char)(t >> 8);
  }
  return 1;
}

}  // namespace core
