// The circuit model: counters, list orders, lookups, inner paths, register conversion and the
// bookkeeping of destruction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_support.h"
#include "error.h"
#include "model.h"

using enginetest::fanOut;
using enginetest::itemNames;
using enginetest::Names;
using enginetest::portNames;

namespace {

// The tests build small circuits in memory through Circuit, Item and Port and then read back
// lists, counters and captured messages. New items and ports go to the head of their lists, so
// expected name lists run from the newest entry to the oldest, with the circuit's own item last.
// The lists are linked by hand: a test that destroys an item or port first moves the list past it
// and then deletes it, and the destructor corrects the counters. The fixture owns only the reset
// of the shared error counter.
class ModelTest : public ::testing::Test {
 protected:
  // The number in "ERROR(n)" is the running value of nerrors, which outlives a single test.
  // Without this reset an error counted earlier would turn an expected "ERROR(1)" into "ERROR(2)".
  void SetUp() override { nerrors = 0; }
  void TearDown() override { nerrors = 0; }
};

// A new circuit already holds one item, of type UUA and with the circuit's own name, which carries
// the primary ports. It adds no area and counts as neither functional unit, register nor
// multiplexer.
TEST_F(ModelTest, ConstructorCreatesTheCircuitItemAndZeroCounters) {
  Circuit c("c1");
  EXPECT_STREQ(c.getName(), "c1");
  ASSERT_NE(c.getIList(), nullptr);
  EXPECT_EQ(itemNames(c), Names({"c1"}));
  EXPECT_EQ(c.getIList()->getType(), UUA);
  EXPECT_EQ(c.getIList()->getCircuit(), &c);
  EXPECT_EQ(c.getArea(), 0);
  EXPECT_EQ(c.getNFUs() + c.getNREGs() + c.getNMUXs(), 0);
  EXPECT_EQ(c.getNAllBits(), 0);
  EXPECT_STREQ(c.notation, "");
  EXPECT_EQ(c.origArea, 0);
  EXPECT_EQ(c.origNPIOs, 0);
  EXPECT_EQ(c.fitness, 0.0);
  EXPECT_EQ(nerrors, 0);
}

TEST_F(ModelTest, AddItemCountsKindsAndAreasNewestFirst) {
  Circuit c("c1");
  const struct {
    const char* name;
    item_type type;
  } items[] = {{"add1", ADD}, {"sub1", SUB}, {"mul1", MUL}, {"div1", DIV}, {"cmp1", COMP},
               {"r1", REG},   {"m1", MUX},   {"s1", SREG},  {"b1", BILBO}, {"l1", LFSR}};
  for (const auto& it : items) {
    Item* item = c.addItem(it.name, it.type);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->getCircuit(), &c);
    EXPECT_EQ(item->getArea(), itemAreaOf(it.type));
  }
  // The circuit's own item was created first by the constructor, so it stays at the tail behind
  // whatever is added later.
  EXPECT_EQ(itemNames(c),
            Names({"l1", "b1", "s1", "m1", "r1", "cmp1", "div1", "mul1", "sub1", "add1", "c1"}));
  // The five are ADD, SUB, MUL, DIV and COMP. SREG, BILBO and LFSR items raise none of the three
  // kind counters, which is why ten added items give only 5 + 1 + 1.
  EXPECT_EQ(c.getNFUs(), 5);
  EXPECT_EQ(c.getNREGs(), 1);
  EXPECT_EQ(c.getNMUXs(), 1);
  // Eight terms for ten items: BILBO and LFSR add nothing to the circuit's area. The total is 982.
  EXPECT_EQ(c.getArea(), 68 + 76 + 298 + 298 + 68 + 56 + 30 + 88);
  // prev pointers mirror next pointers
  for (Item* i = c.getIList(); i->getNext() != nullptr; i = i->getNext())
    EXPECT_EQ(i->getNext()->getPrev(), i);
  EXPECT_EQ(c.getIList()->getPrev(), nullptr);
  EXPECT_EQ(nerrors, 0);
}

// An unknown kind is reported but not refused: the caller still gets a valid item, linked at the
// head of the list. The message ends without a line feed, so the comparison has none either.
TEST_F(ModelTest, AddItemOfUnknownKindReportsAndStillAddsIt) {
  Circuit c("c1");
  testing::internal::CaptureStderr();
  Item* item = c.addItem("x", I_UNKNOWN);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR(1): Circuit::addItem - Unknown item type");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(c.getIList(), item);
  EXPECT_EQ(nerrors, 1);
}

