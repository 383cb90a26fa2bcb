// Power cuts replayed on a recorded run of the core's storage.
//
// The recorder watches the storage (StorageSetObserver) while a test runs a
// stream of commands against the real files, and keeps every open, write,
// sync, rename and removal in "/home/user0/kx".  A disk model then tells what
// a power cut at any point of the run leaves on the disk:
//   - a file's content is what its last fsync/fdatasync made durable, plus
//     any subset of the writes made since (each one dropped, kept, or torn:
//     only some of its 512-byte sectors reached the disk);
//   - the folder's entries (a new file, a rename, a removal) are those of its
//     last sync; later changes may be lost.
// States at the answers of the commands (marks) are checked to be durable:
// nothing the answered command wrote may still be lost.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "storage.h"

namespace powercut {

constexpr size_t kSector = 512;

struct Event {
  enum Kind { kOpen, kWrite, kSync, kRename, kRemove, kMark };
  Kind kind = kMark;
  int fd = -1;
  int flags = 0;
  std::string path, to;
  long long offset = 0;
  std::vector<uint8_t> data;
};

// A file of the model: what is durable and what was done to it since.
struct Op {
  bool truncate = false;
  long long offset = 0;
  std::vector<uint8_t> data;
};
struct Inode {
  std::vector<uint8_t> durable, current;
  std::vector<Op> pending;
};

inline void Apply(std::vector<uint8_t>& bytes, const Op& op) {
  if (op.truncate) {
    bytes.clear();
    return;
  }
  size_t end = (size_t)op.offset + op.data.size();
  if (bytes.size() < end) bytes.resize(end, 0);
  std::copy(op.data.begin(), op.data.end(), bytes.begin() + op.offset);
}

// The sectors of a write that land, as a mask over its sectors; only those
// parts of the write reach the bytes.
inline void ApplySectors(std::vector<uint8_t>& bytes, const Op& op, const std::vector<bool>& lands) {
  if (op.truncate) {
    if (!lands.empty() && lands[0]) bytes.clear();
    return;
  }
  size_t first = (size_t)op.offset / kSector;
  for (size_t i = 0; i < op.data.size();) {
    size_t at = (size_t)op.offset + i;
    size_t sector = at / kSector;
    size_t n = std::min(op.data.size() - i, (sector + 1) * kSector - at);
    if (lands[sector - first]) {
      if (bytes.size() < at + n) bytes.resize(at + n, 0);
      std::copy(op.data.begin() + (long)i, op.data.begin() + (long)(i + n), bytes.begin() + (long)at);
    }
    i += n;
  }
}

inline size_t Sectors(const Op& op) {
  if (op.truncate || op.data.empty()) return 1;
  size_t first = (size_t)op.offset / kSector;
  size_t last = ((size_t)op.offset + op.data.size() - 1) / kSector;
  return last - first + 1;
}

// The disk after a prefix of the events.
struct Disk {
  std::vector<Inode> inodes;
  std::map<std::string, int> names, durable_names;  // file name in the folder -> inode
  std::map<int, int> fds;                            // descriptor -> inode, -2 the folder
  std::string dir;                                   // the folder watched

  static std::string Base(const std::string& path) { return path.substr(path.rfind('/') + 1); }
  bool Inside(const std::string& path) const { return path.compare(0, dir.size() + 1, dir + "/") == 0; }

  void Do(const Event& e) {
    switch (e.kind) {
      case Event::kOpen: {
        if (e.path == dir) {
          fds[e.fd] = -2;
          break;
        }
        if (!Inside(e.path)) {
          fds.erase(e.fd);
          break;
        }
        std::string n = Base(e.path);
        auto it = names.find(n);
        int ino;
        if (it == names.end()) {
          inodes.push_back({});
          ino = (int)inodes.size() - 1;
          names[n] = ino;
        } else {
          ino = it->second;
          if (e.flags & O_TRUNC) {
            Op op;
            op.truncate = true;
            inodes[ino].pending.push_back(op);
            inodes[ino].current.clear();
          }
        }
        fds[e.fd] = ino;
        break;
      }
      case Event::kWrite: {
        auto it = fds.find(e.fd);
        if (it == fds.end() || it->second < 0) break;
        Op op;
        op.offset = e.offset;
        op.data = e.data;
        Inode& f = inodes[it->second];
        Apply(f.current, op);
        f.pending.push_back(std::move(op));
        break;
      }
      case Event::kSync: {
        auto it = fds.find(e.fd);
        if (it == fds.end()) break;
        if (it->second == -2) {
          durable_names = names;
        } else {
          Inode& f = inodes[it->second];
          f.durable = f.current;
          f.pending.clear();
        }
        break;
      }
      case Event::kRename:
        if (Inside(e.path) && Inside(e.to) && names.count(Base(e.path))) {
          names[Base(e.to)] = names[Base(e.path)];
          names.erase(Base(e.path));
        }
        break;
      case Event::kRemove:
        if (Inside(e.path)) names.erase(Base(e.path));
        break;
      case Event::kMark:
        break;
    }
  }

  // What the answered state leaves at risk: "" when everything is durable.
  std::string NotDurable() const {
    if (names != durable_names) return "folder entries not synced";
    for (auto& [n, ino] : names)
      if (!inodes[ino].pending.empty()) return n + " has writes not synced";
    return "";
  }

