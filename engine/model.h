// The circuit model: a circuit owns its items, an item its ports, a port its fan-out links.
// Every list adds at its head, so it runs newest first; register numbers, report order and
// the analyses' tie-breaks follow that order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "defs.h"

class Circuit;
class Item;
class Port;

// What the port lists' nodes have in common: the port a node names, the next node, no copies.
template <class Node>
class PortListNode {
 public:
  PortListNode() = default;
  PortListNode(const PortListNode&) = delete;
  PortListNode& operator=(const PortListNode&) = delete;

  Port* getPort() const { return ptr; }
  void setPort(Port* p) { ptr = p; }
  Node* getNext() const { return next; }
  void setNext(Node* n) { next = n; }

 private:
  Port* ptr = nullptr;  // not owned
  Node* next = nullptr;
};

// One fan-out edge of a port; the port it names is its destination.
class LinkToPort : public PortListNode<LinkToPort> {
 public:
  // Links that Port::resetForReuse gives back are kept for the next ones: scan layouts make and
  // drop the same links for every candidate.
  static void* operator new(std::size_t n);
  static void* operator new(std::size_t n, const std::nothrow_t&) noexcept;
  static void operator delete(void* p, std::size_t n) noexcept;

 private:
  [[maybe_unused]] unsigned char* bptr = nullptr;  // reserved; never set or read
};

// One node of the analyses' ready-port work list.
class ReadyPort : public PortListNode<ReadyPort> {
 public:
  // Nodes come from a pool kept by the analyses, which make and free one per ready port.
  static void* operator new(std::size_t n);
  static void* operator new(std::size_t n, const std::nothrow_t&) noexcept;
  static void operator delete(void* p, std::size_t n) noexcept;
};

// A node of a list linked both ways: a circuit's items, an item's ports.
template <class Node>
class TwoWayNode {
 public:
  Node* getNext() const { return next; }
  void setNext(Node* n) { next = n; }
  Node* getPrev() const { return prev; }
  void setPrev(Node* p) { prev = p; }

 protected:
  Node* next = nullptr;
  Node* prev = nullptr;
};

// Controllability, observability and testability: a port's values, or a circuit's means.
class TestabilityValues {
 public:
  double getCon() const { return con; }
  void setCon(double v) { con = v; }
  double getObs() const { return obs; }
  void setObs(double v) { obs = v; }
  double getTst() const { return tst; }
  void setTst(double v) { tst = v; }

 protected:
  double con = 0.0;
  double obs = 0.0;
  double tst = 0.0;
};

class Port : public TwoWayNode<Port>, public TestabilityValues {
 public:
  Port(const char* _name, int _nbits, port_type _type);
  // Takes the port's bits back from the counters and destroys its fan-out links. It does not
  // unlink the port from its item's list nor remove links that lead to it.
  ~Port();
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  const char* getName() const { return name.c_str(); }
  std::string_view getNameView() const { return name; }
  port_type getType() const { return type; }
  int getNBits() const { return nbits; }
  // A scan register's serial ports carry "SCAN" in their full name (fixed at construction).
  bool hasScanName() const { return scanName; }
  Item* getItem() const { return iptr; }
  void setItem(Item* i) { iptr = i; }
  bool inReadyList() const { return inREADY; }
  void setReady(bool r) { inREADY = r; }
  int getNClks() const { return nclks; }
  void setNClks(int n) { nclks = n; }
  int getNPorts() const { return nports; }
  void setNPorts(int n) { nports = n; }
  double getMultC() const { return multC; }
  void setMultC(double v) { multC = v; }
  // Scratch number of the port within one analysis run (set by the run; stale outside it).
  int getAnalysisSlot() const { return analysisSlot; }
  void setAnalysisSlot(int s) { analysisSlot = s; }
  LinkToPort* getLinkToPortPtr() const { return link2ports; }
  void setLinkToPortPtr(LinkToPort* l) { link2ports = l; }

  // Takes the port's bits back from the counters, destroys its fan-out links and gives every
  // other field but the name, kind, width and next the value of a new port, so that the port can
  // be put into a list again.
  void resetForReuse();
  // Adds a fan-out edge to ptr at the head of the list.
  LinkToPort* addToPort(Port* ptr);
  void dumpToPorts() const;