// The same addPort call feeds different counters depending on its item. Ports of the circuit's own
// item count as primary pins on the circuit, while ports of other items count both on the item and
// in the circuit's item totals. Clock and select inputs share one control counter.
TEST_F(ModelTest, PortBitsGoToPrimaryOrItemCounters) {
  Circuit c("c1");
  Item* uua = c.getIList();
  uua->addPort("a", 8, IN);
  uua->addPort("b", 8, IN);
  uua->addPort("clk", 1, CIN_CLK);
  uua->addPort("s", 2, CIN_SEL);
  uua->addPort("z", 8, OUT);
  uua->addPort("bus", 4, INOUT);
  uua->addPort("u", 100, P_UNKNOWN);
  // Bits are counted, not ports: a and b give 8 + 8 = 16, and clk and s give 1 + 2 = 3. The 100
  // bits of the P_UNKNOWN port appear in no counter, although the port itself is in the list.
  EXPECT_EQ(c.getNPins(), 16);
  EXPECT_EQ(c.getNPCins(), 3);
  EXPECT_EQ(c.getNPouts(), 8);
  EXPECT_EQ(c.getNPinouts(), 4);
  EXPECT_EQ(c.getNIns() + c.getNCins() + c.getNOuts() + c.getNInouts(), 0);
  EXPECT_EQ(uua->getNIns() + uua->getNCins() + uua->getNOuts() + uua->getNInouts(), 0);
  EXPECT_EQ(portNames(uua), Names({"c1.u", "c1.bus", "c1.z", "c1.s", "c1.clk", "c1.b", "c1.a"}));

  Item* m = c.addItem("m1", MUX);
  m->addPort("x", 8, IN);
  m->addPort("s", 1, CIN_SEL);
  m->addPort("c", 1, CIN_CLK);
  m->addPort("io", 3, INOUT);
  m->addPort("o", 8, OUT);
  m->addPort("u", 9, P_UNKNOWN);
  EXPECT_EQ(m->getNIns(), 8);
  EXPECT_EQ(m->getNCins(), 2);
  EXPECT_EQ(m->getNInouts(), 3);
  EXPECT_EQ(m->getNOuts(), 8);
  EXPECT_EQ(c.getNIns(), 8);
  EXPECT_EQ(c.getNCins(), 2);
  EXPECT_EQ(c.getNInouts(), 3);
  EXPECT_EQ(c.getNOuts(), 8);
  EXPECT_EQ(c.getNPins(), 16);  // unchanged by item ports
  EXPECT_EQ(c.getNPIOs(), 16 + 3 + 8 + 4);
  // The 31 primary bits plus the item bits for inputs, control inputs, inouts and outputs make 52;
  // the 9 bits of m1.u are left out.
  EXPECT_EQ(c.getNAllBits(), 31 + 8 + 2 + 3 + 8);
  for (Port* p = m->getPList(); p->getNext() != nullptr; p = p->getNext())
    EXPECT_EQ(p->getNext()->getPrev(), p);
  EXPECT_EQ(m->getPList()->getItem(), m);
}

// r1 is at the head of the item list when the port is added, so this shows that the port goes to
// the UUA item and not simply to the newest one.
TEST_F(ModelTest, AddPrimaryPortUsesTheCircuitItem) {
  Circuit c("top");
  c.addItem("r1", REG);
  Port* p = c.addPrimaryPort("SCAN_IN", 1, IN);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->getName(), "top.SCAN_IN");
  EXPECT_EQ(p->getItem()->getType(), UUA);
  EXPECT_EQ(c.getNPins(), 1);
}

TEST_F(ModelTest, AddToPortAddsNewestFirstWithoutChecks) {
  Circuit c("c1");
  Item* a = c.addItem("a", ADD);
  Port* o = a->addPort("o", 8, OUT);
  Port* i1 = a->addPort("i1", 8, IN);
  // i2 is 4 bits wide against the 8 bits of o, which provides the width mismatch accepted below.
  Port* i2 = a->addPort("i2", 4, IN);
  EXPECT_NE(o->addToPort(i1), nullptr);
  EXPECT_NE(o->addToPort(i2), nullptr);
  EXPECT_NE(o->addToPort(i1), nullptr);  // duplicates and width mismatches are not checked
  EXPECT_EQ(fanOut(o), Names({"a.i1", "a.i2", "a.i1"}));
}

