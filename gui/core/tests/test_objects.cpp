// Object model: the owning chain, containers, view ports, colours and the
// small exported utilities.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>
#include <vector>

#include "zuColor.h"
#include "zuViewContainerObject.h"
#include "zu_util.h"

namespace {

// Exercises the object model without opening a display, by building small trees of Leaf and Box
// objects and comparing what the library answers with values worked out by hand. Leaf's destructor
// counts into g_destroyed, and the two ownership tests zero it, let an inner block end and then
// read it, so a leaked or doubly destroyed object shows as a wrong total. The view port tests pass
// one port through nested boxes, while the colour and utility tests call plain functions, mostly
// from tables of cases.
int g_destroyed = 0;

class Leaf : public zuViewObject {
 public:
  // A null n reaches SetName as it is and leaves the object without a name.
  Leaf(short lx, short ly, unsigned short w, unsigned short h, const char* n = nullptr) : zuViewObject(lx, ly, w, h) {
    SetName(n);
  }
  ~Leaf() override { ++g_destroyed; }
  unsigned short GetType() override { return 10; }
};

class Box : public zuViewContainerObject {
 public:
  Box(short bx, short by, unsigned short w, unsigned short h) : zuViewContainerObject(bx, by, w, h) {}
  unsigned short GetType() override { return 2; }
  // Writes the inherited client fields directly. The client origin is relative to the box, so
  // nested boxes add up: 20 and 30 give 50 in the clipping test.
  void SetClient(short cx, short cy, unsigned short cw, unsigned short ch) {
    clientX = cx;
    clientY = cy;
    clientWidth = cw;
    clientHeight = ch;
  }
};

TEST(Chain, PositionsCursorAndOwnership) {
  g_destroyed = 0;
  {
    zuChain chain;
    // The size starts at 12 and grows by 28 for an object, so two objects make 68. It is read
    // before c joins.
    EXPECT_EQ(chain.GetSize(), 12);
    Leaf* a = new Leaf(0, 0, 1, 1, "a");
    Leaf* b = new Leaf(0, 0, 1, 1, "b");
    Leaf* c = new Leaf(0, 0, 1, 1, "c");
    // Add answers the zero-based position, the same number that GetByNum takes and GetNumOf gives
    // back.
    EXPECT_EQ(chain.Add(a), 0);
    EXPECT_EQ(chain.Add(b), 1);
    EXPECT_EQ(chain.GetSize(), 12 + 2 * (8 + 20));
    EXPECT_EQ(chain.Add(c), 2);
    EXPECT_EQ(chain.GetByNum(3), nullptr);
    EXPECT_EQ(chain.GetByNum(1), b);
    EXPECT_EQ(chain.GetNumOf(c), 2);
    // Lives on the stack and never joins the chain, so it is destroyed by its scope and adds one
    // to the final count.
    Leaf stranger(0, 0, 1, 1);
    EXPECT_EQ(chain.GetNumOf(&stranger), 0xFFFF);
    EXPECT_EQ(chain.GetByName("b"), b);
    EXPECT_EQ(chain.GetByName("B"), nullptr);
    EXPECT_EQ(chain.GetByName(nullptr), nullptr);

    // Walking: GetNext of the object just returned takes one step.
    std::vector<zuObject*> seen;
    for (zuObject* o = chain.GetFirst(); o != nullptr; o = chain.GetNext(o)) seen.push_back(o);
    EXPECT_EQ(seen, (std::vector<zuObject*>{a, b, c}));

    // Delete while walking: the deleted object has no next.
    EXPECT_EQ(chain.Del(b), 0);
    EXPECT_EQ(g_destroyed, 1);
    // b dangles after Del. This call and the next work only if the chain compares the address with
    // its entries and does not read through it.
    EXPECT_EQ(chain.GetNext(b), nullptr);
    EXPECT_EQ(chain.Del(b), -1);
    EXPECT_EQ(chain.GetCount(), 2);

    // Insert goes first; Unlink hands the object back.
    Leaf* d = new Leaf(0, 0, 1, 1, "d");
    EXPECT_EQ(chain.Insert(d), 0);
    EXPECT_EQ(chain.GetFirst(), d);
    // Unlink takes the object out without destroying it. The counter stays at 1 and the caller has
    // to delete d.
    EXPECT_EQ(chain.Unlink(d), 0);
    EXPECT_EQ(chain.Unlink(d), -1);
    EXPECT_EQ(g_destroyed, 1);
    delete d;
    EXPECT_EQ(chain.GetFirst(), a);
    EXPECT_EQ(chain.GetNext(a), c);
  }
  EXPECT_EQ(g_destroyed, 5);  // b, d, the stranger, then a and c with the chain
}

TEST(Container, AddAdoptsAndDestroys) {
  g_destroyed = 0;
  {
    Box box(0, 0, 100, 100);
    Leaf* a = new Leaf(1, 1, 5, 5, "first");
    EXPECT_EQ(box.Add(a), 0);
    EXPECT_EQ(a->GetParent(), &box);
    // A null argument answers -2, distinct from the -1 for an object that is not in the container.
    EXPECT_EQ(box.Add(nullptr), -2);
    EXPECT_EQ(box.Del(nullptr), -2);
    Leaf* b = new Leaf(1, 1, 5, 5, "second");
    EXPECT_EQ(box.Insert(b), 0);
    EXPECT_EQ(box.GetFirst(), b);
    EXPECT_EQ(box.GetNext(b), a);
    EXPECT_EQ(box.GetNext(nullptr), nullptr);
    EXPECT_EQ(box.GetByName("first"), a);
    EXPECT_EQ(box.GetCount(), 2);
    EXPECT_EQ(box.Del(b), 0);
    EXPECT_EQ(g_destroyed, 1);
    // Declared after box, so it is destroyed first. Del must leave it alone, because deleting a
    // stack object would be fatal.
    Leaf outsider(0, 0, 1, 1);
    EXPECT_EQ(box.Del(&outsider), -1);
  }
  EXPECT_EQ(g_destroyed, 3);  // b, a with the box, outsider
}

TEST(ViewObject, NameInsideAndPort) {
  Leaf leaf(10, 20, 30, 40);
  EXPECT_EQ(leaf.GetName(), nullptr);
  // An empty name is still a name: GetName gives an empty string, and only a null argument removes
  // the name.
  leaf.SetName("");
  ASSERT_NE(leaf.GetName(), nullptr);
  EXPECT_STREQ(leaf.GetName(), "");
  std::string text = "name";
  leaf.SetName(text.c_str());
  text[0] = 'X';
  EXPECT_STREQ(leaf.GetName(), "name");  // a private copy
  leaf.SetName(nullptr);
  EXPECT_EQ(leaf.GetName(), nullptr);
  EXPECT_TRUE(leaf.IsInside(10, 20));
  // The last pixel inside is 10 + 30 - 1 = 39 across and 20 + 40 - 1 = 59 down; the right and
  // bottom edges are exclusive.
  EXPECT_TRUE(leaf.IsInside(39, 59));
  EXPECT_FALSE(leaf.IsInside(40, 20));
  EXPECT_FALSE(leaf.IsInside(10, 60));
  // Filled with other values first, so the checks prove that SetViewPort overwrites the old
  // contents, offsets included.
  zuViewPort port{1, 2, 3, 4, 5, 6};
  leaf.SetViewPort(&port);
  EXPECT_EQ(port.x, 10);
  EXPECT_EQ(port.width, 30);
  EXPECT_EQ(port.offsetX, 0);
  leaf.SetViewPort(nullptr);
}

// A widget's port goes up through a form inside the screen.
TEST(ViewPort, ClipsThroughContainers) {
  Box screen(0, 0, 320, 220);
  screen.SetClient(0, 20, 320, 200);  // status line of 20 at the top
  // On the heap because the screen destroys its children; w below belongs to the form in the same
  // way.
  Box* form = new Box(0, 0, 320, 200);
  form->SetClient(10, 30, 300, 160);  // a header and a frame
  screen.Add(form);

  Leaf* w = new Leaf(-15, 5, 40, 10);
  form->Add(w);
  zuViewPort port;
  // The order matters: SetViewPort fills in the widget's own rectangle, then GetViewPort moves and
  // cuts that rectangle through the form and the screen. Across, -15 + 10 = -5, which is 15 short
  // of the form's client edge at 10, so 40 - 15 = 25 remain.
  w->SetViewPort(&port);
  form->GetViewPort(&port);
  // Cut at the form's client left edge: content x 0 to 25 stays visible.
  EXPECT_EQ(port.x, 10);
  EXPECT_EQ(port.width, 25);
  EXPECT_EQ(port.y, 5 + 30 + 20);
  EXPECT_EQ(port.height, 10);
  // The offsets are the summed client origins, 10 + 0 and 30 + 20. Cutting the port does not
  // change them.
  EXPECT_EQ(port.offsetX, 10);
  EXPECT_EQ(port.offsetY, 50);

  // Wholly left of the client area: empty, drawing is skipped.
  zuViewPort left{-100, 5, 40, 10, 0, 0};
  form->GetViewPort(&left);
  EXPECT_EQ(left.width, 0);
  EXPECT_EQ(zuViewPort::IsExist(&left), 0);
  EXPECT_EQ(zuViewPort::IsExist(nullptr), 1);

  // ConvertPoint is the inverse of the offsets.
  short px = 25, py = 60;
  // Both arguments are changed in place: 25 - 10 = 15 and 60 - 50 = 10.
  EXPECT_EQ(form->ConvertPoint(px, py), 1);
  EXPECT_EQ(px, 15);
  EXPECT_EQ(py, 10);
  short qx = 5, qy = 60;  // left of the form's client area
  EXPECT_EQ(form->ConvertPoint(qx, qy), 0);

  // Corrections from a description file cannot wrap the 16-bit port.
  form->SetCorrection(32000, 32000);
  zuViewPort far{0, 0, 100, 100, 0, 0};
  form->GetViewPort(&far);
  EXPECT_EQ(far.width, 0);
}

TEST(ViewPort, Recalculate) {
  struct Case {
    zuViewPort port;
    short x, y;
    unsigned short w, h;
    short ex, ey;
    // Expected position and size after the cut, then how much was cut off at the left and top,
    // which is where drawing from a source has to begin.
    unsigned short ew, eh, esx, esy;
  };
  // In the first row -5 to 4 meets a port starting at 0, so 5 pixels stay and 5 are skipped. In
  // the third the offset moves 0 to 5 before the cut at 10. In the last, 32767 + 32767 is 65534,
  // which as a signed 16-bit value would be -2 and look partly visible.
  const Case cases[] = {
      {{0, 0, 100, 100, 0, 0}, -5, -5, 10, 10, 0, 0, 5, 5, 5, 5},
      {{10, 10, 50, 50, 0, 0}, 0, 0, 100, 100, 10, 10, 50, 50, 10, 10},
      {{10, 10, 50, 50, 5, 5}, 0, 0, 10, 10, 10, 10, 5, 5, 5, 5},
      {{10, 10, 50, 50, 0, 0}, 70, 20, 10, 10, 70, 20, 0, 10, 0, 0},   // wholly right
      {{10, 10, 0, 50, 0, 0}, 20, 20, 10, 10, 20, 20, 0, 0, 0, 0},     // empty port
      {{0, 0, 320, 240, 32767, 0}, 32767, 0, 10, 10, 0, 0, 0, 10, 0, 0},  // would wrap in 16 bits
  };
  for (const Case& c : cases) {
    zuViewPort p = c.port;
    short x = c.x, y = c.y;
    unsigned short w = c.w, h = c.h, sx = 0, sy = 0;
    zuViewPort::Recalculate(&p, sx, sy, x, y, w, h);
    EXPECT_EQ(w, c.ew) << c.x << "," << c.y;
    EXPECT_EQ(h, c.eh) << c.x << "," << c.y;
    // With an empty result only the sizes count, so positions and skips are not compared.
    if (w != 0 && h != 0) {
      EXPECT_EQ(x, c.ex);
      EXPECT_EQ(y, c.ey);
      EXPECT_EQ(sx, c.esx);
      EXPECT_EQ(sy, c.esy);
    }
  }
  // A null port is the main view port: nothing before a UI manager exists.
  short x = 0, y = 0;
  unsigned short w = 10, h = 10;
  zuViewPort::Recalculate(nullptr, x, y, w, h);
  EXPECT_EQ(w, 0);
}

TEST(ViewPort, RecalculateLine) {
  zuViewPort p{10, 20, 100, 50, 0, 0};
  short x1 = 30, y1 = 10, x2 = 30, y2 = 80;  // vertical, py - 10 .. py + ph + 10
  zuViewPort::RecalculateLine(&p, x1, y1, x2, y2);
  EXPECT_EQ(y1, 20);
  // Line ends are inclusive, so the lowest row is 20 + 50 - 1 = 69.
  EXPECT_EQ(y2, 69);
  short a1 = 0, b1 = 5, a2 = 50, b2 = 5;  // horizontal above the port
  zuViewPort::RecalculateLine(&p, a1, b1, a2, b2);
  // A line that misses the port comes back with equal ends, leaving no length to draw.
  EXPECT_EQ(a1, a2);
  short c1 = 5, d1 = 30, c2 = 500, d2 = 30;  // horizontal, both ends cut
  zuViewPort::RecalculateLine(&p, c1, d1, c2, d2);
  EXPECT_EQ(c1, 10);
  EXPECT_EQ(c2, 109);
  zuViewPort moved{0, 0, 100, 100, 3, 4};
  // Cutting x and y separately would change the slope, so the ends are only shifted by (3, 4).
  short e1 = 1, f1 = 2, e2 = 10, f2 = 20;  // diagonal: only moved
  zuViewPort::RecalculateLine(&moved, e1, f1, e2, f2);
  EXPECT_EQ(e1, 4);
  EXPECT_EQ(f1, 6);
  EXPECT_EQ(e2, 13);
  EXPECT_EQ(f2, 24);
}

TEST(Colors, TablesAndBounds) {
  EXPECT_EQ(zuColor::GetColor(ZU_TYPE_FRAMEBUFFER, 0), 0xFFFFFFu);
  EXPECT_EQ(zuColor::GetColor(ZU_TYPE_FRAMEBUFFER, 1), 0u);
  EXPECT_EQ(zuColor::GetColor(ZU_TYPE_FORM, 1), 0x008000u);
  EXPECT_EQ(zuColor::GetColor(ZU_TYPE_FORM, 17), 0x3F3FFFu);
  EXPECT_EQ(zuColor::GetColor(ZU_TYPE_FORM, 39), 0x000000u);
  // An index past the table reads as 0, the same as black. Only SetColor's -1 tells a missing
  // entry from a black one.
  EXPECT_EQ(zuColor::GetColor(ZU_TYPE_FORM, 40), 0u);
  EXPECT_EQ(zuColor::GetColor(ZU_TYPE_PANEL, 0), 0u);
  EXPECT_EQ(zuColor::GetColor(ZU_TYPE_STATUSLINE, 8), 0xFF0000u);
  EXPECT_EQ(zuColor::GetColor(ZU_TYPE_MENU, 7), 0x0000FFu);
  EXPECT_EQ(zuColor::GetColor(ZU_TYPE_VIRTUALKEYBOARD, 2), 0xFFFF00u);
  EXPECT_EQ(zuColor::SetColor(ZU_TYPE_FRAMEBUFFER, 1, 5), -1);
  EXPECT_EQ(zuColor::SetColor(ZU_TYPE_MULTIFORM, 0, 5), -1);
  EXPECT_EQ(zuColor::SetColor(ZU_TYPE_MENU, 3, 0x123456), 0);
  EXPECT_EQ(zuColor::GetColor(ZU_TYPE_MENU, 3), 0x123456u);
  // The table is static and outlives this test, so the entry is set to 0 again.
  zuColor::SetColor(ZU_TYPE_MENU, 3, 0);
}

TEST(Util, ByteOrderAndLowerCase) {
  unsigned char b[4] = {};
  // The value is returned unchanged while the buffer receives it low byte first.
  EXPECT_EQ(word_to_intel(0x1234, b), 0x1234);
  EXPECT_EQ(b[0], 0x34);
  EXPECT_EQ(b[1], 0x12);
  EXPECT_EQ(dword_to_intel(0xA1B2C3D4u, b), 0xA1B2C3D4u);
  EXPECT_EQ(b[0], 0xD4);
  EXPECT_EQ(b[3], 0xA1);
  // A writable array, because str_lwr edits in place and returns the same pointer. The bytes above
  // ASCII must stay as they are.
  char text[] = "AbZ09\xC0\xDF.";
  EXPECT_EQ(str_lwr(text), text);
  EXPECT_STREQ(text, "abz09\xC0\xDF.");
  EXPECT_EQ(str_lwr(nullptr), nullptr);
}

TEST(Util, InetAton) {
  struct Case {
    const char* text;
    int ok;
    unsigned char bytes[4];
  };
  // Spaces may come before a number but not after one. Leading zeros stay decimal, so 010 is 10,
  // where the C library would read octal 8. The two long numbers show that the value decides, not
  // the digit count.
  const Case cases[] = {
      {"192.168.1.10", 1, {0xC0, 0xA8, 0x01, 0x0A}},
      {"0.0.0.0", 1, {0, 0, 0, 0}},
      {"255.255.255.255", 1, {255, 255, 255, 255}},
      {"  10.0.0.1", 1, {10, 0, 0, 1}},
      {"10. 0.  0.1", 1, {10, 0, 0, 1}},
      {"010.001.0.1", 1, {10, 1, 0, 1}},
      {"1.2.3", 0, {}},
      {"1.2.3.256", 0, {}},
      {"1.2.3.4 ", 0, {}},
      {"1.2.3.4.5", 0, {}},
      {"1 .2.3.4", 0, {}},
      {"1.2.3.4a", 0, {}},
      {"1.2.x.4", 0, {}},
      {"1..3.4", 0, {}},
      {".1.2.3", 0, {}},
      {"1.2.3 4.5", 0, {}},
      {"", 0, {}},
      {"00000000000000001.2.3.4", 1, {1, 2, 3, 4}},
      {"10000000000000000.2.3.4", 0, {}},
  };
  for (const Case& c : cases) {
    // Preset to 9 so that an untouched buffer cannot pass for a result.
    unsigned char out[4] = {9, 9, 9, 9};
    EXPECT_EQ(inet_aton(c.text, out), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(0, memcmp(out, c.bytes, 4)) << c.text;
    }
  }
  unsigned char out[4];
  EXPECT_EQ(inet_aton(nullptr, out), 0);
  // The cast picks the byte overload; a bare nullptr would fit the in_addr version as well.
  EXPECT_EQ(inet_aton("1.2.3.4", static_cast<unsigned char*>(nullptr)), 0);
  // The C library's function is still the C library's.
  struct in_addr addr{};
  EXPECT_EQ(::inet_aton("192.168.1.10", &addr), 1);
  EXPECT_EQ(ntohl(addr.s_addr), 0xC0A8010Au);
}

TEST(Util, FileSize) {
  EXPECT_EQ(_SYS_FILE_SIZE_NAME("/nonexistent/file"), -1);
  EXPECT_EQ(_SYS_FILE_SIZE_NAME(nullptr), -1);
}

}  // namespace
