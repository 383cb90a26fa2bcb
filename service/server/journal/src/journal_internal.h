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

}  // namespace journal
