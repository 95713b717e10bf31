// The circuit model: construction, destruction, building, lookups, inner paths, register
// conversion and the diagnostic listings.
#include "model.h"

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <functional>
#include <unordered_map>
#include <new>

#include "error.h"

namespace {

// Adds delta bits of a port of kind t owned by item to the matching counters: the circuit's
// primary pin counters for the circuit's own item, else the item's and the circuit's sums.
void countPortBits(Item* item, port_type t, int delta) {
  if (item == nullptr) return;
  Circuit* c = item->getCircuit();
  if (item->getType() == UUA) {
    if (c != nullptr) c->primaryPins().countBits(t, delta);
    return;
  }
  item->countBits(t, delta);
  if (c != nullptr) c->countBits(t, delta);
}

// Deletes a list of nodes linked through getNext, from head to tail.
template <class Node>
void deleteList(Node* head) {
  while (head != nullptr) {
    Node* next = head->getNext();
    delete head;
    head = next;
  }
}

// Puts node at the head of a list linked both ways.
template <class Node>
void pushFront(Node*& head, Node* node) {
  node->setPrev(nullptr);
  node->setNext(head);
  if (head != nullptr) head->setPrev(node);
  head = node;
}

// A new T, or null after reporting that memory ran out in where.
template <class T, class... Args>
T* newOrReport(const char* where, Args... args) {
  T* t = new (std::nothrow) T(args...);
  if (t == nullptr) error("not enough mem - %s", where);
  return t;
}

}  // namespace

void PortBitCounts::countBits(port_type t, int delta) {
  switch (t) {
    case IN: nins += delta; break;
    case OUT: nouts += delta; break;
    case INOUT: ninouts += delta; break;
    case CIN_CLK:
    case CIN_SEL: ncins += delta; break;
    default: break;  // P_UNKNOWN ports are counted nowhere
  }
}

// ---------------------------------------------------------------------------------------------
// LinkToPort

namespace {

// Links that resetForReuse took from their ports, kept by this thread for the next links it
// makes: whole fan-out lists (still linked through next), so that giving one back costs the
// same for one link as for thousands. When the thread ends they go back to the heap; a list
// given back after that goes there at once.
struct KeptLinks {
  std::vector<LinkToPort*>* lists = nullptr;  // heads of kept lists
  LinkToPort* current = nullptr;              // the rest of the list being used up
  bool closed = false;
};
thread_local KeptLinks keptLinks;

struct KeptLinksRelease {
  ~KeptLinksRelease() {
    keptLinks.closed = true;
    deleteList(keptLinks.current);
    keptLinks.current = nullptr;
    if (keptLinks.lists == nullptr) return;
    for (LinkToPort* l : *keptLinks.lists) deleteList(l);
    delete keptLinks.lists;
    keptLinks.lists = nullptr;
  }
};

// Keeps a list of links for reuse (or frees it when that is not possible).
void keepLinkList(LinkToPort* head) {
  if (head == nullptr) return;
  if (!keptLinks.closed) {
    thread_local KeptLinksRelease release;
    (void)release;
    try {
      if (keptLinks.lists == nullptr) keptLinks.lists = new std::vector<LinkToPort*>();
      keptLinks.lists->push_back(head);
      return;
    } catch (const std::bad_alloc&) {
    }
  }
  deleteList(head);
}

}  // namespace

void* LinkToPort::operator new(std::size_t n) {
  if (void* p = operator new(n, std::nothrow)) return p;
  throw std::bad_alloc();
}

void* LinkToPort::operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (n == sizeof(LinkToPort)) {
    if (keptLinks.current == nullptr && keptLinks.lists != nullptr && !keptLinks.lists->empty()) {
      keptLinks.current = keptLinks.lists->back();
      keptLinks.lists->pop_back();
    }
    if (LinkToPort* l = keptLinks.current) {
      keptLinks.current = l->getNext();
      return l;  // a kept link, whose storage the new link takes over
    }
  }
  return ::operator new(n, std::nothrow);
}

void LinkToPort::operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }

// ---------------------------------------------------------------------------------------------
// Port

Port::Port(const char* _name, int _nbits, port_type _type)
    : name(_name != nullptr ? _name : ""), nbits(_nbits), type(_type) {
  scanName = name.find("SCAN") != std::string::npos;
}

