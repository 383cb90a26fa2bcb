// The OFD exchange header: 30 bytes sent before every message to the OFD
// server and expected before every answer.  One builder for the cashier
// application, the service program and the OFD peer in tools/.
#pragma once

#include <stddef.h>

#define OFD_HEADER_SIZE 30
#define OFD_MESSAGE_MAX 65535u

// Version bytes 6-7 by the FFD version code: 0 -> 01 00, 2 (FFD 1.05) ->
// 01 05, any other -> 01 10 (FFD 1.1).
void OFD_HeaderVersion(unsigned ffdCode, unsigned char out[2]);

// Fills hdr: signature 2A 08 41 0A, 81 A2, the version, the FN number in
// ASCII blank-padded to 16 (at most 16 taken; null gives blanks), the length
// (little-endian), flags 14 00, 00 00.
void OFD_HeaderFill(unsigned char hdr[OFD_HEADER_SIZE], const char* fnNumber, unsigned ffdCode,
                    unsigned length);

// The FFD version code of a message: the first TLV 1209 of length 1 in the
// document TLV at byte 32 (tag and length at 32 and 34, its TLV list from 36)
// when the message has that layout: longer than 35 bytes, at least the
// document length plus 36, a document length above 4 and every TLV of the
// list within it.  Otherwise, or without such a TLV, `cached`.
unsigned OFD_FfdCodeOf(const unsigned char* msg, size_t length, unsigned cached);

// What a received header says (for the peer and the tests): 0 the signature,
// 81 A2 and flags are right; -1 otherwise.  length gets bytes 24-25.
int OFD_HeaderParse(const unsigned char hdr[OFD_HEADER_SIZE], unsigned* length, char fnNumber[17],
                    unsigned char version[2]);
