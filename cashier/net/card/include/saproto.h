// SAproto: the tag-length-value record of the card-module link, and its
// frames on the card queue.
//
// Field: tag (1 byte), value length L (2 bytes, little-endian), L bytes.
// Frame: kind (2 complete, 1 part), body length B (2 bytes, little-endian),
// B bytes of body, CRC-16/BUYPASS of the first B + 3 bytes (high byte first).
// A part body starts with a part header (its length H, then tag 1 "1" and tag
// 2 = the part number; the last part carries 0).
#pragma once

#include <stddef.h>
#include <stdint.h>

#define SAPROTO_MAX_LIST 0x10000u  // the field list holds at most 65536 bytes
#define SAPROTO_KIND_PART 1
#define SAPROTO_KIND_COMPLETE 2

class SAproto {
 public:
  SAproto() = default;
  virtual ~SAproto();
  SAproto(const SAproto&) = delete;
  SAproto& operator=(const SAproto&) = delete;

  // Appends one field; 0, or -1 when the list would pass 65536 bytes, memory
  // runs out, or a non-zero length comes without a value.
  int AddField(unsigned tag, const void* value, unsigned length);
  // Appends a text field (its bytes without the NUL).
  int AddText(unsigned tag, const char* text);
  // The value of the first field with the tag (length in *length); null when
  // none.
  const uint8_t* GetField(unsigned tag, unsigned* length) const;
  // The first field with the tag whose value is at most 15 bytes, read as a
  // decimal number (leading digits); 0 when none.
  int GetInt(unsigned tag) const;
  // The index-th field (from 0); null when the index is not below the count.
  const uint8_t* GetFieldAt(unsigned index, unsigned* length, unsigned* tag) const;
  // Releases the list and zeroes every member.
  void Clear();
  // Replaces the list by a copy of a raw field list: the field count, or -1
  // (null bytes, 3 bytes or fewer, or not exactly fields).
  int SetFromBuffer(const void* bytes, unsigned length);
  // Writes the next frame: 0 complete or last part, the part number (>= 1)
  // when more parts follow, -1 on failure (no list, capacity 32 or less).
  int Serialize(uint8_t* frame, unsigned capacity, unsigned* frameLength);
  // Takes in one received frame: 0 record complete, a part number (>= 1) when
  // more parts must follow, -1 rejected.  Parts must come as 1, 2, ..., 0.
  int Parse(const uint8_t* frame, unsigned frameLength);

  unsigned Length() const { return length_; }
  unsigned Capacity() const { return capacity_; }
  unsigned FieldCount() const { return count_; }
  unsigned PartNumber() const { return part_; }
  void SetPartNumber(unsigned n) { part_ = n; if (n == 0) sendOffset_ = 0; }
  const uint8_t* Buffer() const { return buf_; }

 private:
  uint8_t* buf_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t length_ = 0;
  uint32_t sendOffset_ = 0;
  uint32_t part_ = 0;
  uint32_t count_ = 0;
};

// Number of fields of a raw list; -1 unless it divides exactly.
int SAproto_CountFields(const void* bytes, unsigned length);
// CRC-16/BUYPASS (poly 0x8005, init 0, no reflection, no final XOR).
uint16_t SAproto_Crc16(const void* bytes, unsigned length);
// Part header: out gets H (2 bytes) and the two fields; returns its size.
// out must hold at least 2 + 2 * (3 + 10) bytes.
unsigned SAproto_MakePartHeader(uint8_t* out, unsigned first, unsigned second);
// Reads a part header: H, or -1.  avail is the bytes that may be read.
int SAproto_ParsePartHeader(const uint8_t* header, unsigned avail, unsigned* first, unsigned* second);
