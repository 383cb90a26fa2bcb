/*
 * Keeps the drive's state on disk as a text base file plus a journal of changes. Saving appends
 * one record with what differs from the last save; loading reads the base and applies the complete
 * records that carry its generation. Writing a new base gives it a new generation and empties the
 * journal, which happens when the journal has grown too long, when data was erased, after a load
 * that found a journal, and at a clean stop. A store has to load, or write a base, before its
 * first save, because records name the current generation and are measured against the remembered
 * counts and open document.
 */
#include "state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace fnsim {

namespace {
// Fields are read back with >>, which skips spaces, so an empty one would vanish and shift those
// after it. The dash holds its place.
std::string hex_or_dash(const Bytes& b) { return b.empty() ? "-" : to_hex(b); }
bool dash_or_hex(const std::string& s, Bytes& out) {
  out.clear();
  return s == "-" || from_hex(s, out);
}

// write() may take only part of the text, so the loop goes on from where it stopped, and an
// interrupted call is repeated. After false, part of the text may already be in the file.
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

// A checksum to notice torn or damaged records. Changing either constant would make load() refuse
// the commit lines in existing journals.
uint64_t fnv1a(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string hex64(uint64_t v) {
  char b[20];
  // Padded to 16 digits because apply_line() accepts a generation of exactly that length: 255
  // becomes 00000000000000ff.
  snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
  return b;
}

// The lines of the drive's numbers and flags (everything but the open
// document, the registrations and the documents).
void scalar_lines(std::ostream& o, const DriveState& s) {
  // Written in hex so that a space in the number cannot split the field: "12" is stored as 3132.
  o << "number " << to_hex(reinterpret_cast<const uint8_t*>(s.number.data()), s.number.size()) << "\n";
  // The cast matters: a uint8_t goes to a stream as a character, not as a number.
  o << "phase " << unsigned(s.phase) << "\n";
  o << "debug " << (s.debug ? 1 : 0) << "\n";
  o << "expiry " << s.expiry << "\n";
  o << "regs_total " << s.regs_total << "\n";
  o << "capacity " << s.capacity << "\n";
  o << "last_fd " << s.last_fd << "\n";
  o << "last_time " << s.last_time << "\n";
  o << "shift " << (s.shift_open ? 1 : 0) << " " << s.shift_number << " " << s.receipt_number << " "
    << s.shift_time << " " << s.shift_clock << " " << s.shift_fd << "\n";
}

void open_line(std::ostream& o, const OpenDoc& d) {
  o << "open " << unsigned(d.kind) << " " << d.time << " " << unsigned(d.version) << " " << unsigned(d.reason) << " "
    << (d.data ? 1 : 0) << " " << hex_or_dash(d.tlv) << "\n";
}

void reg_line(std::ostream& o, const Registration& r) {
  o << "reg " << r.fd << " " << unsigned(r.version) << " " << hex_or_dash(r.totals) << "\n";
}

void doc_line(std::ostream& o, const Doc& d) {
  // The order of the fields must match the "doc" branch of apply_line(), which reads them by
  // position.
  o << "doc " << d.fd << " " << unsigned(d.type) << " " << d.time << " " << d.fp << " " << (d.ticket ? 1 : 0) << " "
    << d.ticket_time << " " << to_hex(d.ticket_sign.data(), d.ticket_sign.size()) << " " << hex_or_dash(d.aux)
    << " " << hex_or_dash(d.tlv) << "\n";
}

std::string base_text(const DriveState& s, uint64_t gen) {
  std::ostringstream o;
  o << "fnsim-state 1\n";
  // Generation 0 stands for none: the line is left out, and load_base() then reports 0.
  if (gen) o << "generation " << hex64(gen) << "\n";
  scalar_lines(o, s);
  open_line(o, s.open);
  for (auto& r : s.regs) reg_line(o, r);
  // Documents go out in stored order, since loading accepts them only as 1, 2, 3 and so on.
  for (auto& d : s.docs) doc_line(o, d);
  // Marks the file as complete; load_base() refuses one without it.
  o << "end\n";
  return o.str();
}

// The folder of a path, synced (a rename or a new file in it made durable).
void sync_folder(const std::string& path) {
  // "a/b" gives "a", a bare "b" gives ".", and "/b" gives an empty string that becomes "/" below.
  std::string dir = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
  if (dir.empty()) dir = "/";
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

// The text goes to a temporary file that is synced and then renamed over the old one. The order
// matters: renamed before the sync, the name could point to unfinished contents after a power
// loss. Until the rename, the old base stays whole.
int write_base_file(const std::string& path, const std::string& text, std::string& err) {
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    err = "cannot create " + tmp + ": " + std::strerror(errno);
    return -1;
  }
  bool ok = write_all(fd, text) && ::fsync(fd) == 0;
  // Saved here because close() may change errno. The message below uses e for a failed write or
  // sync and errno for a failed rename.
  int e = errno;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    err = "cannot write " + path + ": " + std::strerror(ok ? errno : e);
    ::unlink(tmp.c_str());
    return -1;
  }
  sync_folder(path);
  return 0;
}

// One line of the base or of a journal record applied to n.  In a record a
// document line may replace a stored document, and "open_add" adds TLVs to
// the open document.  "" or what is wrong.
std::string apply_line(const std::string& line, DriveState& n, bool journal, uint64_t* gen) {
  std::istringstream in(line);
  std::string key;
  in >> key;
  if (key.empty()) return "";
  // Small fields are read into these first, since >> into a uint8_t would take the character '3'
  // as 51.
  unsigned u1 = 0, u2 = 0, u3 = 0, u4 = 0;
  std::string h1, h2, h3;
  if (key == "generation" && !journal) {
    Bytes b;
    if (!(in >> h1) || h1.size() != 16 || !from_hex(h1, b)) return "bad generation";
    uint64_t g = 0;
    // Puts the bytes together high byte first, the reverse of hex64(): 01 02 becomes 0x0102.
    for (uint8_t x : b) g = g << 8 | x;
    if (gen) *gen = g;
  } else if (key == "number") {
    Bytes b;
    if (!(in >> h1) || !from_hex(h1, b)) return "bad number";
    n.number.assign(b.begin(), b.end());
  } else if (key == "phase") {
    if (!(in >> u1)) return "bad phase";
    n.phase = static_cast<uint8_t>(u1);
  } else if (key == "debug") {
    if (!(in >> u1)) return "bad debug";
    n.debug = u1 != 0;
  } else if (key == "expiry") {
    if (!(in >> n.expiry)) return "bad expiry";
  } else if (key == "regs_total") {
    if (!(in >> n.regs_total)) return "bad regs_total";
  } else if (key == "capacity") {
    if (!(in >> n.capacity)) return "bad capacity";
  } else if (key == "last_fd") {
    if (!(in >> n.last_fd)) return "bad last_fd";
  } else if (key == "last_time") {
    if (!(in >> n.last_time)) return "bad last_time";
  } else if (key == "shift") {
    if (!(in >> u1 >> n.shift_number >> n.receipt_number >> n.shift_time >> n.shift_clock >> n.shift_fd))
      return "bad shift";
    n.shift_open = u1 != 0;
  } else if (key == "open") {
    if (!(in >> u1 >> n.open.time >> u2 >> u3 >> u4 >> h1) || !dash_or_hex(h1, n.open.tlv))
      return "bad open document";
    n.open.kind = static_cast<uint8_t>(u1);
    n.open.version = static_cast<uint8_t>(u2);
    n.open.reason = static_cast<uint8_t>(u3);
    n.open.data = u4 != 0;
  } else if (key == "open_add" && journal) {
    Bytes b;
    if (!(in >> h1) || !from_hex(h1, b)) return "bad open document data";
    n.open.tlv.insert(n.open.tlv.end(), b.begin(), b.end());
  } else if (key == "reg") {
    Registration r;
    // Documents are numbered from 1, so a registration cannot refer to document 0.
    if (!(in >> r.fd >> u1 >> h1) || !dash_or_hex(h1, r.totals) || r.fd == 0) return "bad registration";
    r.version = static_cast<uint8_t>(u1);
    n.regs.push_back(std::move(r));
  } else if (key == "doc") {
    Doc d;
    Bytes sign;
    // The length of the signature is checked here because the copy below has no bound of its own.
    if (!(in >> d.fd >> u1 >> d.time >> d.fp >> u2 >> d.ticket_time >> h1 >> h2 >> h3) || !from_hex(h1, sign) ||
        sign.size() != 18 || !dash_or_hex(h2, d.aux) || !dash_or_hex(h3, d.tlv))
      return "bad document";
    d.type = static_cast<uint8_t>(u1);
    d.ticket = u2 != 0;
    std::copy(sign.begin(), sign.end(), d.ticket_sign.begin());
    // Document fd sits at index fd - 1. With 5 stored, a journal line for 3 replaces index 2, one
    // for 6 is appended, and one for 7 is refused. In the base a repeated number is refused as
    // well.
    if (journal && d.fd >= 1 && d.fd <= n.docs.size()) {
      n.docs[d.fd - 1] = std::move(d);  // a stored document changed
    } else {
      if (d.fd != n.docs.size() + 1) return "documents out of order";
      n.docs.push_back(std::move(d));
    }
  } else {
    // An unknown key fails the load instead of being skipped, so data this code does not
    // understand is not lost at the next rewrite.
    return "unknown line '" + key + "'";
  }
  return "";
}

// The checks of a whole state: "" or what is wrong.
std::string check_state(const DriveState& n) {
  // Documents are numbered without gaps from 1, so the last number equals the count.
  if (n.last_fd != n.docs.size()) return "last_fd does not match the documents";
  for (auto& r : n.regs)
    if (r.fd > n.docs.size() || r.totals.size() < 48) return "registration of a missing document";
  return "";
}

// Returns 1 when loaded, 0 when there is no file, and -1 on an error. Everything is read into n
// first, so s keeps its old contents unless the whole file passes.
int load_base(const std::string& path, DriveState& s, uint64_t* gen, size_t* bytes, std::string& err) {
  std::ifstream f(path);
  if (!f) {
    // Only a missing file means a new drive. Were other errors treated the same, the caller would
    // write a fresh drive over one that merely could not be opened.
    if (errno == ENOENT) return 0;
    err = "cannot open " + path + ": " + std::strerror(errno);
    return -1;
  }
  DriveState n;
  uint64_t g = 0;
  std::string line;
  int lineno = 0;
  bool ended = false, headed = false;
  size_t size = 0;
  while (std::getline(f, line)) {
    ++lineno;
    // The 1 stands for the newline that getline removes; the sum serves later as the size of the
    // base.
    size += line.size() + 1;
    if (!headed) {
      std::istringstream in(line);
      std::string key;
      int version = 0;
      in >> key >> version;
      if (key.empty()) continue;
      if (key != "fnsim-state" || version != 1) {
        err = path + ":" + std::to_string(lineno) + ": not a state file of this simulator";
        return -1;
      }
      headed = true;
      continue;
    }
    if (line == "end") {
      ended = true;
      break;
    }
    std::string why = apply_line(line, n, false, &g);
    if (!why.empty()) {
      err = path + ":" + std::to_string(lineno) + ": " + why;
      return -1;
    }
  }
  if (!headed || !ended) {
    err = path + ": incomplete state file";
    return -1;
  }
  if (std::string why = check_state(n); !why.empty()) {
    err = path + ": " + why;
    return -1;
  }
  s = std::move(n);
  if (gen) *gen = g;
  if (bytes) *bytes = size;
  return 1;
}

// Mixes time, process id and the previous value, so that records of an earlier base do not pass
// for current ones. A result of 0, which means no generation, or one equal to old is replaced by
// old + 1.
uint64_t new_generation(uint64_t old) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  uint64_t g = (static_cast<uint64_t>(t.tv_sec) << 30) ^ static_cast<uint64_t>(t.tv_nsec) ^
               (static_cast<uint64_t>(getpid()) << 48);
  g = fnv1a(hex64(g) + hex64(old));
  return g == 0 || g == old ? old + 1 : g;
}

}  // namespace

