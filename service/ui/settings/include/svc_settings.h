// The service program's settings store: what the technician last typed into
// the service dialogs and the connection profiles, in one XML file
// ("/home/user0/kkt/kktdata/kktsettings.xml" under the device root), held in
// memory as a Mini-XML tree for the life of the program.
//
// Tree: settings / <group> / <name> with the value as text.  Saving replaces
// the file in one step (a temporary file beside it, fsync, rename, folder
// fsync; file 0600, folder 0700).  A file that opens but does not parse is
// moved aside ("kktsettings.xml.bad", ".bad1" ...) before the first save, so
// a tree of one new value never takes its place.
#pragma once

#include <mxml.h>

// Frees any tree and loads the file (an empty tree when it does not exist).
void SvcSettings_Load();
// settings/<group>/<name>, null when missing (or any argument is null).
const char* SvcSettings_Get(const char* group, const char* name);
// Stores the text as settings/<group>/<name> (moved to the end of its group).
void SvcSettings_Set(const char* group, const char* name, const char* text);
// Writes the whole tree: 0, or a negative result when the file could not be
// written (the tree in memory stays).
int SvcSettings_Save();
// The element at a slash path below the top of the tree, null when none.
mxml_node_t* SvcSettings_GetNode(const char* path);
// The attribute of the element at a slash path, null when none.
const char* SvcSettings_GetAttr(const char* path, const char* attr);
// The tree (null when none); makes the empty tree when none exists.
mxml_node_t* SvcSettings_Root();
void SvcSettings_Create();
// At exit: saves as SvcSettings_Save does and frees the tree; the save's result.
int SvcSettings_Close();

// The file and folder the store uses (under the device root).
const char* SvcSettings_Path();
const char* SvcSettings_Dir();
// Forgets the tree without saving (tests).
void SvcSettings_Reset();