  Port* conSrc = nullptr;  // port from which con was taken
  Port* obsSrc = nullptr;  // port from which obs was taken

 private:
  std::string name;  // full name: item name, '.', port name
  int nbits;
  port_type type;
  LinkToPort* link2ports = nullptr;
  Item* iptr = nullptr;
  double multC = 0.0;
  bool inREADY = false;
  bool scanName = false;  // fills padding: the object does not grow
  int nports = 0;
  int nclks = 0;
  int analysisSlot = -1;  // fills padding: the object does not grow
};

// Port bits by kind: inputs, control inputs (clocks and selects), outputs and inouts. An item
// counts those of its ports, a circuit those of all its items (and its primary pins apart).
class PortBitCounts {
 public:
  int getNIns() const { return nins; }
  int getNCins() const { return ncins; }
  int getNOuts() const { return nouts; }
  int getNInouts() const { return ninouts; }
  // Adds delta bits of a port of kind t; P_UNKNOWN ports are counted nowhere.
  void countBits(port_type t, int delta);

 private:
  int nins = 0;
  int ncins = 0;
  int nouts = 0;
  int ninouts = 0;
};

class Item : public TwoWayNode<Item>, public PortBitCounts {
 public:
  Item(const char* _name, item_type _itype);
  // Decrements the circuit's kind counter (not its area), then destroys the ports.
  ~Item();
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;

  const char* getName() const { return name.c_str(); }
  std::string_view getNameView() const { return name; }
  item_type getType() const { return type; }
  Circuit* getCircuit() const { return cptr; }
  void setCircuit(Circuit* c) { cptr = c; }
  bool propagDone() const { return propDone; }
  void setPropagDone(bool d) { propDone = d; }
  Port* getPList() const { return plist; }
  void setPList(Port* p) { plist = p; }
  int getArea() const { return area; }
  void setArea(int a) { area = a; }
  int getDelay() const { return delay; }
  void setDelay(int d) { delay = d; }

  // Creates the port item name + '.' + _name at the head of the port list and counts its bits.
  Port* addPort(const char* _name, int _nbits, port_type _type);
  // Puts a port that resetForReuse took out of this item back at the head of the list, as
  // addPort would have made it, and counts its bits.
  void reattachPort(Port* p);
  void makeInnerIpaths();
  void dumpPortList() const;

  // Register conversion for scan layouts. toSreg adds the ports SCAN_MODE, SCAN_IN and SCAN_OUT
  // (so they stand first in the list as SCAN_OUT, SCAN_IN, SCAN_MODE); toReg takes them out with
  // their links.
  void toSreg();
  void toReg();
  // True while the item is a register that toSreg converted (as opposed to a scan register
  // declared as such in the description).
  bool isConvertedReg() const { return converted; }
  // The scan ports kept from the last toReg, if any (SCAN_OUT first).
  const Port* getSpareScanPorts() const { return spareScanPorts; }
  // Scratch number of the item within one analysis run (set by the run; stale outside it).
  int getAnalysisSlot() const { return analysisSlot; }
  void setAnalysisSlot(int s) { analysisSlot = s; }

 private:
  std::string name;
  [[maybe_unused]] int nPorts = 0;  // kept for the model's shape; nothing maintains it
  item_type type;
  Circuit* cptr = nullptr;
  bool propDone = false;
  Port* plist = nullptr;
  int area;
  int delay = 0;
  bool converted = false;
  int analysisSlot = -1;  // fills padding: the object does not grow
  // The three scan ports toReg took out, kept (linked through next, without links and counted
  // nowhere) for the next toSreg: a GA run converts the same registers again and again.
  Port* spareScanPorts = nullptr;
};

// Items by name, the newest item of each name: an open-addressing table of (hash, item) that
// compares names through the items themselves, so a lookup allocates nothing and touches one
// slot and one item in the common case.
class ItemNameIndex {
 public:
  Item* find(std::string_view name) const;
  // Makes item the one its name stands for.
  void assign(Item* item);
  // Makes the name of old stand for replacement (null: for no item any more).
  void replace(const Item* old, Item* replacement);
  void clear();

