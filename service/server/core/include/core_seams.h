// The work of the rooms above the core runtime that the core itself starts
// (its start pass, a factory reset, the end of a shift, a printed answer) and
// the way its host output leaves it.  The core cannot include those rooms:
// the dependency runs the other way.  So each entry here is set by the
// registration function of the room that owns the work (see README.md), and
// an entry that is not set is that work's stand-in: it reports failure
// (false, 0 or nothing done), never a made-up success.
#pragma once

#include <stdint.h>

#include <type_traits>
#include <vector>

namespace core {

// How a print block is to go beyond what the command table says of its
// command (printed when its document is complete, collected, joining the
// open document): the core hands it to the server as a record beside its
// output, just before the block's end marker (seams.HostPrintRecord); a block
// without a record goes as its command says.
enum PrintDisposition : uint8_t {
  kPrintAsCommand = 0,
  // Not for the paper: kept as the receipt waiting and, for a command that
  // keeps a copy, as that copy, to be printed on request (a document made
  // without paper).
  kPrintKeepOnly = 1,
  // No part of the running command: printed at once as a job of its own, the
  // receipt file left as it was before the block (the settlement of a
  // document the last run left unfinished).
  kPrintNow = 2,
};
struct PrintRecord {
  PrintDisposition disposition = kPrintAsCommand;
};

struct Seams {
  // ---- host output (server process: the host answer buffer) ----
  // Appends core output; without it the output is dropped.
  int (*HostOutput)(const void* data, unsigned short len) = nullptr;
  // Bytes of core output waiting to be taken (0 without it).
  uint32_t (*HostOutputPending)() = nullptr;
  // The record of the print block whose end marker the core sends next
  // (after all of the block's print data); without it the block goes as its
  // command says.
  int (*HostPrintRecord)(const PrintRecord& record) = nullptr;

  // ---- electronic journal (server/journal) ----
  bool (*JournalInit)(bool erase) = nullptr;
  bool (*WriteJournalShiftEnd)() = nullptr;

  // ---- fiscal drive commands (fn/drive) ----
  // At the start of every command, before its handler: the drive request
  // starts empty, so nothing a failed command appended reaches the drive.
  void (*CommandStart)() = nullptr;
  // Reloads the registration record and shift count from the drive.
  bool (*FnSyncState)(int reset, int automatic) = nullptr;
  // Core-thread start-up check of the drive.
  bool (*FnStartupCheck)() = nullptr;
  // One status read of the drive: true when it answers.
  bool (*FnProbeStatus)() = nullptr;
  // Compares drive and core.
  bool (*FnCheckConsistency)(int reset) = nullptr;
  // The "<tttt>" or "<ttttnn>" prefix of a text field (FS-ended): false when
  // there is none; true when there is one, with the error pair set for a
  // malformed one.  Without it no text carries a prefix.
  bool (*ParseTagPrefix)(const char* field, uint16_t* tag, uint8_t* number) = nullptr;

  // ---- FFD dictionary (fn/tlv) ----
  // Fills the current tag's label; false when the tag is not known.
  bool (*LookupTag)(uint16_t tag) = nullptr;
  // Label of the last LookupTag (CP866, NUL-ended); "" without it.
  const char* (*LookupTagLabel)() = nullptr;

  // ---- print stream (documents/layout) ----
  bool (*RestorePrinterMode)() = nullptr;
  bool (*OpenCashDrawer)() = nullptr;

  // ---- document printouts and the documents a cut left (documents) ----
  bool (*PrintStartSlip)() = nullptr;
  bool (*PrintFatalState)() = nullptr;
  bool (*PrintJournalDocuments)(int selection) = nullptr;
  bool (*PrintHeaderAndCut)(int arg) = nullptr;
  // A receipt the last run left cut, settled with the drive (receipts).
  bool (*RestoreDocFromFn)() = nullptr;
  // A shift close the last run left cut, settled by the drive's shift
  // (shifts); false when its paper did not print.
  bool (*RecoverShiftClose)() = nullptr;
  // Builds the operator's title from the settings; nothing without it.
  void (*SetOperatorTitle)() = nullptr;

  // ---- technological monitor (core) ----
  // The console loop; returns when the technician leaves it (at once without
  // it: there is no console to run).
  int (*RunMonitor)() = nullptr;
};

extern Seams seams;

// Every seam of the service in one registry: the core's own (above) and the
// seam structs a room owns for the work it calls in the rooms that build on
// it (layout_seams.h, docs_shifts.h, fn_inline.h, docs_fiscal.h).  Each
// owner lists its entries once with ListSeams (the core's are listed from
// the start); the start-up test asks every listed entry to be set after
// RegisterRooms().
struct SeamEntry {
  const char* name;   // "room.Entry"
  const void* field;  // the entry itself, to name it when it is met unset
  bool set;
};
using SeamLister = void (*)(std::vector<SeamEntry>& out);
// Adds a room's list (a lister given again is kept once).
void ListSeams(SeamLister lister);
// Every listed entry, the core's first.
std::vector<SeamEntry> AllSeams();
// An entry met unset: one line on the standard error (the server's log) the
// first time each entry is met, named when it is listed.
void SeamUnbound(const void* field);
// One entry of a lister: its name and whether it is set.
#define KKT_SEAM_ENTRY(room, seams_object, entry) \
  ::core::SeamEntry { room "." #entry, &(seams_object).entry, (seams_object).entry != nullptr }

// Calls a seam; one that is not set is logged once and reports failure:
// false, 0, a null pointer (or "" for a text), a value-initialised result,
// or nothing for a void seam.
template <class R, class... P, class... A>
R Seam(R (*const& fn)(P...), A... args) {
  if (fn) return fn(args...);
  SeamUnbound(&fn);
  if constexpr (std::is_void_v<R>)
    return;
  else if constexpr (std::is_same_v<R, const char*>)
    return "";
  else
    return R{};
}

}  // namespace core
