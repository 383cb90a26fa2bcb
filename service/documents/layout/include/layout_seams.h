// The work the layout calls in the rooms that build on it (the drive's
// prints, the totals, the shifts, the receipts, the packed documents): the
// layout cannot include them, so each entry is set by the registration
// function of the room that owns the work (RegisterRooms() binds them all),
// and the seams' test asks every one to be set.  An entry that is not set is
// logged once (core::SeamUnbound) and what calls it fails with error 0x61/0:
// nothing is left out of a document in silence.
#pragma once

#include <stdint.h>

// What the drive's rooms know of the current item: the item block prints
// "[M] " before a marked item's name, the agent's label, the calculation
// method's label.
struct ItemMarks {
  bool marked;     // the item carries a marking code: "[M] " before its name
  uint8_t agent;   // agent flags of the item (0: no agent item)
  uint8_t method;  // calculation method 1..7 (FFD 1214), 0 unknown
};

struct LayoutSeams {
  // ---- fn/print (documents/fnprint) ----
  // The inline tags at the start of the trailing field in fiscal mode: prints
  // them, moves *text behind them; false with the error pair set for a
  // refused tag.
  bool (*InlineTags)(const char** text) = nullptr;
  // The fiscal document's footer (the FD and FP line, the QR block).
  bool (*FiscalFooter)(int full) = nullptr;
  // The counting of the document head (the totals' counters): the number
  // the document gets, the document counted once while IncDocCounter is set.
  uint16_t (*CountDocumentHead)() = nullptr;
  // The start-up slip's lines of the OFD exchange (documents not sent, the
  // first of them); true without printing when the drive gives no status.
  bool (*StartSlipExchange)() = nullptr;
  // A tag printed with its dictionary label and value.
  bool (*TagText)(uint16_t tag, const char* value) = nullptr;

  // ---- shifts (documents/shifts) ----
  // The clearing report at a re-registration: its document start and the
  // grand totals block.
  bool (*BeginDocument)(int kind) = nullptr;
  bool (*GrandTotals)() = nullptr;

  // ---- receipts (documents/receipts) ----
  // The current item's marks.
  ItemMarks (*CurrentItemMarks)() = nullptr;

  // ---- packed documents (documents/packed) ----
  // A receipt block's text (part 0) and amount (part 1) placed into a
  // layout field.
  bool (*PutField)(int field, int part, const char* text) = nullptr;
};

extern LayoutSeams layout_seams;

// An entry met unset: logged once, error 0x61/0 set; false.
bool LayoutSeamUnbound(const void* entry);
// True when the entry is set; otherwise as LayoutSeamUnbound.
template <class F>
bool LayoutSeamBound(F* const& entry) {
  return entry != nullptr || LayoutSeamUnbound(&entry);
}