 private:
  struct Slot {
    std::uint64_t hash = 0;
    Item* item = nullptr;  // null: free
  };
  std::vector<Slot> slots;  // size a power of two, at most half full
  std::size_t used = 0;
  std::size_t slotOf(std::string_view name, std::uint64_t h) const;  // its slot or a free one
  void grow();
  void erase(std::size_t i);
};

// The circuit-wide figures shared by the reports and the result files.
struct GlobalMeasures {
  long N = 0;   // total port bits
  long CN = 0;  // controllable port bits
  long ON = 0;  // observable port bits
  long TN = 0;  // controllable and observable port bits
  double con = 0.0, obs = 0.0;
  double GC = 0.0, GO = 0.0, GT = 0.0;
  double Cpct = 0.0, Opct = 0.0, Tpct = 0.0;
};

// Overhead in percent of now against orig, (now / orig - 1) x 100; 0.0 when orig is 0.
using common::overheadPercent;

// What the JSON result file tells beyond the circuit itself: the task with its arguments and
// the scan layout the circuit carries while the file is written.
struct JsonRun {
  int task = 0;  // 0 testability analysis, 1 automated DFT
  // Task 0: the notation argument as given ("-1" for none).
  std::string notationArgument;
  // Task 0: the layout file the layout came from (MORVEL_LAYOUT); empty for none.
  std::string layoutFile;
  // Task 1: the run parameters (dftTechniques holds ORDERED_SCAN or UNORDERED_SCAN).
  int dftTechniques = ORDERED_SCAN;
  double maxAreaOverhead = 0.0;
  double maxPinOverhead = 0.0;
  int populationSize = 0;
  bool elitism = false;
  unsigned long maxUnenhancedRuns = 0;
  // The layout: "ordered", "unordered" or "none"; its chains in build order, each the register
  // item names in shifting order (the first nearest SCAN_IN).
  std::string scanType = "none";
  std::vector<std::vector<std::string>> chains;
  bool hasFitness = false;  // task 1: the layout's fitness
  double fitness = 0.0;
};

class Circuit : public PortBitCounts, public TestabilityValues {
 public:
  explicit Circuit(const char* _name);
  ~Circuit();
  Circuit(const Circuit&) = delete;
  Circuit& operator=(const Circuit&) = delete;

  // A deep copy: the same items, ports and links in the same list orders, with the same
  // counters, area and analysis values, sharing nothing with this circuit. Made while no scan
  // layout is implemented and the ready list is empty. Null when memory runs out.
  std::unique_ptr<Circuit> copy() const;

  // Building and lookups.
  Item* addItem(const char* _name, item_type t);
  Port* addPrimaryPort(const char* _name, int _nbits, port_type _type);
  Item* getItemPtr(const char* iname) const;
  Port* getPortPtr(const char* pname) const;
  Item* getRegPtr(int i) const;
  // Changes whenever an item is added to or removed from the list (not when one is converted).
  unsigned long getItemListVersion() const { return itemListVersion; }
  bool connectSREGs(Item* first, Item* second);

  // Accessors.
  const char* getName() const { return name.c_str(); }
  Item* getIList() const { return ilist; }
  void setIList(Item* i) { ilist = i; }
  ReadyPort* getReadyList() const { return rp; }
  int getNFUs() const { return nFUs; }
  void setNFUs(int n) { nFUs = n; }
  int getNMUXs() const { return nMUXs; }
  void setNMUXs(int n) { nMUXs = n; }
  int getNREGs() const { return nREGs; }
  void setNREGs(int n) { nREGs = n; }
  int getArea() const { return area; }
  void setArea(int a) { area = a; }
  // The primary pins' bits (the ports of the circuit's own UUA item), and their counter.
  int getNPins() const { return pins.getNIns(); }
  int getNPCins() const { return pins.getNCins(); }
  int getNPouts() const { return pins.getNOuts(); }
  int getNPinouts() const { return pins.getNInouts(); }
  PortBitCounts& primaryPins() { return pins; }
  int getDelay() const { return delay; }
  void setDelay(int d) { delay = d; }
  double getFCov() const { return fcov; }
  void setFCov(double v) { fcov = v; }
  AnalysisMode getAnalysisMode() const { return analysisMode; }
  void setAnalysisMode(AnalysisMode m) { analysisMode = m; }