TEST_F(ModelTest, LookupsFindTheNewestItemAndExactPortNames) {
  Circuit c("c1");
  Item* old = c.addItem("x", ADD);
  old->addPort("o", 1, OUT);
  Item* newer = c.addItem("x", MUX);
  Port* p = newer->addPort("o.1", 1, OUT);
  EXPECT_EQ(c.getItemPtr("x"), newer);
  EXPECT_EQ(c.getItemPtr("X"), nullptr);
  // The list is newer x, older x, c1, so the circuit's own item is two steps from the head and can
  // be looked up by name like the others.
  EXPECT_EQ(c.getItemPtr("c1"), c.getIList()->getNext()->getNext());
  // The item name ends at the first '.'; the port's own name may contain dots.
  EXPECT_EQ(c.getPortPtr("x.o.1"), p);
  // Only the newest x is searched: its port o does not exist, silently.
  EXPECT_EQ(c.getPortPtr("x.o"), nullptr);
  EXPECT_EQ(nerrors, 0);

  testing::internal::CaptureStderr();
  // An item that does not exist is an error, unlike a missing port on an existing item. A name
  // without a dot takes the same route, with the whole text as the item name.
  EXPECT_EQ(c.getPortPtr("y.o"), nullptr);
  EXPECT_EQ(c.getPortPtr("y"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR(1): iptr in Circuit::getPortPtr tries to acces a NULL pointer!\n"
            "ERROR(2): iptr in Circuit::getPortPtr tries to acces a NULL pointer!\n");
  EXPECT_EQ(nerrors, 2);
}

TEST_F(ModelTest, ADestroyedItemIsNoLongerFound) {
  Circuit c("c1");
  Item* old = c.addItem("x", ADD);
  Item* newer = c.addItem("x", MUX);
  Item* other = c.addItem("y", REG);
  // The list must be moved past the item before the delete, because the item's next pointer can no
  // longer be read afterwards.
  c.setIList(other->getNext());
  delete other;
  EXPECT_EQ(c.getItemPtr("y"), nullptr);
  c.setIList(newer->getNext());
  c.getIList()->setPrev(nullptr);
  delete newer;
  // Two items shared the name x and the newer one hid the older. Once the newer is destroyed, the
  // lookup must fall back to the older one instead of failing.
  EXPECT_EQ(c.getItemPtr("x"), old);
}

// Many names, removed in a scattered order, so that freed slots in the name index are
// refilled from the entries probing past them: every name left is still found.
TEST_F(ModelTest, LookupsStayRightAsManyItemsComeAndGo) {
  Circuit c("c1");
  std::vector<Item*> items;
  for (int k = 0; k < 3000; ++k)
    items.push_back(c.addItem(("i" + std::to_string(k)).c_str(), ADD));
  std::vector<bool> gone(items.size(), false);
  for (std::size_t k = 7; k < items.size(); k += 3) {
    // 7919 shares no factor with 3000, so distinct values of k give distinct victims: k = 7
    // removes item 1433 and k = 10 removes item 1190. In all 998 items go and 2002 stay.
    const std::size_t victim = (k * 7919) % items.size();
    if (gone[victim]) continue;
    gone[victim] = true;
    Item* it = items[victim];
    // Only the head has no predecessor; removing it means moving the circuit's list pointer
    // instead of a neighbour's next pointer.
    if (it->getPrev() != nullptr)
      it->getPrev()->setNext(it->getNext());
    else
      c.setIList(it->getNext());
    if (it->getNext() != nullptr) it->getNext()->setPrev(it->getPrev());
    delete it;
  }
  for (std::size_t k = 0; k < items.size(); ++k) {
    const std::string name = "i" + std::to_string(k);
    // Both directions are checked: a removed name must give null, and a remaining name must give
    // exactly its own item, not just some item.
    EXPECT_EQ(c.getItemPtr(name.c_str()), gone[k] ? nullptr : items[k]) << name;
  }
}

TEST_F(ModelTest, InnerPathsOfFunctionalUnitsAndMultiplexers) {
  Circuit c("c1");
  Item* a = c.addItem("a", ADD);
  Port* i1 = a->addPort("i1", 8, IN);
  Port* o1 = a->addPort("o1", 8, OUT);
  Port* i2 = a->addPort("i2", 8, IN);
  Port* io = a->addPort("io", 8, INOUT);
  Port* o2 = a->addPort("o2", 8, OUT);
  a->makeInnerIpaths();
  // every IN port drives the OUT port declared last; OUT and INOUT ports get nothing
  EXPECT_EQ(fanOut(i1), Names({"a.o2"}));
  EXPECT_EQ(fanOut(i2), Names({"a.o2"}));
  EXPECT_EQ(fanOut(o1), Names({}));
  EXPECT_EQ(fanOut(io), Names({}));
  EXPECT_EQ(fanOut(o2), Names({}));

  Item* m = c.addItem("m", MUX);
  Port* x = m->addPort("x", 8, IN);
  Port* s = m->addPort("s", 1, CIN_SEL);
  m->addPort("o", 8, OUT);
  m->makeInnerIpaths();
  EXPECT_EQ(fanOut(x), Names({"m.o"}));
  EXPECT_EQ(fanOut(s), Names({}));
  EXPECT_EQ(nerrors, 0);
}

// A register differs from a functional unit here: it gets a single edge, and with several outputs
// the one declared first is taken, not the last. d2 and q2 therefore stay unconnected.
TEST_F(ModelTest, InnerPathOfARegisterRunsFromFirstInputToFirstOutput) {
  Circuit c("c1");
  Item* r = c.addItem("r", REG);
  Port* d1 = r->addPort("d1", 8, IN);
  Port* q1 = r->addPort("q1", 8, OUT);
  Port* clk = r->addPort("c", 1, CIN_CLK);
  Port* d2 = r->addPort("d2", 8, IN);
  r->addPort("q2", 8, OUT);
  r->makeInnerIpaths();
  EXPECT_EQ(fanOut(d1), Names({"r.q1"}));
  EXPECT_EQ(fanOut(d2), Names({}));
  EXPECT_EQ(fanOut(clk), Names({}));
  EXPECT_EQ(fanOut(q1), Names({}));
  EXPECT_EQ(nerrors, 0);
}

TEST_F(ModelTest, ItemsWithoutInnerPathsGetNone) {
  Circuit c("c1");
  // The four items share the name x, which does no harm because they are reached through their
  // pointers and not by lookup.
  for (item_type t : {UUA, SREG, BILBO, LFSR}) {
    Item* item = c.addItem("x", t);
    Port* i = item->addPort("d", 8, IN);
    item->addPort("q", 8, OUT);
    item->makeInnerIpaths();
    EXPECT_EQ(fanOut(i), Names({})) << t;
  }
  // A functional unit without IN ports: no edges, no message.
  Item* f = c.addItem("f", MUL);
  f->addPort("o", 8, OUT);
  f->makeInnerIpaths();
  EXPECT_EQ(nerrors, 0);
}

TEST_F(ModelTest, MissingInnerPathEndsAreReported) {
  // A functional unit or multiplexer reports once for each IN port that finds no output, so ADD
  // with two inputs gives two errors. A register looks for one pair of ends and reports once,
  // naming whichever are missing, even both.
  const struct {
    item_type type;
    std::vector<port_type> ports;
    const char* message;
  } cases[] = {
      {ADD, {IN, IN}, "ERROR(1): makeInnerIpaths(x): dst points to NULL\n"
                      "ERROR(2): makeInnerIpaths(x): dst points to NULL\n"},
      {MUX, {IN, CIN_SEL}, "ERROR(1): makeInnerIpaths(x): dst points to NULL\n"},
      {REG, {IN, CIN_CLK}, "ERROR(1): makeInnerIpaths(x): dst points to NULL\n"},
      {REG, {CIN_CLK, OUT}, "ERROR(1): makeInnerIpaths(x): src points to NULL\n"},
      {REG, {}, "ERROR(1): makeInnerIpaths(x): src dst points to NULL\n"},
  };
  for (const auto& tc : cases) {
    // The fixture resets the counter only between tests, so each case needs its own reset for its
    // messages to start at ERROR(1).
    nerrors = 0;
    Circuit c("c1");
    Item* item = c.addItem("x", tc.type);
    int n = 0;
    for (port_type t : tc.ports) item->addPort(("p" + std::to_string(n++)).c_str(), 1, t);
    testing::internal::CaptureStderr();
    item->makeInnerIpaths();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), tc.message);
  }
}

