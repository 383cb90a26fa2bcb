// The command table: the descriptors derived from it are byte for byte the
// descriptors of the protocol, the lookup tables agree with it, and the list
// of accepted codes that no room has bound a handler to yet.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cmd_table.h"
#include "kkt_startup.h"

using namespace core;

namespace {

// Checks the command table from both ends: a handwritten list of expected bytes against what the
// lookups return, then the table's rows against the index lists and bound handlers. The first two
// tests read only the tables. The last two call RegisterRooms() first, because handlers exist only
// after the rooms have bound them. A row with null fields is known but not accepted, so the row
// loops run to kKnownCodes while the loops over ListCommand run to kCommandCount.
struct DescriptorRow {
  uint8_t code;
  // The length of this vector decides how many descriptor bytes are compared: 4 for 0x01, 7 for
  // 0x1B.
  std::vector<uint8_t> bytes;
};

// The descriptors as the protocol gives them, one row a code.
const DescriptorRow kDescriptors[] = {
    {0x01, {0, 1, 0, 0}},
    {0x02, {5, 0, 0, 'D', 'T', 'A', 0, 77, 'a', 0, 250, 'a', 0, 250, 0}},
    {0x03, {0, 1, 0, 0}},
    {0x04, {19, 0, 0, 'D', 'T', 'A', 1, 255, 'A', 1, 12, 'B', 1, 63, 'A', 1, 20, 'W', 'a', 0, 20, 'B', 0, 1, 'A', 1, 77, 'a', 0, 255, 'A', 1, 12, 'A', 1, 12, 'B', 0, 10, 'A', 2, 2, 'B', 0, 255, 'A', 1, 255, 'A', 1, 255, 'A', 1, 255, 'a', 0, 255, 0}},
    {0x10, {7, 1, 0, 'B', 0, 133, 'A', 0, 77, 'a', 0, 15, 'a', 0, 15, 'B', 1, 255, 'B', 0, 255, 'a', 0, 32, 0}},
    {0x11, {7, 0, 0, 'A', 0, 128, 'a', 0, 20, 'M', 'E', 'A', 0, 3, 'A', 8, 10, 'a', 0, 20, 0}},
    {0x12, {0, 0, 0, 0}},
    {0x13, {3, 0, 0, 'B', 0, 143, 'M', 'a', 0, 40, 0}},
    {0x14, {0, 0, 0, 0}},
    {0x15, {3, 0, 0, 'B', 0, 1, 'N', 'M', 0}},
    {0x16, {0, 0, 0, 0}},
    {0x17, {0, 0, 0, 0}},
    {0x18, {6, 0, 0, 'B', 1, 64, 'B', 0, 255, 'M', 'N', 'A', 0, 3, 'a', 0, 20, 0}},
    {0x1A, {6, 0, 0, 'B', 0, 74, 'B', 0, 3, 'B', 0, 1, 'B', 0, 255, 'B', 2, 6, 'A', 1, 80, 0}},
    {0x1B, {1, 0, 0, 'B', 0, 7, 0}},
    {0x1C, {0, 0, 0, 0}},
    {0x1D, {0, 0, 0, 0}},
    {0x1E, {4, 0, 0, 'B', 0, 255, 'B', 0, 255, 'N', 'a', 0, 255, 0}},
    {0x1F, {3, 0, 0, 'B', 1, 5, 'B', 1, 10, 'B', 0, 1, 0}},
    {0x29, {0, 0, 0, 0}},
    {0x2A, {0, 0, 0, 0}},
    {0x2B, {0, 0, 0, 0}},
    {0x30, {0, 1, 0, 0}},
    {0x31, {5, 0, 0, 'D', 'T', 'A', 0, 77, 'a', 0, 250, 'a', 0, 250, 0}},
    {0x32, {1, 1, 0, 'M', 0}},
    {0x33, {1, 1, 0, 'M', 0}},
    {0x34, {0, 1, 0, 0}},
    {0x35, {0, 0, 0, 0}},
    {0x36, {1, 0, 0, 'B', 0, 15, 0}},
    {0x37, {0, 0, 0, 0}},
    {0x38, {2, 0, 0, 'B', 1, 64, 'B', 0, 3, 0}},
    {0x39, {0, 0, 0, 0}},
    {0x3A, {2, 0, 0, 'H', 'B', 0, 1, 0}},
    {0x3B, {0, 0, 0, 0}},
    {0x3C, {14, 1, 0, 'B', 0, 3, 'A', 0, 77, 'B', 1, 255, 'B', 0, 255, 'M', 'M', 'M', 'M', 'M', 'M', 'B', 0, 1, 'A', 0, 255, 'H', 'A', 0, 32, 'B', 0, 5, 0}},
    {0x3D, {0, 0, 0, 0}},
    {0x40, {1, 1, 0, 'A', 0, 4, 0}},
    {0x41, {4, 1, 0, 'A', 0, 38, 'A', 0, 38, 'A', 0, 38, 'A', 0, 38, 0}},
    {0x42, {2, 0, 0, 'D', 'T', 0}},
    {0x43, {0, 0, 0, 0}},
    {0x44, {3, 0, 0, 'B', 0, 255, 'B', 0, 255, 'w', 0}},
    {0x45, {0, 0, 0, 0}},
    {0x46, {4, 1, 0, 'a', 0, 40, 'a', 0, 40, 'a', 0, 40, 'a', 0, 40, 0}},
    {0x47, {6, 0, 0, 'A', 0, 15, 'A', 0, 15, 'A', 0, 15, 'A', 0, 15, 'A', 0, 15, 'A', 0, 15, 0}},
    {0x48, {1, 0, 0, 'B', 0, 4, 0}},
    {0x49, {0, 0, 0, 0}},
    {0x4A, {7, 0, 0, 'B', 0, 15, 'a', 0, 19, 'B', 0, 1, 'B', 0, 1, 'B', 0, 2, 'B', 0, 7, 'M', 0}},
    {0x4B, {1, 0, 0, 'B', 0, 15, 0}},
    {0x4C, {3, 0, 0, 'W', 'W', 'w', 0}},
    {0x4D, {0, 0, 0, 0}},
    {0x4E, {6, 0, 0, 'a', 0, 40, 'a', 0, 40, 'a', 0, 40, 'a', 0, 40, 'a', 0, 40, 'a', 0, 40, 0}},
    {0x4F, {3, 0, 0, 'B', 0, 1, 'B', 1, 72, 'B', 8, 36, 0}},
    {0x50, {0, 0, 0, 0}},
    {0x51, {1, 0, 0, 'A', 0, 40, 0}},
    {0x52, {0, 0, 0, 0}},
    {0x56, {1, 0, 0, 'L', 0}},
    {0x58, {5, 0, 0, 'B', 0, 7, 'a', 0, 17, 'N', 'M', 'B', 0, 1, 0}},
    {0x59, {1, 0, 0, 'B', 0, 7, 0}},
    {0x5A, {0, 0, 0, 0}},
    {0x5B, {2, 0, 0, 'W', 'W', 0}},
    {0x5C, {0, 0, 0, 0}},
    {0x5D, {0, 0, 0, 0}},
    {0x5E, {0, 0, 0, 0}},
    {0x5F, {1, 0, 0, 'B', 0, 1, 0}},
    {0x60, {32, 0, 0, 'B', 1, 64, 'a', 0, 19, 'B', 1, 64, 'a', 0, 19, 'B', 1, 64, 'a', 0, 19, 'B', 1, 64, 'a', 0, 19, 'B', 1, 64, 'a', 0, 19, 'B', 1, 64, 'a', 0, 19, 'B', 1, 64, 'a', 0, 19, 'B', 1, 64, 'a', 0, 19, 'B', 1, 64, 'a', 0, 19, 'B', 1, 64, 'a', 0, 19, 'B', 1, 64, 'a', 0, 19, 'B', 1, 64, 'a', 0, 19, 'B', 1, 64, 'a', 0, 19, 'B', 1, 64, 'a', 0, 19, 'B', 1, 64, 'a', 0, 19, 'B', 1, 64, 'a', 0, 19, 0}},
    {0x61, {0, 0, 0, 0}},
    {0x63, {0, 0, 0, 0}},
    {0x64, {0, 0, 0, 0}},
    {0x65, {1, 0, 0, 'B', 0, 1, 0}},
    {0x66, {5, 0, 0, 'W', 'W', 'W', 'W', 'A', 1, 63, 0}},
    {0x67, {0, 0, 0, 0}},
    {0x6A, {2, 0, 0, 'W', 'A', 1, 250, 0}},
    {0x6B, {7, 0, 0, 'B', 0, 1, 'B', 0, 1, 'H', 'H', 'H', 'H', 'H', 'a', 12, 12, 0}},
    {0x6C, {0, 0, 0, 0}},
    {0x6D, {1, 0, 0, 'A', 1, 100, 0}},
    {0x6E, {0, 0, 0, 0}},
    {0x70, {0, 0, 0, 0}},
    {0x72, {0, 0, 0, 0}},
    {0x73, {18, 0, 0, 'B', 0, 5, 'B', 0, 15, 'B', 0, 255, 'B', 1, 255, 'B', 1, 2, 'B', 1, 3, 'W', 'W', 'B', 0, 255, 'P', 'P', 'P', 'P', 'P', 'P', 'P', 'c', 'R', 0}},
    {0x75, {23, 0, 0, 'B', 0, 5, 'B', 0, 255, 'B', 1, 255, 'B', 1, 2, 'B', 1, 3, 'W', 'W', 'B', 0, 255, 'P', 'P', 'P', 'P', 'P', 'P', 'P', 'P', 'P', 'P', 'B', 0, 0, 's', 'S', 'c', 'R', 0}},
    {0x7C, {1, 0, 0, 'W', 0}},
    {0x7D, {2, 0, 0, 'T', 'T', 0}},
    {0x7E, {2, 0, 0, 'W', 'W', 0}},
    {0x7F, {1, 0, 0, 'W', 0}},
    {0x81, {2, 0, 0, 'B', 0, 255, 'B', 0, 255, 0}},
    {0x82, {2, 0, 0, 'B', 0, 255, 'B', 0, 255, 0}},
    {0x83, {0, 0, 0, 0}},
    {0x84, {0, 0, 0, 0}},
    {0x85, {0, 0, 0, 0}},
    {0x86, {1, 0, 0, 'N', 0}},
    {0x88, {1, 0, 0, 'W', 0}},
    {0x8B, {2, 0, 0, 'H', 'B', 0, 255, 0}},
    {0x8D, {1, 0, 0, 'A', 0, 77, 0}},
    {0x8E, {2, 0, 0, 'H', 0}},
    {0x8F, {2, 0, 0, 0}},
    {0x92, {1, 0, 0, 'A', 1, 10, 0}},
    {0x93, {0, 0, 0, 0}},
    {0x94, {6, 0, 0, 'N', 'B', 0, 1, 'B', 0, 1, 'C', 32, 255, 'B', 0, 1, 'B', 0, 1, 0}},
    {0x95, {0, 0, 0, 0}},
    {0x96, {0, 0, 0, 0}},
    {0x97, {0, 0, 0, 0}},
    {0x9A, {0, 0, 0, 0}},
    {0x9B, {0, 0, 0, 0}},
    {0x9F, {1, 0, 0, 'B', 0, 3, 0}},
};

// Rows are matched by position, so a new command needs its row here at the same place as in
// ListCommand.
TEST(CommandTable, DerivedDescriptorsAreTheProtocolsBytes) {
  // Fatal on purpose: the loop below is bounded by kCommandCount and would read past kDescriptors
  // if there were fewer rows.
  ASSERT_EQ(sizeof kDescriptors / sizeof kDescriptors[0], kCommandCount);
  for (unsigned i = 0; i < kCommandCount; ++i) {
    const DescriptorRow& r = kDescriptors[i];
    // The cast to int matters, since a uint8_t would be streamed as a character.
    SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << int(r.code));
    EXPECT_EQ(ListCommand[i], r.code);
    const uint8_t* d = CommandDescriptor(r.code);
    // Stops the test here because the next line reads through d.
    ASSERT_NE(d, nullptr);
    // Reads as many bytes as the expected row holds. Anything in the descriptor after that length
    // is not compared, so a row has to be written out to its final 0.
    EXPECT_EQ(std::vector<uint8_t>(d, d + r.bytes.size()), r.bytes);
  }
  // The list is closed by a 0 after its last code, which works because 0 is not a command code.
  EXPECT_EQ(ListCommand[kCommandCount], 0);
}

