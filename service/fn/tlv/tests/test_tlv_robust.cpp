// The TLV walk and the value texts on hostile documents: a bounded run of
// the fuzz entry point over valid documents and their mutations, under the
// sanitizers (a read past a value, an overflow or a runaway nesting fails).
#include "fuzz_replay.h"
#include "fuzz_tlv_walk.cpp"
#include "tlv_fixture.h"

using namespace core;
using namespace fn;

using namespace tlvtest;

namespace {

class TlvRobust : public CoreState {};

TEST_F(TlvRobust, MutatedDocuments) {
  Bytes item = T(1059, Cat({T(1030, S("MILK")), T(1079, B({0x36, 0x1F})), T(1023, B({4, 0x98, 0x3A})),
                            T(1162, B({0x44, 0x4D, 1})), T(1223, T(1075, S("123")))}));
  Bytes receipt = Cat({T(1012, B({0x80, 0x43, 0x6D, 0x38})), T(1040, B({3, 0, 0, 0})),
                       T(1077, B({0, 0, 1, 2, 3, 4})), T(1021, S("IVANOV")), T(1055, B({3})), item,
                       T(1084, Cat({T(1085, S("N")), T(1086, S("V"))})), T(1031, B({0x39, 0x30})),
                       T(1205, B({1, 0, 0, 0})), T(1206, B({5}))});
  Bytes shift = Cat({T(1038, B({1})), T(1194, Cat({T(1129, Cat({T(1135, B({2})), T(1201, B({100}))})),
                                                  T(1232, T(1135, B({1})))}))});
  std::vector<Bytes> seeds;
  for (uint8_t sel : {0x00, 0x41, 0x22, 0x83, 0x0C, 0xE5}) {
    seeds.push_back(Cat({B({sel}), receipt}));
    seeds.push_back(Cat({B({sel}), shift}));
  }
  fuzzreplay::Run(LLVMFuzzerTestOneInput, seeds, 200000);
  SUCCEED();
}

}  // namespace
