// An IPv4 address input: the pattern "###.###.###.###" edited as four
// octets kept below 256, each shown right-aligned in its three places.
#pragma once

#include "zuPatternInput.h"

class zuIPInput : public zuPatternInput {
 public:
  zuIPInput(short x, short y, unsigned short width, unsigned short height, unsigned short options);
  ~zuIPInput() override = default;

  unsigned short GetType() override { return ZU_TYPE_IPINPUT; }
  void Reset() override;
  int HandleEvent(zuEvent* event) override;
  void initValue() override;
  // Answers 0: the octet changes when the new value stays below 256.
  unsigned char addToValue(unsigned char ch) override;
  void delFromValue() override;
  // The buffer always holds the four octets' text.
  void SetMaxLen(unsigned short n) override;
  void SetPattern(const char* pattern) override;

  virtual void toString();
  virtual void GetIP(unsigned char* bytes);
  // 0, or -1 for a missing or too small buffer (nothing written).
  virtual int GetIPtext(char* buffer, unsigned short size);
  // Null changes nothing.
  virtual void SetIP(unsigned char* bytes);
  // 0, or -1 for a text that is no dotted address (nothing changes).
  virtual int SetIPtext(const char* text);

 protected:
  // A buffer of at least the text of four octets and its terminator.
  void ensureBuffer();

  unsigned char octets[4] = {0, 0, 0, 0};
};