TEST(CommandTable, LookupTablesFollowTheTable) {
  // The last slot of each array is left out, as it is the closing 0 and not a code. A set merges
  // repeated codes, so a duplicate makes the sizes below come out smaller.
  std::set<uint8_t> ordinary(FuncId.begin(), FuncId.end() - 1), service(TechId.begin(), TechId.end() - 1);
  EXPECT_EQ(ordinary.size(), kOrdinaryCount);
  EXPECT_EQ(service.size(), kServiceCount);
  EXPECT_EQ(FuncId[kOrdinaryCount], 0);
  EXPECT_EQ(TechId[kServiceCount], 0);
  unsigned accepted = 0;
  for (unsigned r = 0; r < kKnownCodes; ++r) {
    const CommandEntry& e = kCommandTable[r];
    SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << int(e.code));
    // Compares addresses, not contents: if two rows shared a code, the lookup could return only
    // one of them and the other row would fail.
    EXPECT_EQ(FindCommand(e.code), &e);
    if (!e.fields) {
      // known to the server only: the core refuses it as an unknown code
      EXPECT_LT(CommandIndex(e.code), 0);
      // Binding has to be refused as well, or a handler could be attached to a code that has no
      // index.
      EXPECT_FALSE(SetCommandHandler(e.code, nullptr));
      continue;
    }
    // Counts just the rows with fields; the total must equal kCommandCount, which ties the table
    // to the length of ListCommand.
    ++accepted;
    ASSERT_GE(CommandIndex(e.code), 0);
    // Checks presence and absence together: a kService code must be found 0 times in the ordinary
    // set and once in the service set.
    EXPECT_EQ(ordinary.count(e.code), TableOf(e.code) == kOrdinary ? 1u : 0u);
    EXPECT_EQ(service.count(e.code), TableOf(e.code) == kService ? 1u : 0u);
  }
  EXPECT_EQ(accepted, kCommandCount);
  // An unknown code gives a null row and zero flags. Code 0 is the one tried because it closes the
  // lists.
  EXPECT_EQ(FindCommand(0x00), nullptr);
  EXPECT_EQ(CommandFlags(0x00), 0u);
}