Port::~Port() {
  countPortBits(iptr, type, -nbits);
  deleteList(link2ports);
  link2ports = nullptr;
}

void Port::resetForReuse() {
  countPortBits(iptr, type, -nbits);
  iptr = nullptr;
  keepLinkList(link2ports);
  link2ports = nullptr;
  prev = nullptr;
  conSrc = obsSrc = nullptr;
  multC = 0.0;
  inREADY = false;
  nports = nclks = 0;
  analysisSlot = -1;
  con = obs = tst = 0.0;
}

LinkToPort* Port::addToPort(Port* ptr) {
  LinkToPort* l = newOrReport<LinkToPort>("Port::addToPort");
  if (l == nullptr) return nullptr;
  l->setPort(ptr);
  l->setNext(link2ports);
  link2ports = l;
  return l;
}

void Port::dumpToPorts() const {
  std::printf("\nDumping ToPorts of port %s: %s\n", getName(),
              link2ports == nullptr ? "list is empty" : "");
  for (LinkToPort* l = link2ports; l != nullptr; l = l->getNext())
    if (l->getPort() != nullptr) std::printf("%s\n", l->getPort()->getName());
  std::printf("\n");
}

// ---------------------------------------------------------------------------------------------
// Item

Item::Item(const char* _name, item_type _itype)
    : name(_name != nullptr ? _name : ""), type(_itype), area(itemAreaOf(_itype)) {}

Item::~Item() {
  if (cptr != nullptr) {
    cptr->forgetItem(this);
    if (isFunctionalUnit(type))
      cptr->setNFUs(cptr->getNFUs() - 1);
    else if (type == REG)
      cptr->setNREGs(cptr->getNREGs() - 1);
    else if (type == MUX)
      cptr->setNMUXs(cptr->getNMUXs() - 1);
  }
  deleteList(plist);
  plist = nullptr;
  deleteList(spareScanPorts);
  spareScanPorts = nullptr;
}

Port* Item::addPort(const char* _name, int _nbits, port_type _type) {
  std::string full = name;
  full += NAME_SEPARATOR;
  full += (_name != nullptr ? _name : "");
  Port* p = newOrReport<Port>("Item::addPort", full.c_str(), _nbits, _type);
  if (p != nullptr) reattachPort(p);
  return p;
}

void Item::reattachPort(Port* p) {
  p->setItem(this);
  pushFront(plist, p);
  countPortBits(this, p->getType(), p->getNBits());
}

void Item::makeInnerIpaths() {
  if (isFunctionalUnit(type) || type == MUX) {
    Port* dst = nullptr;
    for (Port* p = plist; p != nullptr && dst == nullptr; p = p->getNext())
      if (p->getType() == OUT) dst = p;
    for (Port* p = plist; p != nullptr; p = p->getNext()) {
      if (p->getType() != IN) continue;
      if (dst == nullptr)
        error("makeInnerIpaths(%s):%s%s points to NULL\n", getName(), "", " dst");
      else
        p->addToPort(dst);
    }
    return;
  }
  if (type == REG) {
    // The last IN and OUT ports in list order are the ones declared first.
    Port* src = nullptr;
    Port* dst = nullptr;
    for (Port* p = plist; p != nullptr; p = p->getNext()) {
      if (p->getType() == IN) src = p;
      if (p->getType() == OUT) dst = p;
    }
    if (src == nullptr || dst == nullptr) {
      error("makeInnerIpaths(%s):%s%s points to NULL\n", getName(), src == nullptr ? " src" : "",
            dst == nullptr ? " dst" : "");
      return;
    }
    src->addToPort(dst);
  }
  // UUA, SREG, BILBO, LFSR: no inner paths.
}

void Item::dumpPortList() const {
  std::printf("\nDumping item %s port list: %s\n", getName(),
              plist == nullptr ? "list is empty" : "");
  for (Port* p = plist; p != nullptr; p = p->getNext()) std::printf("Item: %s\n", p->getName());
  std::printf("\n");
}

