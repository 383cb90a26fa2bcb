// The inline tag items on hostile fields: a bounded run of the fuzz entry
// point over valid fields and their mutations, under the sanitizers.
#include <gtest/gtest.h>

#include <string>

#include "fuzz_replay.h"
#include "fuzz_inline_tags.cpp"

using namespace core;
using namespace fn;

namespace {

fuzzreplay::Bytes Field(uint8_t sel, const std::string& s) {
  fuzzreplay::Bytes b = {sel};
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

TEST(InlineRobust, MutatedFields) {
  std::vector<fuzzreplay::Bytes> seeds;
  for (uint8_t sel : {0, 1, 2, 4, 8, 16, 29}) {
    seeds.push_back(Field(sel, "<1191>abc|<1230>643|<1162>0005AB|<1178>01.02.21"));
    seeds.push_back(Field(sel, "<1075>+7900|<1225>SUP|<1226>7702|<1008>a@b.c|<1177>x"));
    seeds.push_back(Field(sel, "<100805>prefix<1173>1|<1179>N5"));
  }
  fuzzreplay::Run(LLVMFuzzerTestOneInput, seeds, 200000);
  SUCCEED();
}

}  // namespace
