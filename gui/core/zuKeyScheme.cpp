// Multi-tap key schemes.
#include "zuKeyScheme.h"

#include <string.h>

// One shared object holds the schemes, and each scheme owns private copies of its strings. Init
// must run first: without the object the setters do nothing and the lookups answer null or 0.
// getKeySymbol goes through getKeyScheme, which does the range checks for both.
zuKeyScheme* zuKeyScheme::handle = nullptr;

const char* zuKeyScheme::defKeysScheme[zuKeyScheme::kEntries] = {
    "0-@ \r", "1QZ.qz", "2ABCabc", "3DEFdef", "4GHIghi", "5JKLjkl",
    "6MNOmno", "7PRSprs", "8TUVtuv", "9WXYwxy", "*,'\"", "#+=_",
};

// The () zeroes the array, so skipped or absent entries stay null and the destructor can delete
// all 12.
zuKeySchemeItem::zuKeySchemeItem(const char** table) : strings(new char*[zuKeyScheme::kEntries]()) {
  if (!table) return;
  // Callers hand over either the full 12 entries or a shorter table ended by
  // a null entry: stop at the first null so the table is never overread.
  for (int i = 0; i < zuKeyScheme::kEntries && table[i]; ++i) {
    if (!*table[i]) continue;
    size_t n = strlen(table[i]) + 1;
    strings[i] = new char[n];
    memcpy(strings[i], table[i], n);
  }
}

zuKeySchemeItem::~zuKeySchemeItem() {
  for (int i = 0; i < zuKeyScheme::kEntries; ++i) delete[] strings[i];
  delete[] strings;
}

zuKeyScheme::~zuKeyScheme() {
  for (auto*& item : items) {
    delete item;
    item = nullptr;
  }
}

void zuKeyScheme::Init() {
  if (handle) return;
  handle = new zuKeyScheme();
  handle->items[0] = new zuKeySchemeItem(defKeysScheme);
}

void zuKeyScheme::Done() {
  delete handle;
  handle = nullptr;
}

void zuKeyScheme::setScheme(unsigned short index, const char** table) {
  if (index >= kSchemes || !handle) return;
  // Strings handed out earlier by getKeyScheme for this index die here.
  delete handle->items[index];
  handle->items[index] = table ? new zuKeySchemeItem(table) : nullptr;
}

void zuKeyScheme::setDefaultScheme(unsigned short index) { setScheme(index, defKeysScheme); }

const char* zuKeyScheme::getKeyScheme(unsigned short index, unsigned char key) {
  if (index >= kSchemes || !handle || key < '0' || key > '9') return nullptr;
  const zuKeySchemeItem* item = handle->items[index];
  return item ? item->strings[key - '0'] : nullptr;
}

char zuKeyScheme::getKeySymbol(unsigned short index, unsigned char key, unsigned char n) {
  const char* s = getKeyScheme(index, key);
  if (!s) return 0;
  size_t len = strlen(s);
  // n wraps round: key '2' of the default scheme has 7 characters, so n = 8 gives 8 % 7 = 1, the
  // 'A'.
  return len ? s[n % len] : 0;
}