void Item::toSreg() {
  if (type != REG) {
    error("Item::toSreg() can be applied only to REG-item(s) - '%s' is not of REG type!\n",
          getName());
    return;
  }
  if (spareScanPorts != nullptr) {
    // The ports of the last conversion, in the order SCAN_OUT, SCAN_IN, SCAN_MODE: put back
    // as addPort would have made them.
    Port* out = spareScanPorts;
    Port* in = out->getNext();
    Port* mode = in->getNext();
    spareScanPorts = nullptr;
    reattachPort(mode);
    reattachPort(in);
    reattachPort(out);
  } else {
    addPort("SCAN_MODE", 1, CIN_SEL);
    addPort("SCAN_IN", 1, IN);
    addPort("SCAN_OUT", 1, OUT);
  }
  type = SREG;
  converted = true;
  if (cptr != nullptr) cptr->setArea(cptr->getArea() + SCAN_CONVERSION_AREA);
}

void Item::toReg() {
  if (type != SREG) {
    error("Item::toReg() can be applied only to SREG-item(s) - '%s' is not of SREG type!\n",
          getName());
    return;
  }
  // A register this item converted keeps its scan ports for the next conversion, as good as
  // new: without links, values or counts. Any other scan register's ports are destroyed.
  Port* const head = plist;
  Port* taken = plist;
  Port* last = nullptr;
  int n = 0;
  for (; n < 3 && plist != nullptr; ++n) {
    last = plist;
    plist = plist->getNext();
  }
  if (plist != nullptr) plist->setPrev(nullptr);
  if (last != nullptr) last->setNext(nullptr);
  const bool keep = converted && n == 3 && spareScanPorts == nullptr;
  while (taken != nullptr) {
    Port* next = taken->getNext();
    if (keep) {
      taken->resetForReuse();
    } else {
      delete taken;
    }
    taken = next;
  }
  if (keep) spareScanPorts = head;
  type = REG;
  converted = false;
  if (cptr != nullptr) cptr->setArea(cptr->getArea() - SCAN_CONVERSION_AREA);
}

// ---------------------------------------------------------------------------------------------
// Circuit

Circuit::Circuit(const char* _name) : name(_name != nullptr ? _name : "") {
  if (addItem(getName(), UUA) == nullptr) error("ptr to CIR-item is NULL!\n");
}

Circuit::~Circuit() {
  itemIndex.clear();  // every item goes: nothing to keep up to date
  deleteList(ilist);
  ilist = nullptr;
  // The analyses empty the ready list themselves; free whatever a stopped run left behind.
  deleteList(rp);
  rp = nullptr;
}

Item* Circuit::addItem(const char* _name, item_type t) {
  Item* item = newOrReport<Item>("Circuit::addItem", _name, t);
  if (item == nullptr) return nullptr;
  item->setCircuit(this);
  pushFront(ilist, item);
  itemIndex.assign(item);
  ++itemListVersion;
  if (t != UUA) area += item->getArea();
  if (isFunctionalUnit(t))
    ++nFUs;
  else if (t == REG)
    ++nREGs;
  else if (t == MUX)
    ++nMUXs;
  if (t > LFSR) error("Circuit::addItem - Unknown item type");
  return item;
}

Port* Circuit::addPrimaryPort(const char* _name, int _nbits, port_type _type) {
  for (Item* i = ilist; i != nullptr; i = i->getNext())
    if (i->getType() == UUA) return i->addPort(_name, _nbits, _type);
  return nullptr;
}

Item* Circuit::getItemPtr(const char* iname) const {
  if (iname == nullptr) return nullptr;
  return itemIndex.find(iname);
}

// An item is going away: its name now stands for the next item of that name in list order.
void Circuit::forgetItem(Item* item) {
  ++itemListVersion;
  if (itemIndex.find(item->getNameView()) != item) return;
  Item* next = nullptr;
  for (Item* i = ilist; i != nullptr && next == nullptr; i = i->getNext())
    if (i != item && i->getNameView() == item->getNameView()) next = i;
  itemIndex.replace(item, next);
}

Port* Circuit::getPortPtr(const char* pname) const {
  const std::string_view full = pname != nullptr ? pname : "";
  Item* item = itemIndex.find(full.substr(0, full.find(NAME_SEPARATOR)));
  if (item == nullptr) {
    error("iptr in Circuit::getPortPtr tries to acces a NULL pointer!\n");
    return nullptr;
  }
  for (Port* p = item->getPList(); p != nullptr; p = p->getNext())
    if (p->getNameView() == full) return p;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// ItemNameIndex

namespace {

std::uint64_t nameHash(std::string_view name) { return std::hash<std::string_view>{}(name); }

}  // namespace

std::size_t ItemNameIndex::slotOf(std::string_view name, std::uint64_t h) const {
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    const Slot& s = slots[i];
    if (s.item == nullptr || (s.hash == h && s.item->getNameView() == name)) return i;
  }
}