int save_state(const std::string& path, const DriveState& s, std::string& err) {
  return write_base_file(path, base_text(s, 0), err);
}

int load_state(const std::string& path, DriveState& s, std::string& err) {
  return load_base(path, s, nullptr, nullptr, err);
}

StateStore::StateStore(std::string path, size_t compact_at)
    : path_(std::move(path)), journal_(path_ + ".journal"), compact_at_(compact_at) {}

StateStore::~StateStore() {
  // Only closes the descriptor and writes nothing; the final base is the work of close_clean().
  if (jfd_ >= 0) ::close(jfd_);
}

bool StateStore::open_journal(std::string& err) {
  if (jfd_ >= 0) return true;
  // O_APPEND puts each write at the current end. After write_base() cuts the file to zero, a plain
  // descriptor would go on at its old offset and leave a gap of zeros.
  jfd_ = ::open(journal_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (jfd_ < 0) {
    err = "cannot open " + journal_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Remembers what is on disk now. The next save() works out its differences from these values, so
// they may be updated only after a successful write.
void StateStore::note_saved(const DriveState& s) {
  docs_ = s.docs.size();
  regs_ = s.regs.size();
  open_ = s.open;
}

// Reads the base, then applies journal records one by one until the end or the first one that is
// torn. Returns 1, 0 or -1 as load_base() does; on 0 and -1 from reading, s is left untouched.
int StateStore::load(DriveState& s, std::string& err) {
  DriveState n;
  uint64_t gen = 0;
  size_t bytes = 0;
  int r = load_base(path_, n, &gen, &bytes, err);
  if (r == 0) {
    ::unlink(journal_.c_str());  // the changes of a drive that is gone
    return 0;
  }
  if (r < 0) return -1;
  std::ifstream f(journal_);
  size_t records = 0;
  if (f) {
    std::vector<std::string> body;
    std::string line, text;
    bool in_record = false, mine = false;
    while (std::getline(f, line)) {
      if (!in_record) {
        if (line.rfind("rec ", 0) != 0) break;  // not a record's start: a torn tail
        in_record = true;
        // Records of another generation can remain when power fails after a new base is in place
        // but before the journal is emptied. Their changes are already in that base.
        mine = line == "rec " + hex64(gen);
        body.clear();
        text.clear();
        continue;
      }
      if (line.rfind("commit ", 0) != 0) {
        body.push_back(line);
        text += line + "\n";
        continue;
      }
      in_record = false;
      // Built from what was actually read and compared as a whole line, so a wrong generation,
      // line count or checksum all show. A record always has the 9 lines of scalar_lines(); one
      // new document makes it 10.
      std::string want = "commit " + hex64(gen) + " " + std::to_string(body.size()) + " " + hex64(fnv1a(text));
      if (!mine) continue;  // of an older base, passed over
      if (line != want) break;  // cut short or damaged: not applied, nor what follows
      DriveState next = n;
      for (auto& l : body) {
        std::string why = apply_line(l, next, true, nullptr);
        if (!why.empty()) {
          // The checksum matched, so this is no torn tail but a record that does not fit the
          // state. Loading fails rather than going on without it.
          err = journal_ + ": record " + std::to_string(records + 1) + ": " + why;
          return -1;
        }
      }
      if (std::string why = check_state(next); !why.empty()) {
        err = journal_ + ": record " + std::to_string(records + 1) + ": " + why;
        return -1;
      }
      n = std::move(next);
      ++records;
    }
  }
  gen_ = gen;
  base_bytes_ = bytes;
  s = std::move(n);
  note_saved(s);
  struct stat st{};
  // Takes the size of the file, not of the applied records, so a journal holding nothing but a
  // torn tail also leads to a new base.
  journal_bytes_ = ::stat(journal_.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
  // what the journal held goes into a new base, so that records follow
  // a journal without a torn tail
  if (journal_bytes_ > 0) return write_base(s, err) == 0 ? 1 : -1;
  return 1;
}

// The new base goes into place first and the journal is emptied after it. If writing the base
// fails, gen_ is unchanged and the old base and its journal still belong together.
int StateStore::write_base(const DriveState& s, std::string& err) {
  uint64_t gen = new_generation(gen_);
  std::string text = base_text(s, gen);
  if (write_base_file(path_, text, err) != 0) return -1;
  gen_ = gen;
  base_bytes_ = text.size();
  // the old records are of the old generation now: passed over even if
  // the journal is not emptied before a power cut
  if (jfd_ >= 0 || ::access(journal_.c_str(), F_OK) == 0) {
    if (!open_journal(err) || ::ftruncate(jfd_, 0) != 0) {
      // open_journal() leaves its own message, so an empty err means that the truncation failed.
      if (err.empty()) err = "cannot empty " + journal_ + ": " + std::strerror(errno);
      return -1;
    }
  }
  journal_bytes_ = 0;
  note_saved(s);
  return 0;
}

// Appends one record: the numbers and flags in full, then only what differs from the last save in
// the open document, the registrations and the documents. It returns after the record is synced,
// so a 0 means that the change will survive a power loss.
int StateStore::save(const DriveState& s, const std::vector<uint32_t>& changed_docs, std::string& err) {
  // The archive erased (a test drive's erase): no record says that.
  if (s.docs.size() < docs_ || s.regs.size() < regs_) return write_base(s, err);
  std::ostringstream body;
  scalar_lines(body, s);
  const OpenDoc& o = s.open;
  bool same_head = o.kind == open_.kind && o.time == open_.time && o.version == open_.version &&
                   o.reason == open_.reason && o.data == open_.data;
  // If the open document only grew, just the new bytes are written: AA BB to AA BB CC gives an
  // "open_add" with the one byte CC, and no growth gives no line. A changed start, such as AA CC,
  // needs the full line. The size test comes first so that the comparison stays within o.tlv.
  if (same_head && o.tlv.size() >= open_.tlv.size() &&
      std::equal(open_.tlv.begin(), open_.tlv.end(), o.tlv.begin())) {
    if (o.tlv.size() > open_.tlv.size())
      body << "open_add " << to_hex(o.tlv.data() + open_.tlv.size(), o.tlv.size() - open_.tlv.size()) << "\n";
  } else {
    open_line(body, o);
  }
  // Registrations count as append-only: those below regs_ are taken to be on disk already.
  for (size_t i = regs_; i < s.regs.size(); ++i) reg_line(body, s.regs[i]);
  // Numbers above docs_ are passed over here because the next loop writes those documents anyway.
  // A number listed twice does no harm, as the second line replaces the first on loading.
  for (uint32_t fd : changed_docs)
    if (fd >= 1 && fd <= docs_) doc_line(body, s.docs[fd - 1]);
  for (size_t i = docs_; i < s.docs.size(); ++i) doc_line(body, s.docs[i]);
  std::string text = body.str();
  size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  // The commit line comes last, so a write cut short leaves a record without a valid commit, which
  // load() does not apply.
  std::string rec = "rec " + hex64(gen_) + "\n" + text + "commit " + hex64(gen_) + " " + std::to_string(lines) + " " +
                    hex64(fnv1a(text)) + "\n";
  // Has to be noted before open_journal() sets jfd_. The folder needs a sync only once, when the
  // file may just have been created.
  bool fresh = jfd_ < 0;
  if (!open_journal(err)) return -1;
  if (!write_all(jfd_, rec) || ::fdatasync(jfd_) != 0) {
    err = "cannot write " + journal_ + ": " + std::strerror(errno);
    // The remembered counts stay as they were, since it is not known how much of the record
    // reached the disk.
    return -1;
  }
  if (fresh) sync_folder(journal_);  // the journal's name made durable
  journal_bytes_ += rec.size();
  note_saved(s);
  // The limit is the larger of the two sizes: with compact_at_ at 262144 and a base of 1000000
  // bytes, the rewrite waits until the journal passes 1000000. A large archive is therefore not
  // rewritten after every few small changes.
  if (journal_bytes_ > std::max(compact_at_, base_bytes_)) return write_base(s, err);
  return 0;
}

// Removes the journal only after the new base is written, so a failure leaves the records in
// place.
int StateStore::close_clean(const DriveState& s, std::string& err) {
  if (write_base(s, err) != 0) return -1;
  if (jfd_ >= 0) {
    ::close(jfd_);
    // Keeps the destructor from closing the same descriptor again.
    jfd_ = -1;
  }
  ::unlink(journal_.c_str());
  return 0;
}

}  // namespace fnsim
