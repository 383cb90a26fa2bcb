// Every command builder: its code and the fields it puts on the wire.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "KxCommand.h"
#include "builder_rows.h"

namespace {

using namespace kxrows;

// Each row is built in a fresh object, so a frame cannot inherit fields from the row before it.
// The builder's return value must equal GetLength(), and the frame must pass CheckPacket before
// its fields are read back.
TEST(KxBuilders, EveryBuilderSendsItsCodeAndFields) {
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.name);
    KxCommand c;
    int len = r.build(c);
    ASSERT_GT(len, 0);
    ASSERT_EQ(static_cast<unsigned>(len), c.GetLength());
    // A complete frame: it passes the answer check and carries this object's id.
    ASSERT_EQ(KxCommand::CheckPacket(c.GetBuffer(), c.GetLength()), 1);
    EXPECT_EQ(c.GetCmdCode(), r.code);
    EXPECT_EQ(c.IsCmdId(), 1);
    unsigned hlen = 0;
    const char* h = c.GetField(0, &hlen);
    // Field 0 is the prefix, one id character and two hex digits of the code: 4 + 1 + 2 = 7
    // characters, without the STX.
    ASSERT_EQ(hlen, strlen(KxCommand::cmdPrefix) + 3);
    EXPECT_EQ(std::string(h, 4), KxCommand::cmdPrefix);
    // The count includes the header as field 0, so the row's field i is read at index i + 1.
    ASSERT_EQ(c.GetFieldCount(), static_cast<int>(r.fields.size()) + 1);
    for (size_t i = 0; i < r.fields.size(); ++i) {
      unsigned flen = 0;
      const char* f = c.GetField(static_cast<unsigned>(i + 1), &flen);
      std::string got(f, flen);
      // D and T are markers, not expected text: such a field is checked for its digits (6 or 4),
      // while others must match exactly.
      if (r.fields[i] == D)
        EXPECT_TRUE(digits(got, 6)) << "field " << i + 1 << ": " << got;
      else if (r.fields[i] == T)
        EXPECT_TRUE(digits(got, 4)) << "field " << i + 1 << ": " << got;
      else
        EXPECT_EQ(got, r.fields[i]) << "field " << i + 1;
    }
  }
}

TEST(KxBuilders, NinetySevenBuildersCoverEightyFiveCodes) {
  // The rows above hold every builder once at least; count the distinct
  // builder overloads and codes they reach.
  std::set<std::string> builders;
  std::set<int> codes;
  for (const Row& r : rows()) {
    std::string n = r.name;
    // Rows that differ only after '#' count as one builder. A name without '#' stays whole because
    // find() gives npos, so "CmdCertification(a,b)" remains an overload of its own.
    n = n.substr(0, n.find('#'));
    builders.insert(n);
    codes.insert(r.code);
  }
  // Both totals are exact, so a row for a new builder or code needs them raised. There are fewer
  // codes than builders because some builders share a code.
  EXPECT_EQ(builders.size(), 97u);
  EXPECT_EQ(codes.size(), 85u);
}

TEST(KxBuilders, RefusedArgumentsLeaveThePreviousFrame) {
  KxCommand c;
  // A valid frame must exist first, or there would be nothing for the refused calls to preserve.
  ASSERT_GT(c.CmdGetInfo(), 0);
  std::string before(c.GetBuffer(), c.GetLength());
  static const char* lines[] = {"a"};
  // 64 and 63 characters stand on either side of the limit for CmdCertification.
  std::string t64(64, '1'), t63(63, '1');
  const std::function<int()> refused[] = {
      [&] { return c.CmdSetHeader(lines, 0); },
      [&] { return c.CmdSetHeaderExt(lines, 0); },
      [&] { return c.CmdSetTail(lines, 0); },
      [&] { return c.CmdNonFiscalLines(lines, 0); },
      [&] { return c.CmdSetParamsEx(0); },
      [&] { return c.CmdSetDepNames(nullptr, 3); },
      [&] {
        KxCommand::_department_name_tag* one[] = {nullptr};
        return c.CmdSetDepNames(one, 0);
      },
      [&] { return c.CmdCertification(nullptr); },
      [&] { return c.CmdCertification(t64.c_str()); },
      [&] { return c.CmdCertification(t64.c_str(), "1"); },
  };
  unsigned char id = c.GetPacketId();
  for (const auto& f : refused) {
    EXPECT_EQ(f(), -1);
    EXPECT_EQ(std::string(c.GetBuffer(), c.GetLength()), before);
    EXPECT_EQ(c.GetPacketId(), id);  // no header was drawn
  }
  // This accepted call comes after the loop because it replaces the frame the loop compares with.
  EXPECT_GT(c.CmdCertification(t63.c_str()), 0);
  EXPECT_EQ(c.GetFieldLen(1), 63);
}

TEST(KxBuilders, TwoBuildersInTurnLeaveTheSecondFrameWithTheNextId) {
  KxCommand c;
  ASSERT_GT(c.CmdGetInfo(), 0);
  unsigned char first = c.GetPacketId();
  ASSERT_GT(c.CmdEJPrint(5), 0);
  // Ids run from 0x20 to 0x7F, so the successor of 0x7F is 0x20.
  EXPECT_EQ(c.GetPacketId(), first == 0x7F ? 0x20 : first + 1);
  EXPECT_EQ(c.GetCmdCode(), 0x84);
  EXPECT_EQ(c.GetFieldCount(), 2);
  // The whole frame, byte for byte.
  std::string f(c.GetBuffer(), c.GetLength());
  // The argument 5 travels as a word with its low byte first, hence "0500".
  std::string body = std::string("\x02") + KxCommand::cmdPrefix + static_cast<char>(c.GetPacketId()) + "84\x1C" +
                     "0500\x1C\x03";
  ASSERT_EQ(f.substr(0, body.size()), body);
  unsigned short s = KxCommand::CalcBCC(body.data(), static_cast<unsigned>(body.size()));
  char t[5];
  snprintf(t, sizeof t, "%02X%02X", s & 0xFF, s >> 8);
  EXPECT_EQ(f.substr(body.size()), t);
}

TEST(KxBuilders, OverLongTextStopsTheBuilder) {
  std::string big(4096, 'x');
  KxCommand c;
  // 4096 characters is one more than a text field takes, and the builder must pass that failure on
  // as -1.
  EXPECT_EQ(c.CmdReceiptItem(big.c_str(), "c", "1", "1", "u", 1, 1, 1, 0, 1, "", ""), -1);
  EXPECT_EQ(c.CmdReceiptComment(big.c_str()), -1);
  EXPECT_EQ(c.CmdShiftOpen(big.c_str(), "1", "", "", ""), -1);
  EXPECT_EQ(c.CmdShiftOpen("n", big.c_str(), "", "", ""), -1);
}

}  // namespace
