// The drive's memory on disk: a readable text file of the whole state (the
// base), written whole under a temporary name, synced and renamed over the
// old one, and beside it an append-only journal of the changes since
// ("STATE.journal"), one synced record a change.  The base is written again
// (and the journal emptied) when the journal has grown past it, when a
// change cannot be a record (the archive erased), at start-up after a
// journal was read, and at a clean stop, so that the base alone then holds
// the drive.
//
// A record is "rec G", its lines, "commit G N HASH": G the generation of the
// base it follows (a new one at every base), N its lines, HASH their FNV-1a
// hash.  A record cut short by a power cut has no good commit line and is
// not applied, nor is anything after it; a record of another generation (a
// base written, the journal not yet emptied) is passed over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drive.h"

namespace fnsim {

class StateStore {
 public:
  // compact_at: a base is written once the journal is longer than the base
  // and this.
  explicit StateStore(std::string path, size_t compact_at = kJournalMin);
  ~StateStore();
  StateStore(const StateStore&) = delete;
  StateStore& operator=(const StateStore&) = delete;

  // The base and the journal's records: 1 loaded, 0 no state file (a
  // journal without its base is removed), -1 unreadable or damaged (message
  // in err; nothing is changed on disk).
  int load(DriveState& s, std::string& err);
  // The whole state as a new base, the journal emptied.  0, or -1 (err).
  int write_base(const DriveState& s, std::string& err);
  // What changed since the last save, load or base: one synced record (or a
  // new base).  changed_docs: documents already stored that changed (their
  // OFD ticket).  0, or -1 (err).
  int save(const DriveState& s, const std::vector<uint32_t>& changed_docs, std::string& err);
  // The base written and the journal removed (a clean stop).
  int close_clean(const DriveState& s, std::string& err);

  const std::string& journal_path() const { return journal_; }
  static constexpr size_t kJournalMin = 256 * 1024;

 private:
  bool open_journal(std::string& err);
  void note_saved(const DriveState& s);

  std::string path_, journal_;
  size_t compact_at_;
  int jfd_ = -1;
  uint64_t gen_ = 0;
  size_t base_bytes_ = 0, journal_bytes_ = 0;
  // what the files hold
  size_t docs_ = 0, regs_ = 0;
  OpenDoc open_;
};

// The base file alone (no journal): 1 loaded, 0 no such file, -1 (err).
int load_state(const std::string& path, DriveState& s, std::string& err);
// Writes a base file alone (generation 0): 0, or -1 (err).
int save_state(const std::string& path, const DriveState& s, std::string& err);

}  // namespace fnsim
