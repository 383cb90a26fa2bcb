// File-backed storage of the fiscal core and its clock.
//
// Three fixed-size files in "/home/user0/kx/" (created 0700, files 0600):
//   kind 0       "fn.txt"    256 bytes        fiscal-memory archive page
//   kind 1       "skl.txt"   8,388,352 bytes  electronic journal (32,767 blocks)
//   other kinds  "cmos.txt"  35,032 bytes     CMOS image
// A file whose size is wrong is re-created at its next access (fn.txt and
// skl.txt filled with 0xFF, cmos.txt empty until the CMOS start-up writes it).
//
// Writes never tear a file: fn.txt and cmos.txt are rewritten through a
// temporary file ("<name>.tmp") that is flushed to disk and renamed over the
// old one; journal blocks are written in place and flushed to disk by
// StorageSync, once for all the blocks of a command.  The files' descriptors
// stay open between transfers.  Every transfer
// is checked: a read or write that fails or is short reports failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace core {

constexpr int kStorageFn = 0;
constexpr int kStorageJournal = 1;
constexpr int kStorageCmos = 2;

constexpr int kStorageBlock = 256;
constexpr int kFnFileSize = 256;
constexpr int kJournalBlocks = 32767;
constexpr int kJournalFileSize = kJournalBlocks * kStorageBlock;  // 8,388,352
constexpr int kCmosFileSize = 35032;

// The shared block buffer of the journal and the monitor: bytes 1..256 hold
// the block read by StorageReadToWBuff (byte 0 is not used).
extern unsigned char WBuff[260];

// Fixed path and size of a kind ("/home/user0/kx/cmos.txt" for kinds 2, 3, ...).
std::string StoragePath(int kind);
int StorageSize(int kind);

// (Re)creates the file of kind: for kinds 0 and 1 filled with 0xFF, the CMOS
// file empty.  Returns an open read-write descriptor or -1.
int StorageCreate(int kind);
// Opens the file of kind with flags; a file that cannot be opened or has the
// wrong size is re-created first (*recreated = 1, else 0; recreated may be
// null).  Returns the descriptor or -1.
int StorageOpen(int kind, int flags, char* recreated);

// Block-level transfers.  1 when all bytes moved, 0 on any failure (the
// caller's buffer is then unchanged for reads, the file unchanged for writes).
int StorageRead(int kind, int offset, void* buf, unsigned short size);
int StorageReadToWBuff(unsigned char kind, int offset, int size);  // into WBuff + 1, size <= 256
int StorageWrite(int kind, int offset, const void* data, unsigned short len);
int StorageWriteAt(unsigned char kind, int offset, const void* data, int len);
int StorageWriteBlock(unsigned char kind, int block, const void* data);  // 256 bytes at block * 256
// Replaces the whole file of kind with len bytes (len must be its size):
// written to "<name>.tmp", flushed and renamed over the file.  1 or 0.  The
// CMOS image is not written again while the file still holds these bytes.
int StorageWriteFile(int kind, const void* data, int len);
// Flushes what was written in place into kind's file (the journal's blocks)
// to disk: 1 when it is there (or nothing was waiting), 0 on a failure.
int StorageSync(int kind);
// How many times StorageSync has flushed writes of kind's file to disk in
// this process (a writer tells from it that what it wrote before is durable).
unsigned StorageSyncCount(int kind);
// The erase of a 16-block journal segment: nothing to do on files; 1.
int StorageEraseSegment(int, int segment);

// Sees every change the storage makes to its files once it is made (tests
// record a run with it and replay power cuts).  Descriptors opened by
// StorageOpen and closed by its caller are not shown closing.
struct StorageObserver {
  void (*opened)(int fd, const char* path, int flags);  // a file or folder, with its open flags
  void (*wrote)(int fd, long long offset, const void* data, size_t len);
  void (*synced)(int fd);  // fsync or fdatasync of a file or a folder
  void (*renamed)(const char* from, const char* to);
  void (*removed)(const char* path);
  void (*closed)(int fd);
};
// nullptr: nobody watches.  The files held open are closed (what they hold
// unflushed flushed first), so the watcher sees each file opened.
void StorageSetObserver(const StorageObserver* o);

// The packed date word (day | month << 5 | (year - 1996) << 9, year field
// modulo 128 outside 2000..2095 as year - 2096) and the minutes since
// midnight of the local time, each 2 bytes little-endian; returns 1.
int ReadClock(char* date, char* time);
// The same for a given broken-down time.
void PackClock(int year, int month, int day, int hour, int minute, unsigned short* date,
               unsigned short* minutes);

}  // namespace core