  // Primary pin bits: npins + npcins + npinouts + npouts.
  int getNPIOs() const { return getNPins() + getNPCins() + getNPinouts() + getNPouts(); }
  // All port bits: the primary pins plus nins + ncins + nouts + ninouts.
  int getNAllBits() const {
    return getNPIOs() + getNIns() + getNCins() + getNOuts() + getNInouts();
  }
  // The port bits the circuit-wide measures count: all of them, but in sequential mode not those
  // of the scan ports.
  int getNMeasuredBits() const;

  // Diagnostic listings.
  void dumpItemList() const;
  void dumpInfo() const;

  // Controllability analysis.
  ReadyPort* addReadyPort(Port* ptr);
  void destroyReadyPortList();
  void dumpReadyPorts() const;
  void ResetPropagatedItems();
  bool itemsConPropag();
  void controllability_analysis();
  int getNClks() const;

  // Observability analysis.
  bool itemsObsPropag();
  void observability_analysis();

  // Measures and entry points.
  void evalCon();
  void evalObs();
  void evalTst();
  int getNConNodes() const;
  int getNObsNodes() const;
  int getNTstNodes() const;
  // The port bits (those the measures count), each weighted by its controllability times its
  // observability against fullProduct, at most 1: a bit at fullProduct or above counts whole.
  double getFairTstBits(double fullProduct) const;
  void testability_analysis();
  // The same, also giving getNConNodes of the result, counted in the same walk.
  void testability_analysis(int& conNodes);
  void testability_analysisFULL();
  // Both propagations and the measures, silent, without the propagation file; tstNodes gets
  // the port bits both controllable and observable (getNTstNodes).
  void testability_analysisBoth(int& tstNodes);
  // N, CN, ON, TN, the percentages and GC, GO, GT from the current state (after evalCon/evalObs).
  GlobalMeasures globalMeasures() const;

  // Reports and result files.
  // Task 0 on the circuit as it stands: the Graphviz export, the full analysis, the text, LaTeX
  // and HTML reports and the two result files, in that order.
  void analyseAndReport();
  void dumpTAresultsTxt();
  void dumpTAresultsTex();
  void dumpTAresultsHtml();
  void dumpResults();
  void dumpResults2();
  void dumpPropagInfo();
  // "<circuit>.json": the run, every port's values and sources, the summary, area and pins
  // before and after the layout, and the layout itself.
  void dumpResultsJson(const JsonRun& run);

  // Structure exports.
  char* name4Graphviz(const char* _name);
  char* name4Native(const char* _name);
  void export_graphviz();
  void export_native();
  void export_VHDL() {}

  // Public results written from outside.
  char notation[MAX_STR_LEN] = {0};
  int origArea = 0;
  int origNPIOs = 0;
  double fitness = 0.0;

 private:
  std::string name;
  int nItems = 0;
  Item* ilist = nullptr;
  ReadyPort* rp = nullptr;
  int nFUs = 0;
  int nMUXs = 0;
  int nREGs = 0;
  int area = 0;
  PortBitCounts pins;  // the primary pins'
  int delay = 0;
  double fcov = 0.0;
  AnalysisMode analysisMode = AnalysisMode::Seed;
  char nameBuffer[MAX_STR_LEN] = {0};  // shared result buffer of name4Graphviz / name4Native
  // Newest item of each name, so that lookups in large circuits stay fast; kept by addItem and
  // by the item's destructor.
  ItemNameIndex itemIndex;
  unsigned long itemListVersion = 0;
  void forgetItem(Item* item);
  friend class Item;
};

// Reads a circuit description from f to its end (or to the first error). Null if no circuit
// was created. The caller discards the circuit when nerrors is not 0 afterwards.
Circuit* readCirData(FILE* f);