  // The files as a power cut leaves them; `flight` is the write in progress
  // at the cut (its sectors land as `lands` says), the other unsynced writes
  // are kept, dropped or torn at random; folder changes since the last sync
  // are undone, or (keep_names) kept.
  std::map<std::string, std::vector<uint8_t>> Cut(std::mt19937& rng, const Event* flight, const std::vector<bool>& lands,
                                                  bool keep_names) const {
    std::map<std::string, std::vector<uint8_t>> out;
    const auto& nm = keep_names ? names : durable_names;
    std::map<int, std::vector<uint8_t>> content;
    for (auto& [n, ino] : nm) {
      if (!content.count(ino)) {
        const Inode& f = inodes[ino];
        std::vector<uint8_t> b = f.durable;
        for (const Op& op : f.pending) {
          switch (rng() % 3) {
            case 0: break;  // lost
            case 1: Apply(b, op); break;
            default: {
              std::vector<bool> some(Sectors(op));
              for (size_t i = 0; i < some.size(); ++i) some[i] = rng() % 2;
              ApplySectors(b, op, some);
            }
          }
        }
        content[ino] = std::move(b);
      }
      out[n] = content[ino];
    }
    if (flight && flight->kind == Event::kWrite) {
      auto it = fds.find(flight->fd);
      if (it != fds.end() && it->second >= 0)
        for (auto& [n, ino] : nm)
          if (ino == it->second) {
            Op op;
            op.offset = flight->offset;
            op.data = flight->data;
            ApplySectors(out[n], op, lands);
          }
    }
    return out;
  }
};

// The recorded run.
struct Recording {
  std::string dir;
  std::map<std::string, std::vector<uint8_t>> initial;  // the files when recording began (durable)
  std::vector<Event> events;
};

inline Recording* g_recording = nullptr;

inline void Push(Event e) {
  if (g_recording) g_recording->events.push_back(std::move(e));
}
inline void OnOpened(int fd, const char* path, int flags) {
  Event e;
  e.kind = Event::kOpen;
  e.fd = fd;
  e.flags = flags;
  e.path = path;
  Push(std::move(e));
}
inline void OnWrote(int fd, long long off, const void* data, size_t len) {
  Event e;
  e.kind = Event::kWrite;
  e.fd = fd;
  e.offset = off;
  e.data.assign((const uint8_t*)data, (const uint8_t*)data + len);
  Push(std::move(e));
}
inline void OnSynced(int fd) {
  Event e;
  e.kind = Event::kSync;
  e.fd = fd;
  Push(std::move(e));
}
inline void OnRenamed(const char* from, const char* to) {
  Event e;
  e.kind = Event::kRename;
  e.path = from;
  e.to = to;
  Push(std::move(e));
}
inline void OnRemoved(const char* path) {
  Event e;
  e.kind = Event::kRemove;
  e.path = path;
  Push(std::move(e));
}
inline void OnClosed(int) {}
inline const core::StorageObserver kObserver = {OnOpened, OnWrote, OnSynced, OnRenamed, OnRemoved, OnClosed};

inline std::vector<uint8_t> ReadWhole(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Starts recording the folder's files; they count as durable as they are.
inline void Begin(Recording& r, const std::string& dir) {
  r = Recording{};
  r.dir = dir;
  for (const char* n : {"cmos.txt", "skl.txt", "fn.txt"}) {
    struct stat st;
    std::string p = dir + "/" + n;
    if (stat(p.c_str(), &st) == 0) r.initial[n] = ReadWhole(p);
  }
  g_recording = &r;
  core::StorageSetObserver(&kObserver);
}
inline void End() {
  core::StorageSetObserver(nullptr);
  g_recording = nullptr;
}
// The command just answered.
inline void Mark() { Push(Event{}); }

// The disk before the descriptors of the run: its files open nowhere.
inline Disk Start(const Recording& r) {
  Disk d;
  d.dir = r.dir;
  for (auto& [n, b] : r.initial) {
    d.inodes.push_back({b, b, {}});
    d.names[n] = (int)d.inodes.size() - 1;
  }
  d.durable_names = d.names;
  return d;
}

// The ways the sectors of the write in flight can land: every combination
// for a write of a few sectors, else none, all, each half, and a sample.
inline std::vector<std::vector<bool>> Landings(const Event& e, std::mt19937& rng, size_t sample) {
  std::vector<std::vector<bool>> out;
  if (e.kind != Event::kWrite) {
    out.push_back({});
    return out;
  }
  Op op;
  op.offset = e.offset;
  op.data = e.data;
  size_t n = Sectors(op);
  if (n <= 3) {
    for (unsigned m = 0; m < (1u << n); ++m) {
      std::vector<bool> v(n);
      for (size_t i = 0; i < n; ++i) v[i] = (m >> i) & 1;
      out.push_back(v);
    }
    return out;
  }
  out.push_back(std::vector<bool>(n, false));
  out.push_back(std::vector<bool>(n, true));
  std::vector<bool> half(n);
  for (size_t i = 0; i < n; ++i) half[i] = i < n / 2;
  out.push_back(half);
  for (size_t i = 0; i < n; ++i) half[i] = !half[i];
  out.push_back(half);
  for (size_t k = 0; k < sample; ++k) {
    std::vector<bool> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = rng() % 2;
    out.push_back(v);
  }
  return out;
}

// Writes the files of a cut into the folder (every other file there removed).
inline bool Lay(const std::string& dir, const std::map<std::string, std::vector<uint8_t>>& files) {
  for (const char* n : {"cmos.txt", "skl.txt", "fn.txt", "cmos.txt.tmp", "skl.txt.tmp", "fn.txt.tmp"})
    unlink((dir + "/" + n).c_str());
  for (auto& [n, b] : files) {
    int fd = open((dir + "/" + n).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < b.size()) {
      ssize_t w = write(fd, b.data() + done, b.size() - done);
      if (w <= 0) {
        close(fd);
        return false;
      }
      done += (size_t)w;
    }
    close(fd);
  }
  return true;
}

}  // namespace powercut
