// Multi-tap tables of the digit keys.
#pragma once

class zuKeyScheme {
 public:
  static zuKeyScheme* handle;

  static void Init();
  static void Done();
  static void setScheme(unsigned short index, const char** table);
};