// Every accepted code that no room binds a handler to at start-up.  A room
// that binds one takes its code off this list; the list ends empty.
TEST(CommandTable, CodesWithoutAHandler) {
  // Done in the test itself, so the result does not depend on another test having bound the
  // handlers.
  RegisterRooms();
  // Codes entered here must follow the order of ListCommand, as vectors compare element by
  // element.
  const std::vector<uint8_t> expected = {};
  std::vector<uint8_t> unbound;
  for (unsigned i = 0; i < kCommandCount; ++i)
    if (!FindHandler(ListCommand[i])) unbound.push_back(ListCommand[i]);
  // Fails both ways: for an unbound code that is not listed, and for a listed code that has since
  // gained a handler.
  EXPECT_EQ(unbound, expected);
}

// The handler a row names is the one its room binds: every accepted code's
// bound name (without its namespace) against the row's text, each code that
// differs reported with both names.
TEST(CommandTable, RowsNameTheHandlerBound) {
  RegisterRooms();
  // Mismatches are collected instead of asserted one by one, so a single run shows them all.
  std::vector<std::string> differ;
  for (unsigned r = 0; r < kKnownCodes; ++r) {
    const CommandEntry& e = kCommandTable[r];
    if (!e.fields) continue;
    const char* bound = BoundHandlerName(e.code);
    // A std::string cannot be built from a null pointer. The placeholder contains no "::", so it
    // passes the trimming unchanged and is then reported as a difference.
    std::string name = bound ? bound : "(bound without a name)";
    // Searches from the end so that nested namespaces go too: in "a::b::Run" the last "::" is at
    // 4, and substr(6) leaves "Run".
    size_t colon = name.rfind("::");
    if (colon != std::string::npos) name = name.substr(colon + 2);
    // A row without a name counts as an empty string, so any non-empty bound name is reported
    // against it.
    if (name != (e.name ? e.name : "")) {
      char code[8];
      // A one-byte code gives four characters and the terminator, such as "0x9F", which fits the
      // buffer.
      snprintf(code, sizeof code, "0x%02X", e.code);
      // The std::string around code makes the + signs join text; two plain char pointers cannot be
      // added.
      differ.push_back(std::string(code) + ": row " + (e.name ? e.name : "(none)") + ", bound " + name);
    }
  }
  // Comparing with an empty vector, not testing empty(), makes a failure print the collected
  // lines.
  EXPECT_EQ(differ, std::vector<std::string>{});
}

}  // namespace
