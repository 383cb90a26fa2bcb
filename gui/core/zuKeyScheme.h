// Multi-tap key schemes: for each digit key the characters that repeated
// presses step through.  Up to 16 schemes; scheme 0 starts as the default.
#pragma once

// One scheme: 12 private strings, entries 0..9 for the keys '0'..'9', 10 for
// '*' and 11 for '#'; an entry is null for a null or empty string.
class zuKeySchemeItem {
 public:
  // table: 12 strings, or fewer when a null entry ends it first; null gives
  // an item without strings.
  explicit zuKeySchemeItem(const char** table);
  virtual ~zuKeySchemeItem();
  zuKeySchemeItem(const zuKeySchemeItem&) = delete;
  zuKeySchemeItem& operator=(const zuKeySchemeItem&) = delete;

  char** strings;
};

class zuKeyScheme {
 public:
  static constexpr unsigned short kSchemes = 16;
  static constexpr int kEntries = 12;

  virtual ~zuKeyScheme();

  static void Init();
  static void Done();
  // Replaces scheme index (0..15) by a copy of table; a null table only
  // deletes it.  A table may also end early with a null entry (the entries
  // after it are then absent); it is never read past that entry.
  static void setScheme(unsigned short index, const char** table);
  static void setDefaultScheme(unsigned short index);
  // The string of digit key '0'..'9' in scheme index, null when absent.
  static const char* getKeyScheme(unsigned short index, unsigned char key);
  // Character n (modulo the string's length) of that string; 0 when absent.
  static char getKeySymbol(unsigned short index, unsigned char key, unsigned char n);

  static zuKeyScheme* handle;
  static const char* defKeysScheme[kEntries];

  zuKeySchemeItem* items[kSchemes] = {};

 private:
  zuKeyScheme() = default;
};