Item* ItemNameIndex::find(std::string_view name) const {
  if (used == 0) return nullptr;
  return slots[slotOf(name, nameHash(name))].item;
}

void ItemNameIndex::assign(Item* item) {
  if (2 * (used + 1) > slots.size()) grow();
  const std::uint64_t h = nameHash(item->getNameView());
  Slot& s = slots[slotOf(item->getNameView(), h)];
  if (s.item == nullptr) ++used;
  s.hash = h;
  s.item = item;
}

void ItemNameIndex::replace(const Item* old, Item* replacement) {
  if (used == 0) return;
  const std::size_t i = slotOf(old->getNameView(), nameHash(old->getNameView()));
  if (slots[i].item != old) return;
  if (replacement != nullptr)
    slots[i].item = replacement;
  else
    erase(i);
}

void ItemNameIndex::clear() {
  slots.clear();
  used = 0;
}

void ItemNameIndex::grow() {
  std::vector<Slot> old;
  old.swap(slots);
  slots.resize(old.empty() ? 16 : 2 * old.size());
  const std::size_t mask = slots.size() - 1;
  for (const Slot& s : old) {
    if (s.item == nullptr) continue;
    std::size_t i = s.hash & mask;
    while (slots[i].item != nullptr) i = (i + 1) & mask;
    slots[i] = s;
  }
}

// Frees slot i and moves back the entries after it that its place lets reach their home
// slot sooner, so that every probe sequence stays unbroken.
void ItemNameIndex::erase(std::size_t i) {
  const std::size_t mask = slots.size() - 1;
  slots[i] = Slot{};
  --used;
  for (std::size_t j = (i + 1) & mask; slots[j].item != nullptr; j = (j + 1) & mask) {
    const std::size_t home = slots[j].hash & mask;
    // Entry j may move to i when i lies cyclically in [home, j).
    if (((j - home) & mask) >= ((j - i) & mask)) {
      slots[i] = slots[j];
      slots[j] = Slot{};
      i = j;
    }
  }
}

Item* Circuit::getRegPtr(int i) const {
  if (i < 0) return nullptr;
  int n = 0;
  for (Item* item = ilist; item != nullptr; item = item->getNext()) {
    if (item->getType() != REG && item->getType() != SREG) continue;
    if (n == i) return item;
    ++n;
  }
  return nullptr;
}

bool Circuit::connectSREGs(Item* first, Item* second) {
  if (first == nullptr || second == nullptr) return false;
  Port* out = first->getPList();
  Port* in = second->getPList() != nullptr ? second->getPList()->getNext() : nullptr;
  if (out == nullptr || in == nullptr) return false;
  out->addToPort(in);
  return true;
}

void Circuit::dumpItemList() const {
  std::printf("\nDumping circuit item list: %s\n", ilist == nullptr ? "list is empty" : "");
  for (Item* i = ilist; i != nullptr; i = i->getNext()) {
    std::printf("Item: %s, type: ", i->getName());
    const char* word = itemTypeWord(i->getType());
    if (word != nullptr)
      std::printf("%s", word);
    else
      error("Circuit::dumpItemList - unknown item type");
    std::printf("\n");
  }
  std::printf("\n");
}

void Circuit::dumpInfo() const {
  const char* rule = "------------------------------------------------------------";
  std::printf("%s\n", rule);
  std::printf("'%s' circuit information:\n", getName());
  std::printf("#PI(%ld) #PIO(%ld) #PCI(%ld) #PO(%ld) ", static_cast<long>(getNPins()),
              static_cast<long>(getNPinouts()), static_cast<long>(getNPCins()),
              static_cast<long>(getNPouts()));
  std::printf("#I(%ld) #IO(%ld) #CI(%ld) #O(%ld)\n", static_cast<long>(getNIns()),
              static_cast<long>(getNInouts()), static_cast<long>(getNCins()),
              static_cast<long>(getNOuts()));
  std::printf("#REGS(%ld) #FUs(%ld) #MUXs(%ld)\n\n", static_cast<long>(nREGs),
              static_cast<long>(nFUs), static_cast<long>(nMUXs));
  for (Item* i = ilist; i != nullptr; i = i->getNext()) {
    std::printf("'%s': ", i->getName());
    std::printf("#I(%ld) #IO(%ld) #CI(%ld) #O(%ld)\n", static_cast<long>(i->getNIns()),
                static_cast<long>(i->getNInouts()), static_cast<long>(i->getNCins()),
                static_cast<long>(i->getNOuts()));
  }
  std::printf("%s\n", rule);
}