// The destructor subtracts the item's port bits from the circuit totals: inputs start at 8 + 3 + 5
// = 16, drop to 11 without m1 and to 8 without r1. The area of 68 + 56 + 30 = 154 stays as it was,
// so it cannot be read as the sum over the items still present.
TEST_F(ModelTest, DestroyingAnItemTakesBackKindCountersAndPortBitsButNotArea) {
  Circuit c("c1");
  c.getIList()->addPort("a", 4, IN);
  Item* a = c.addItem("a1", ADD);
  a->addPort("i", 8, IN);
  a->addPort("s", 1, CIN_SEL);
  a->addPort("o", 8, OUT);
  a->addPort("io", 2, INOUT);
  Item* r = c.addItem("r1", REG);
  r->addPort("d", 3, IN);
  Item* m = c.addItem("m1", MUX);
  m->addPort("x", 5, IN);
  EXPECT_EQ(c.getNIns(), 16);

  // Unlink and destroy the items one by one from the head of the list.
  const int area = c.getArea();
  c.setIList(m->getNext());
  delete m;
  EXPECT_EQ(c.getNMUXs(), 0);
  EXPECT_EQ(c.getNIns(), 11);
  c.setIList(r->getNext());
  delete r;
  EXPECT_EQ(c.getNREGs(), 0);
  EXPECT_EQ(c.getNIns(), 8);
  c.setIList(a->getNext());
  delete a;
  EXPECT_EQ(c.getNFUs(), 0);
  EXPECT_EQ(c.getNIns() + c.getNCins() + c.getNOuts() + c.getNInouts(), 0);
  EXPECT_EQ(c.getArea(), area);
  EXPECT_EQ(c.getNPins(), 4);
}

