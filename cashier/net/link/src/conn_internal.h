// Private helpers of the link room.
#pragma once

#include <mxml.h>

#include <cstdarg>
#include <mutex>
#include <string>

#include "conn.h"

namespace conn {

const ConnSettings& settings();
// The settings tree's root, null (and a loud message) while nothing is bound.
mxml_node_t* tree();
int save_settings();
// The element at a slash path below the tree's root ("a/b"), or null.
mxml_node_t* by_path(mxml_node_t* root, const char* path);
// The `conn` children of the profiles' section in document order.
std::vector<mxml_node_t*> profiles(mxml_node_t* section);
// The chooser's line of each profile: "type:" (when it has one), then its
// name or "СОЕДИНЕНИЕ n" (from 1).
std::vector<std::string> menu_items(const std::vector<mxml_node_t*>& list);

// An attribute's value, null when absent.  The security mode is written
// `sec`; a name with a trailing TAB, as some tools keep it, reads the same.
const char* attr(mxml_node_t* e, const char* name);
// Copies a UTF-8 attribute into a CP1251 field when it fits below limit
// characters (else the field keeps its content); true when copied.
bool load_text(mxml_node_t* e, const char* name, char* field, size_t size, size_t limit);
void put(mxml_node_t* e, const char* name, const char* cp1251);
void put_number(mxml_node_t* e, const char* name, long v);

// Boxes through the notifier (nothing without one).
void error_box(ConnNotifier* ui, const char* text);
void progress_box(ConnNotifier* ui, const char* text);
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string code_text(int code);  // "ERROR: %d"

std::string field(const char* s, size_t size);  // a NUL-terminated field as text
void set_field(char* out, size_t size, const std::string& s);

std::string form_file(const char* name);  // prefix + name

std::mutex& mutex();  // the connection mutex
void set_last_name(const char* cp1251);
void take_down_locked();

}  // namespace conn