// ---------------------------------------------------------------------------------------------
// Copy

namespace {

// The elements of a newest-first list, oldest first: adding them in this order to a list that
// also grows at its head gives the same order.
template <typename T, typename Next>
std::vector<T*> oldestFirst(T* head, Next next) {
  std::vector<T*> v;
  for (T* x = head; x != nullptr; x = next(x)) v.push_back(x);
  std::reverse(v.begin(), v.end());
  return v;
}

void copyAnalysisValues(const Port& from, Port& to) {
  to.setCon(from.getCon());
  to.setObs(from.getObs());
  to.setTst(from.getTst());
  to.setMultC(from.getMultC());
  to.setNPorts(from.getNPorts());
  to.setNClks(from.getNClks());
  to.setReady(from.inReadyList());
  to.setAnalysisSlot(from.getAnalysisSlot());
}

}  // namespace

std::unique_ptr<Circuit> Circuit::copy() const {
  std::unique_ptr<Circuit> c(new (std::nothrow) Circuit(getName()));
  if (c == nullptr || c->ilist == nullptr) return nullptr;
  std::unordered_map<const Port*, Port*> portOf;
  std::vector<std::pair<const Port*, Port*>> ports;         // original and copy, in making order
  std::vector<std::pair<LinkToPort*, const Port*>> links;  // copy and the original destination
  // The constructor made the circuit's own item, which is the oldest item of every circuit.
  const std::vector<Item*> items = oldestFirst(ilist, [](Item* i) { return i->getNext(); });
  for (std::size_t k = 0; k < items.size(); ++k) {
    const Item* from = items[k];
    Item* to = k == 0 && from->getType() == UUA ? c->ilist : c->addItem(from->getName(), from->getType());
    if (to == nullptr) return nullptr;
    to->setArea(from->getArea());
    to->setDelay(from->getDelay());
    to->setPropagDone(from->propagDone());
    to->setAnalysisSlot(from->getAnalysisSlot());
    const std::size_t prefix = from->getNameView().size() + 1;
    for (Port* p : oldestFirst(from->getPList(), [](Port* q) { return q->getNext(); })) {
      const std::string_view full = p->getNameView();
      const std::string local(full.size() >= prefix ? full.substr(prefix) : std::string_view());
      Port* q = to->addPort(local.c_str(), p->getNBits(), p->getType());
      if (q == nullptr) return nullptr;
      copyAnalysisValues(*p, *q);
      portOf[p] = q;
      ports.emplace_back(p, q);
      // The links right after their port, so that the copy's walks stay close in memory; their
      // destinations are filled in once every port exists.
      for (LinkToPort* l : oldestFirst(p->getLinkToPortPtr(), [](LinkToPort* x) { return x->getNext(); })) {
        LinkToPort* link = q->addToPort(nullptr);
        if (link == nullptr) return nullptr;
        links.emplace_back(link, l->getPort());
      }
    }
  }
  auto mapped = [&portOf](const Port* p) -> Port* {
    if (p == nullptr) return nullptr;
    auto it = portOf.find(p);
    return it != portOf.end() ? it->second : nullptr;
  };
  for (const auto& [link, destination] : links) link->setPort(mapped(destination));
  for (const auto& [from, to] : ports) {
    to->conSrc = mapped(from->conSrc);
    to->obsSrc = mapped(from->obsSrc);
  }
  c->area = area;
  c->delay = delay;
  c->con = con;
  c->obs = obs;
  c->tst = tst;
  c->fcov = fcov;
  c->analysisMode = analysisMode;
  std::memcpy(c->notation, notation, sizeof notation);
  c->origArea = origArea;
  c->origNPIOs = origNPIOs;
  c->fitness = fitness;
  return c;
}
