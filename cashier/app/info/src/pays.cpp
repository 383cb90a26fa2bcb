// Payment types.
#include "pays.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "settings.h"
#include "xmltext.h"
#include "zuext_util.h"

namespace {
// Only the first g_count entries are valid. Pays_Table and Pays_NameByIndex hand out pointers into
// this array, so a new Pays_Load changes what they point to.
PayTypeEntry g_pays[PAYS_MAX];
unsigned g_count = 0;
}  // namespace

int Pays_Load(void) {
  memset(g_pays, 0, sizeof g_pays);
  g_count = 0;
  mxml_node_t* paysfn = Settings_GetNode("cortalyfn/shift/paysfn");
  for (mxml_node_t* c = paysfn ? mxmlGetFirstChild(paysfn) : nullptr; c && g_count < PAYS_MAX;
       c = mxmlGetNextSibling(c)) {
    // Text between the tags is a sibling node too, so the type is tested before the element name
    // is compared.
    if (mxmlGetType(c) != MXML_ELEMENT || strcmp(mxmlGetElement(c), "pay") != 0) continue;
    const char* index = mxmlElementGetAttr(c, "index");
    const char* id = mxmlElementGetAttr(c, "id");
    // Tested before g_count grows, so an incomplete `pay` takes no slot.
    if (!index || !id) continue;
    PayTypeEntry& e = g_pays[g_count++];
    e.index = (uint8_t)zuext_StrToUint(index);
    Xml_TextCp1251(id, e.name, sizeof e.name);
  }
  return (int)g_count;
}

int Pays_Any(void) { return g_count ? 1 : 0; }
unsigned Pays_Count(void) { return g_count; }
const PayTypeEntry* Pays_Table(void) { return g_pays; }

const char* Pays_NameByIndex(unsigned index) {
  for (unsigned i = 0; i < g_count; ++i)
    if (g_pays[i].index == (index & 0xFF)) return g_pays[i].name;
  // The next unknown index in the same thread overwrites this text.
  static thread_local char buf[16];
  snprintf(buf, sizeof buf, "%i", (int)(index & 0xFF));
  return buf;
}

unsigned Pays_IndexByName(const char* name) {
  if (!name) return 0;
  for (unsigned i = 0; i < g_count; ++i)
    if (strcmp(g_pays[i].name, name) == 0) return g_pays[i].index;
  // Only the low byte stays: "300" gives 44.
  return (unsigned)strtol(name, nullptr, 10) & 0xFF;
}
