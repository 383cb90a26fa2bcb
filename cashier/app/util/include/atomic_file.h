// Files put in place whole: written to "<path>.tmp", synced, renamed over
// the old file and the folder synced, so that a kill or a power cut at any
// moment leaves either the old file or the new one, never a torn one, and
// never no file.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#include <mxml.h>

// Writes data as path with the given mode: 0, or -errno (the old file
// untouched, the temporary file removed).
int File_WriteAtomic(const char* path, const void* data, size_t len, mode_t mode);
// The same for an XML tree written by Mini-XML (no wrapping of long lines).
int Xml_SaveFileAtomic(mxml_node_t* tree, const char* path, mode_t mode);
// Loads an XML file with texts kept as opaque strings; null when it cannot be
// opened or parsed (*err, when given: -ENOENT and kin, or -EBADMSG).  The
// result is always a document node whose children are the file's top-level
// elements (a file without an XML declaration is given one).
mxml_node_t* Xml_LoadFile(const char* path, int* err);
// Creates dir and its missing parents with the given mode: 0, or -errno.
int Dir_MakePath(const char* dir, mode_t mode);
// 1 when name is a plain file name: not empty, no '/', not "." or "..".
int Path_IsBaseName(const char* name);
// 1 when rel may be joined to a folder: not empty, not absolute, no ".."
// component.
int Path_IsInside(const char* rel);
