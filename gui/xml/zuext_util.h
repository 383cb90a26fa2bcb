// Text and XML utilities of the form loader: code-page conversion between the
// toolkit's CP1251 texts and UTF-8 files, XML entities, the value parsers of
// the description language (number, colour, frame, list), Base64 and element
// lookup by slash paths in Mini-XML trees.
//
// No function keeps state that a caller can see; all may be called from any
// thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <mxml.h>

#ifdef __cplusplus
extern "C" {
#endif

// CP1251 -> UTF-8.  dst receives at most size - 1 bytes and is always
// terminated (size must be at least 1).  A character that does not fit whole
// ends the text; a byte that CP1251 leaves undefined becomes '?'.
// Result: the number of bytes written (without the terminator), -1 when dst
// is null or size is 0.  A null src gives the empty text.
int zuext_Win1251toUtf8(const char* src, char* dst, size_t size);

// UTF-8 -> CP1251, then XML entities resolved (zuext_RemoveXmlSpecial).
// dst receives at most size - 1 bytes and is always terminated.  A character
// that CP1251 lacks, and a malformed byte, become '?' and conversion goes on.
// Result: the length of the final text, -1 when dst is null or size is 0.
int zuext_Utf8toWin1251(const char* src, char* dst, size_t size);

// UTF-8 -> CP1251 for a text whose references the XML parser has already
// resolved: nothing is resolved a second time, and control bytes below 0x20
// other than TAB and LF are dropped, so no file can put a protocol or printer
// control code into a text.  Otherwise as zuext_Utf8toWin1251.
int zuext_Utf8toWin1251Text(const char* src, char* dst, size_t size);

// Drops, in place, the control bytes below 0x20 other than TAB and LF.
// Returns text.
char* zuext_DropControlBytes(char* text);

// Resolves &quot; &apos; &amp; &lt; &gt; and numeric references (&#65;
// &#x41;, taken as CP1251 byte values) in place.  Numeric references to 0,
// to values above 255 and to control bytes below 0x20 other than TAB and LF
// are removed.  Returns text.
char* zuext_RemoveXmlSpecial(char* text);

// Number syntax: decimal digits, or 'x'/'X' and hexadecimal digits; reading
// stops at the first other character; 32-bit wrap-around; null/empty -> 0.
uint32_t zuext_StrToUint(const char* text);
// Colour syntax "r,g,b" -> 0x00RRGGBB.
uint32_t zuext_StrToColor(const char* text);
// Frame syntax "x,y,w,h" -> four 16-bit values (all 0 where not read).
void zuext_StrToFrame(const char* text, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h);
// Item index (zero-based) of a list with one-character separators, copied
// into dst (cut to size - 1 characters).  Returns dst, or null when there is
// no such item or an argument is unusable.
char* zuext_StrFromList(char* dst, size_t size, int index, const char* list, char sep);
// Item index of the list read with the number syntax (items up to 15
// characters are read); 0 when there is no such item.
uint32_t zuext_UintFromList(int index, const char* list, char sep);

// Decodes standard Base64 (RFC 4648); bytes outside the alphabet are skipped.
// Writes at most cap bytes to out (not terminated).  Result: the number of
// bytes written; -1 when out is null (with data to write) or the decoded data
// does not fit into cap bytes.  A null text decodes to nothing.
int zuext_Base64decode(const char* text, unsigned char* out, size_t cap);

// The element reached from node by a path of exact element names separated
// by '/', always taking the first child of a name; null when there is none.
mxml_node_t* mxml_GetByPath(mxml_node_t* node, const char* path);
// Sets every attribute of src on dst; the number copied, -1 on a null node.
int mxml_CopyAttr(mxml_node_t* src, mxml_node_t* dst);
// Returns node; a hook for a debugger, with no other effect.
mxml_node_t* mxml_Debug(mxml_node_t* node);

#ifdef __cplusplus
}
#endif