TEST_F(ModelTest, DestroyingPrimaryPortsLowersThePinCounters) {
  Circuit c("c1");
  Item* uua = c.getIList();
  // The two control ports share a counter, so it starts at 8 and takes two deletions to reach
  // zero, while each other kind is cleared by one.
  for (port_type t : {IN, OUT, INOUT, CIN_CLK, CIN_SEL}) uua->addPort("p", 4, t);
  EXPECT_EQ(c.getNPIOs(), 20);
  // Destroy from the head: sel, clk, inout, out, in.
  Port* p = uua->getPList();
  uua->setPList(p->getNext());
  delete p;
  EXPECT_EQ(c.getNPCins(), 4);
  p = uua->getPList();
  uua->setPList(p->getNext());
  delete p;
  EXPECT_EQ(c.getNPCins(), 0);
  p = uua->getPList();
  uua->setPList(p->getNext());
  delete p;
  EXPECT_EQ(c.getNPinouts(), 0);
  p = uua->getPList();
  uua->setPList(p->getNext());
  delete p;
  EXPECT_EQ(c.getNPouts(), 0);
  EXPECT_EQ(c.getNPins(), 4);
  p = uua->getPList();
  uua->setPList(p->getNext());
  delete p;
  EXPECT_EQ(c.getNPins(), 0);
  EXPECT_EQ(uua->getPList(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Register numbering and conversion

TEST_F(ModelTest, RegistersAreNumberedNewestFirst) {
  Circuit c("c1");
  Item* r1 = c.addItem("r1", REG);
  c.addItem("a1", ADD);
  Item* s1 = c.addItem("s1", SREG);
  Item* r2 = c.addItem("r2", REG);
  // Numbering walks the item list from the head: r2, s1, a1, r1, c1. Scan registers take a number
  // and other kinds are skipped, so r1 is number 2. Numbers outside the range give null without an
  // error.
  EXPECT_EQ(c.getRegPtr(0), r2);
  EXPECT_EQ(c.getRegPtr(1), s1);
  EXPECT_EQ(c.getRegPtr(2), r1);
  EXPECT_EQ(c.getRegPtr(3), nullptr);
  EXPECT_EQ(c.getRegPtr(-1), nullptr);
  EXPECT_EQ(c.getNREGs(), 2);  // only items created as REG are counted
}

TEST_F(ModelTest, ToSregAddsScanPortsAndAreaAndToRegRestores) {
  Circuit c("c1");
  Item* r = c.addItem("r1", REG);
  r->addPort("d", 8, IN);
  r->addPort("c", 1, CIN_CLK);
  r->addPort("q", 8, OUT);
  r->makeInnerIpaths();
  const int area = c.getArea();

  r->toSreg();
  EXPECT_EQ(r->getType(), SREG);
  EXPECT_TRUE(r->isConvertedReg());
  // The scan ports are added in the order SCAN_MODE, SCAN_IN, SCAN_OUT, which leaves SCAN_OUT at
  // the head and SCAN_IN right behind it.
  EXPECT_EQ(portNames(r),
            Names({"r1.SCAN_OUT", "r1.SCAN_IN", "r1.SCAN_MODE", "r1.q", "r1.c", "r1.d"}));
  EXPECT_EQ(r->getPList()->getType(), OUT);
  EXPECT_EQ(r->getPList()->getNext()->getType(), IN);
  EXPECT_EQ(r->getPList()->getNext()->getNext()->getType(), CIN_SEL);
  // Conversion adds 40 to the circuit's area only; the item keeps reporting the 56 of a plain
  // register. The register counter also stays at 1, although the type is now SREG.
  EXPECT_EQ(c.getArea(), area + 40);
  EXPECT_EQ(r->getArea(), 56);
  EXPECT_EQ(c.getNREGs(), 1);
  EXPECT_EQ(r->getNIns(), 9);
  EXPECT_EQ(r->getNCins(), 2);
  EXPECT_EQ(r->getNOuts(), 9);
  EXPECT_EQ(c.getNIns(), 9);
  EXPECT_EQ(c.getRegPtr(0), r);

  r->toReg();
  EXPECT_EQ(r->getType(), REG);
  EXPECT_FALSE(r->isConvertedReg());
  EXPECT_EQ(portNames(r), Names({"r1.q", "r1.c", "r1.d"}));
  EXPECT_EQ(r->getPList()->getPrev(), nullptr);
  EXPECT_EQ(c.getArea(), area);
  EXPECT_EQ(r->getNIns(), 8);
  EXPECT_EQ(r->getNCins(), 1);
  EXPECT_EQ(r->getNOuts(), 8);
  EXPECT_EQ(c.getNIns() + c.getNCins() + c.getNOuts(), 17);
  // The inner path made before the conversion survives the round trip, so it need not be built
  // again.
  EXPECT_EQ(fanOut(c.getPortPtr("r1.d")), Names({"r1.q"}));
  EXPECT_EQ(nerrors, 0);
}

TEST_F(ModelTest, ToRegOnADeclaredScanRegisterRemovesItsLastThreePorts) {
  Circuit c("c1");
  Item* s = c.addItem("s1", SREG);
  // All six ports are plain inputs with names of their own, which shows that toReg removes by
  // position: the three newest go, whatever their name or type.
  for (const char* n : {"d", "c", "q", "m", "si", "so"}) s->addPort(n, 1, IN);
  s->toReg();
  EXPECT_EQ(portNames(s), Names({"s1.q", "s1.c", "s1.d"}));
  EXPECT_EQ(s->getType(), REG);
  // The fixed 40 is subtracted from the 88 of a declared scan register, leaving 48 and not the 56
  // of an item created as REG.
  EXPECT_EQ(c.getArea(), 88 - 40);
  EXPECT_EQ(s->getNIns(), 3);
}

TEST_F(ModelTest, ConversionOfTheWrongKindIsReportedAndChangesNothing) {
  Circuit c("c1");
  Item* m = c.addItem("m1", MUX);
  m->addPort("o", 8, OUT);
  Item* r = c.addItem("r1", REG);
  r->addPort("q", 8, OUT);
  // This first conversion succeeds, so the second toSreg on r1 below meets an item that is already
  // SREG and must be refused.
  r->toSreg();
  const int area = c.getArea();
  testing::internal::CaptureStderr();
  m->toSreg();
  r->toSreg();
  m->toReg();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR(1): Item::toSreg() can be applied only to REG-item(s) - 'm1' is not of REG "
            "type!\n"
            "ERROR(2): Item::toSreg() can be applied only to REG-item(s) - 'r1' is not of REG "
            "type!\n"
            "ERROR(3): Item::toReg() can be applied only to SREG-item(s) - 'm1' is not of SREG "
            "type!\n");
  EXPECT_EQ(m->getType(), MUX);
  EXPECT_EQ(portNames(m), Names({"m1.o"}));
  // One declared port plus three scan ports; a repeated conversion that went through would have
  // made seven.
  EXPECT_EQ(portNames(r).size(), 4u);
  EXPECT_EQ(c.getArea(), area);
}

TEST_F(ModelTest, ConnectSregsLinksScanOutToScanIn) {
  Circuit c("c1");
  Item* r1 = c.addItem("r1", REG);
  r1->addPort("q", 8, OUT);
  Item* r2 = c.addItem("r2", REG);
  r2->addPort("q", 8, OUT);
  r1->toSreg();
  r2->toSreg();
  EXPECT_TRUE(c.connectSREGs(r1, r2));
  EXPECT_EQ(fanOut(c.getPortPtr("r1.SCAN_OUT")), Names({"r2.SCAN_IN"}));
  EXPECT_FALSE(c.connectSREGs(nullptr, r2));
  EXPECT_FALSE(c.connectSREGs(r1, nullptr));
  // A second port is needed on the second item.
  Item* lone = c.addItem("x", REG);
  lone->addPort("q", 1, OUT);
  EXPECT_FALSE(c.connectSREGs(r1, lone));
  Item* empty = c.addItem("e", REG);
  EXPECT_FALSE(c.connectSREGs(empty, r2));
  // The refused calls returned false without adding an edge, so r1.SCAN_OUT still drives only r2.
  EXPECT_EQ(fanOut(c.getPortPtr("r1.SCAN_OUT")), Names({"r2.SCAN_IN"}));
}

// ---------------------------------------------------------------------------------------------
// Diagnostic listings

TEST_F(ModelTest, DiagnosticListings) {
  Circuit c("c1");
  c.getIList()->addPort("a", 8, IN);
  Item* r = c.addItem("r1", REG);
  r->addPort("d", 8, IN);
  r->addPort("c", 1, CIN_CLK);
  r->addPort("q", 8, OUT);
  r->makeInnerIpaths();
  Item* m = c.addItem("m1", MUX);

  testing::internal::CaptureStdout();
  // The listing shows c1 with zero bits although it has the port a, because those 8 bits are in
  // the circuit's #PI counter. m1 is left without ports to obtain the empty form of the port
  // listing.
  c.dumpItemList();
  c.dumpInfo();
  r->dumpPortList();
  m->dumpPortList();
  c.getPortPtr("r1.d")->dumpToPorts();
  c.getPortPtr("r1.q")->dumpToPorts();
  const std::string rule(60, '-');
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nDumping circuit item list: \n"
            "Item: m1, type: MUX\n"
            "Item: r1, type: REG\n"
            "Item: c1, type: UUA\n"
            "\n" +
                rule +
                "\n"
                "'c1' circuit information:\n"
                "#PI(8) #PIO(0) #PCI(0) #PO(0) #I(8) #IO(0) #CI(1) #O(8)\n"
                "#REGS(1) #FUs(0) #MUXs(1)\n\n"
                "'m1': #I(0) #IO(0) #CI(0) #O(0)\n"
                "'r1': #I(8) #IO(0) #CI(1) #O(8)\n"
                "'c1': #I(0) #IO(0) #CI(0) #O(0)\n" +
                rule +
                "\n"
                "\nDumping item r1 port list: \n"
                "Item: r1.q\n"
                "Item: r1.c\n"
                "Item: r1.d\n"
                "\n"
                "\nDumping item m1 port list: list is empty\n"
                "\n"
                "\nDumping ToPorts of port r1.d: \n"
                "r1.q\n"
                "\n"
                "\nDumping ToPorts of port r1.q: list is empty\n"
                "\n");
}

TEST_F(ModelTest, ItemListReportsAnUnknownKindAsAnError) {
  Circuit c("c1");
  testing::internal::CaptureStderr();
  c.addItem("x", I_UNKNOWN);
  testing::internal::GetCapturedStderr();  // the addition's own report
  // Adding the item already raised the counter to 1; resetting it makes the listing's own error
  // number 1 as well.
  nerrors = 0;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  c.dumpItemList();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR(1): Circuit::dumpItemList - unknown item type");
  // The unknown kind leaves the type column empty, and the listing carries on with the remaining
  // items.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nDumping circuit item list: \n"
            "Item: x, type: \n"
            "Item: c1, type: UUA\n"
            "\n");
  EXPECT_EQ(nerrors, 1);
}

}  // namespace
