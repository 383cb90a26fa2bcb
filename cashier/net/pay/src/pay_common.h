// What both payment clients share: boxes on the toolkit from UTF-8 texts,
// Base64, bounded copies of JSON members, atomic private files.
#pragma once

#include <json-c/json.h>
#include <stddef.h>

#include <string>

class zuUI;

namespace pay {

// The system's message box with UTF-8 title and text (shown in CP1251); the
// answer (1 OK or yes), 2 without a ui.
int Box(zuUI* ui, const char* title, const char* text, unsigned short flags);
// The network error screen with the file-exchange client's last error.
void NetworkError(zuUI* ui);
std::string Base64(const void* data, size_t length);
// A string member copied into out (at most size - 1 bytes, whole UTF-8
// characters); false when absent or not a string (out then "").
bool CopyMember(json_object* o, const char* key, char* out, size_t size);
// The object member, null when absent or of another type.
json_object* ObjectMember(json_object* o, const char* key);
// Writes data to path through path + ".tmp" (mode), fsync, rename, folder
// fsync: 0, or -errno (the old file left whole).
int WriteFileAtomic(const char* path, const void* data, size_t length, unsigned mode);
// Removes path and syncs its folder: 0 (also when it was absent), or -errno.
int RemoveFileSynced(const char* path);
// The link bring-up through the link room's cashier notifier (silent
// without a ui): Conn_OpenOfd's result, -1 when no link is up after it.
int LinkUp(zuUI* ui);
void LinkRelease(int open_result);

}  // namespace pay
