// The journal's machinery shared by its files (private to the journal): the
// storage it writes, the CMOS bookkeeping, the writer's steps, the record
// format and the raw reader.
#pragma once

#include <stdint.h>

#include "journal.h"

namespace journal {

using namespace ej;

int FileWriteBlock(int block, const uint8_t* data);
int FileReadBlock(int block, uint8_t* data);
int FileEraseSegment(int segment);
extern const JournalStorage* g_storage;
extern bool g_no_room;       // no usable segment is left
extern bool g_no_file;       // the journal's file cannot be had at its size
extern bool g_read_file_only;  // the start-up walk reads the write block from the file
extern uint16_t g_loaded;        // block held in WBuff
uint16_t W();
uint16_t F();
uint16_t Off();
void SetW(uint16_t v);
void SetF(uint16_t v);
void SetOff(uint16_t v);
uint8_t* Slot(uint16_t block);
void SetIndex(int k, uint16_t seg, uint16_t doc, uint32_t time);
void MoveIndexDown();
void ForgetIndexSegment(uint16_t s);
uint32_t ClockStamp();
bool AnyUsable();
int Steps(uint16_t a, uint16_t b, int limit);
bool InCacheOnly(uint16_t b);
void ClearBlock(uint16_t block);
void WriteThrough(uint16_t block);
void PlaceWriteEnd(uint16_t block, uint16_t off);
bool EraseAt(uint16_t* n);
bool WriteVerified(uint16_t block, const uint8_t* data);
bool JournalCopyBlock(uint16_t from, uint16_t to);
bool Relocate();
bool CommitPending();
bool JournalCommitBlocks(bool head_only);
void CleanText(uint8_t* t, int n);
bool FlushPending(bool keep_column);
bool IsTextKind(uint8_t k);
int FixedLen(uint8_t k);
bool HasText(uint8_t k);
int ReadRaw();
void BackOne();
void CurPos(uint16_t* block, uint16_t* off);
int ReadTextInto(uint8_t* out, int max);
int ReadHeader(uint8_t* kind);
bool ReadContent(uint8_t k, JournalRecord* r);
bool ChainValid(int p, int end);

// ---- the commit record (journal_commit.cpp) ----
constexpr uint32_t kCommitMaxBytes = 1u << 20;  // longest stretch one commit record covers
struct JournalCommit {
  uint16_t base_block = 0, base_offset = 0;  // the stretch begins here
  uint16_t end_block = 0, end_offset = 0;    // and ends here (the next free byte)
  uint32_t length = 0;                       // its bytes
  uint32_t crc = 0;                          // their CRC-32
  bool base_synced = false;                  // the base is where the data stood at a flush to disk
};
uint32_t JournalCrc32(uint32_t crc, const uint8_t* data, size_t n);
// Before a flush from (from_block, from_offset) that leaves its block: the
// record in the file ends exactly there (a kill in the middle of the flush
// leaves none of its records behind that end).
void CommitBeforeCrossing(uint16_t from_block, uint16_t from_offset);
// After a flush that wrote data[0..n) from (from_block, from_offset): the
// stretch grows by them (or begins at them); the record is rewritten when
// the data have left the block or have just begun one.
void CommitNote(uint16_t from_block, uint16_t from_offset, const uint8_t* data, int n);
// The data were placed anew (start-up, rebuild, initialisation): an empty
// stretch at the write position; synced: everything before it is on disk.
void CommitRestart(bool synced);
// The same after the journal's file has been flushed to disk, and the record
// flushed too (file storage; start-up and rebuild).
void CommitRestartOnDisk();
// What the file holds is no longer known (another storage).
void CommitForget();
// Writes the record again (segment 0 was erased).
void CommitRewrite();
// The record in the file; false when there is none (or it is not whole).
bool CommitRead(JournalCommit* c);
// Whether the file's bytes of the stretch match its CRC; *at_inside: the
// position (at_block, at_offset) lies within it.
bool CommitCheck(const JournalCommit& c, uint16_t at_block, uint16_t at_offset, bool* at_inside);
// How far a walk of the file from (at_block, at_offset) may go: false when
// the file has no commit record; else the position the walk must meet (the
// start itself when nothing beyond it can be told whole).  Beyond it only
// records that lie wholly within its block, up to an end of the data there,
// may be taken (CommitExtend).
bool CommitLimit(uint16_t at_block, uint16_t at_offset, uint16_t* limit_block, uint16_t* limit_offset);
// Moves (b, o) on to the end of the data in its block when the file holds
// only whole records from it to there, all of them within the block; else
// leaves it.  An offset 0 stays: no byte of the block is vouched for.
void CommitExtend(uint16_t* b, uint16_t* o);

}  // namespace journal
