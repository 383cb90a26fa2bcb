// Texts of XML data files (settings, goods, users ...) on their way to the
// screen and into fiscal commands, always through zuext_Utf8toWin1251Text:
// the parser has resolved the references once, nothing is resolved a second
// time, and control bytes are dropped, so no file puts FS, ETX or a resolved
// '<' into a command.
#pragma once

#include <stddef.h>

#include <mxml.h>

// UTF-8 text of a file -> CP1251 into dst of size bytes (always terminated);
// the length, -1 when dst is unusable.
int Xml_TextCp1251(const char* utf8, char* dst, size_t size);
// Copies attribute name of node into dst unchanged; the length, or -1 (dst
// empty) when node or the attribute is missing.
int Xml_CopyAttr(mxml_node_t* node, const char* name, char* dst, size_t size);
// The attribute converted to CP1251 (Xml_TextCp1251); -1 (dst empty) when it
// is missing.
int Xml_GetAttrCp1251(mxml_node_t* node, const char* name, char* dst, size_t size);
// Sets the attribute from a CP1251 text converted to UTF-8; 0, or -1.
int Xml_SetAttrCp1251(mxml_node_t* node, const char* name, const char* cp1251);
// The element's own text (its first text or opaque child) converted to CP1251;
// -1 (dst empty) when it has none.
int Xml_GetTextCp1251(mxml_node_t* node, char* dst, size_t size);
// The element's own text (first text or opaque child) as it is in the tree
// (UTF-8); null when it has none.
const char* Xml_ElementText(mxml_node_t* node);
