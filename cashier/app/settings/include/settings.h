// The cashier application's settings store: settings.xml in the data folder,
// loaded once at start into a tree that lives until the program ends, read
// and written by slash paths of element names ("cortalyfn/shift/settings")
// and attribute names, saved whole and atomically.
//
// Only loading, saving and freeing take the settings mutex; the accessors
// do not (the tree is not restructured after start except by edits of the
// main thread).  The file is never replaced by anything but a whole tree that
// was loaded from it: a file that does not parse, or has no root `cortalyfn`,
// is reported to the caller (who runs the restore from a USB disk) and left
// as it is.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <mxml.h>

// Fixed places (under the device root).
#define SETTINGS_DATA_DIR "/home/user0/cortalyfn/data/"
#define SETTINGS_FILE_NAME "settings.xml"
// The USB disk's folder the restore takes settings.xml from.
#define SETTINGS_USB_FOLDER "cortaly"

// Results of Settings_Load and Settings_CheckFile.
#define SETTINGS_OK 0
#define SETTINGS_NOT_SAVED 1      // loaded, but the session counter could not be saved
#define SETTINGS_MISSING (-1)     // no file
#define SETTINGS_UNREADABLE (-2)  // the file cannot be opened
#define SETTINGS_BAD_XML (-3)     // the file does not parse
#define SETTINGS_NO_ROOT (-4)     // no root element `cortalyfn`

// The device path of settings.xml and of the data folder (with its '/').
const char* Settings_Path(void);
const char* Settings_DataDir(void);

// Loads settings.xml (any tree held before is freed).  On success the root's
// `session_num` is raised by one (0 when absent) and the file saved.  A
// negative result leaves no tree.
int Settings_Load(void);
// Loads another file into the store (tests, the benchmark); as Settings_Load
// but without the session counter and the save.
int Settings_LoadFrom(const char* path);
// Whether path holds a usable settings file (parses, root `cortalyfn`).
int Settings_CheckFile(const char* path);
// The restore from a USB disk: copies the file at src over settings.xml
// (atomically, mode 0600, the data folder made 0755) only when it is a
// usable settings file.  0, a negative SETTINGS_ result for an unusable
// source (nothing written), or -errno when it could not be written.
int Settings_RestoreFrom(const char* src);
// Saves the tree atomically (mode 0600; the data folder made 0755 when
// missing): 0; -1 when no tree is loaded; -errno when the file could not be
// written (settings.xml is then untouched).
int Settings_Save(void);
// Frees the tree.
void Settings_Free(void);

// The document (its child is the element `cortalyfn`); null when not loaded.
mxml_node_t* Settings_GetRoot(void);
// The element at path (from the document: "cortalyfn/..."), null when absent.
mxml_node_t* Settings_GetNode(const char* path);
// The attribute of that element, null when either is absent.
const char* Settings_GetAttr(const char* path, const char* name);
// Sets the attribute in memory: 0, or -1 when the element is absent.
int Settings_SetAttr(const char* path, const char* name, const char* value);
mxml_node_t* Settings_GetNtpNode(void);
mxml_node_t* Settings_GetOfdNode(void);

// What the start applies of the tree (the shell does it on the screen and
// the platform):
// calls fn with the device path of every `cortalyfn/init/backimage` text that
// names a file inside the data folder (absolute names and ".." are refused
// with a line on stderr); the number of calls.
int Settings_ForEachBackImage(void (*fn)(const char* path, void* ctx), void* ctx);
// The back-light time of `cortalyfn/terminal` (its child with var
// "backlighttime"): 0 with *seconds set, -1 when none.
int Settings_GetBacklightTime(unsigned* seconds);
// The start-up notice `cortalyfn/intro` in CP1251: its length, -1 when none.
int Settings_GetIntro(char* dst, size_t size);

// Parameters of the card module (`cortalyfn/kavret`).
struct SettingsCardParams {
  char currency[4];            // `currency_id` when shorter than 4 characters
  uint16_t reverse_oper_code;  // `reverse_oper_code` when not empty
};
// -1 when no tree, else 0 (fields not given stay as they were).
int Settings_GetCardModuleParams(SettingsCardParams* params);
