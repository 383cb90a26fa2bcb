// The ofd element's overrides of the core's period and time-outs.
#include <gtest/gtest.h>

#include "ofd_fiscal.h"

TEST(Overrides, SecondsFromTheElementOrTheCoresValues) {
  mxml_node_t* doc = mxmlLoadString(nullptr, "<shift><ofd period=\"30\" sendtime=\"7x\" recvtime=\"\" mode=\"2\"/></shift>", MXML_OPAQUE_CALLBACK);
  ASSERT_NE(doc, nullptr);
  mxml_node_t* ofd = mxmlFindElement(doc, doc, "ofd", nullptr, nullptr, MXML_DESCEND);
  OfdOverrides o = OFD_OverridesOf(ofd);
  EXPECT_EQ(o.period_s, 30);
  EXPECT_EQ(o.send_s, 7);   // digits up to the first other character
  EXPECT_EQ(o.recv_s, 0);   // present but empty: 0, so the start refuses it
  mxmlDelete(doc);
  OfdOverrides none = OFD_OverridesOf(nullptr);
  EXPECT_EQ(none.period_s, -1);
  EXPECT_EQ(none.send_s, -1);
  EXPECT_EQ(none.recv_s, -1);
  mxml_node_t* big = mxmlLoadString(nullptr, "<shift><ofd period=\"99999999999\"/></shift>", MXML_OPAQUE_CALLBACK);
  EXPECT_LE(OFD_OverridesOf(mxmlFindElement(big, big, "ofd", nullptr, nullptr, MXML_DESCEND)).period_s, 4294967);
  mxmlDelete(big);
}
