#include "cnf.h"

#include <cadical.hpp>

#include <algorithm>

#include "patterns.h"

namespace fc {

namespace {

constexpr int kTrue = 1;  // the solver's variable 1 is always true

// The conflicts a proof of a smaller cube may take (with every bit of the model it takes none).
constexpr int kLiftLimit = 100;

// A net's value in one machine and frame: the literal true where it is 1 and the one true where
// it is 0. With two-valued logic zero is always -one.
struct Pair {
  int one = -kTrue, zero = -kTrue;
  bool operator==(const Pair&) const = default;
};

constexpr Pair kZero{-kTrue, kTrue}, kOne{kTrue, -kTrue}, kUnknown{-kTrue, -kTrue};


}  // namespace

struct TestGenerator::Work {
  const Circuit& c;
  const FaultList& list;
  bool unknownSources = false;  // the circuit reads an x constant or an undriven net

  // Per machine (0 good, 1 faulty), per frame x net: the value, valid where its stamp is the
  // machine's: the good machine's is the instance's, the faulty one's the fault's (an instance
  // of several faults shares the good machine).
  std::vector<Pair> value[2];
  std::vector<std::uint32_t> valueStamp[2];
  std::vector<std::uint32_t> coneStamp;  // per net: in the fault's fanout cone
  std::uint32_t stamp[2] = {0, 0};
  std::vector<int> queue;

  // The call's fault and instance.
  const InstanceShape* shape = nullptr;
  bool ternary = false;
  int stemNet = -1, branchGate = -1, branchPin = -1, dPinFlipFlop = -1;
  Pair stuck;
  std::unique_ptr<CaDiCaL::Solver> solver;
  int vars = 1;

  struct Node {
    int machine, net, frame;
  };
  std::vector<Node> stack;

  Work(const Circuit& c, const FaultList& list) : c(c), list(list) {
    for (int net : {kConstX})
      if (!c.readers[net].empty()) unknownSources = true;
    for (int net = kFirstNet; net < c.netCount(); ++net)
      if (c.driver[net] == Driver::None && !c.readers[net].empty()) unknownSources = true;
  }

  std::size_t slot(int net, int frame) const { return static_cast<std::size_t>(frame) * c.netCount() + net; }
  bool known(const Node& n) const { return valueStamp[n.machine][slot(n.net, n.frame)] == stamp[n.machine]; }
  Pair& at(const Node& n) { return value[n.machine][slot(n.net, n.frame)]; }
  bool inCone(int net) const { return coneStamp[net] == stamp[1]; }

  // ---- Clauses -----------------------------------------------------------------------------

  int newVar() { return ++vars; }
  // The clauses that define the machines' nets, kept for the proof of a test's cube (not in
  // a group's instance, which proves no cube).
  std::vector<int> definitions;
  bool keepDefinitions = true;
  // In a group's instance a fault's own clauses (its faulty machine, its differences and its
  // path) hold only under its guard, so that those of a fault that did not join are satisfied
  // once its guard is false and cost the solver nothing more; 0 outside them.
  int scope = 0, faultScope = 0;
  void clause(std::initializer_list<int> lits) {
    if (scope) solver->add(-scope);
    for (int l : lits) solver->add(l);
    solver->add(0);
    if (!keepDefinitions) return;
    definitions.insert(definitions.end(), lits);
    definitions.push_back(0);
  }
  Pair freeValue() {
    int v = newVar();
    return {v, -v};
  }

  int and2(int a, int b) {
    if (a == -kTrue || b == -kTrue || a == -b) return -kTrue;
    if (a == kTrue || a == b) return b;
    if (b == kTrue) return a;
    int o = newVar();
    clause({-o, a});
    clause({-o, b});
    clause({o, -a, -b});
    return o;
  }
  int or2(int a, int b) { return -and2(-a, -b); }
  int or3(int a, int b, int c3) { return or2(or2(a, b), c3); }
  int xor2(int a, int b) {
    if (a == -kTrue) return b;
    if (a == kTrue) return -b;
    if (b == -kTrue) return a;
    if (b == kTrue) return -a;
    if (a == b) return -kTrue;
    if (a == -b) return kTrue;
    int o = newVar();
    clause({-o, a, b});
    clause({-o, -a, -b});
    clause({o, -a, b});
    clause({o, a, -b});
    return o;
  }
  // s ? b : a
  int mux2(int a, int b, int s) {
    if (s == kTrue) return b;
    if (s == -kTrue || a == b) return a;
    int o = newVar();
    clause({-s, -b, o});
    clause({-s, b, -o});
    clause({s, -a, o});
    clause({s, a, -o});
    clause({-a, -b, o});
    clause({a, b, -o});
    return o;
  }

  static Pair notP(Pair a) { return {a.zero, a.one}; }

  // The gate's value: two-valued on the one literals, or the simulator's three-valued rules
  // on both (logic.h).
  Pair gate(GateType type, Pair a, Pair b, Pair s) {
    if (!ternary) {
      auto two = [](int v) { return Pair{v, -v}; };
      switch (type) {
        case GateType::Buf: return a;
        case GateType::Not: return notP(a);
        case GateType::And: return two(and2(a.one, b.one));
        case GateType::Nand: return two(-and2(a.one, b.one));
        case GateType::Or: return two(or2(a.one, b.one));
        case GateType::Nor: return two(-or2(a.one, b.one));
        case GateType::Xor: return two(xor2(a.one, b.one));
        case GateType::Xnor: return two(-xor2(a.one, b.one));
        case GateType::AndNot: return two(and2(a.one, -b.one));
        case GateType::OrNot: return two(or2(a.one, -b.one));
        case GateType::Mux: return two(mux2(a.one, b.one, s.one));
      }
      return a;
    }
    auto andT = [&](Pair x, Pair y) { return Pair{and2(x.one, y.one), or2(x.zero, y.zero)}; };
    auto orT = [&](Pair x, Pair y) { return Pair{or2(x.one, y.one), and2(x.zero, y.zero)}; };
    auto xorT = [&](Pair x, Pair y) {
      return Pair{or2(and2(x.one, y.zero), and2(x.zero, y.one)), or2(and2(x.one, y.one), and2(x.zero, y.zero))};
    };
    switch (type) {
      case GateType::Buf: return a;
      case GateType::Not: return notP(a);
      case GateType::And: return andT(a, b);
      case GateType::Nand: return notP(andT(a, b));
      case GateType::Or: return orT(a, b);
      case GateType::Nor: return notP(orT(a, b));
      case GateType::Xor: return xorT(a, b);
      case GateType::Xnor: return notP(xorT(a, b));
      case GateType::AndNot: return andT(a, notP(b));
      case GateType::OrNot: return orT(a, notP(b));
      case GateType::Mux:
        return {or3(and2(s.one, b.one), and2(s.zero, a.one), and2(a.one, b.one)),
                or3(and2(s.one, b.zero), and2(s.zero, a.zero), and2(a.zero, b.zero))};
    }
    return a;
  }

  // 0 against 1 in the two machines.
  int differs(Pair good, Pair faulty) {
    if (!ternary) return xor2(good.one, faulty.one);
    return or2(and2(good.one, faulty.zero), and2(good.zero, faulty.one));
  }

  // ---- The two machines, net by net on demand ----------------------------------------------

  // The nets a node's value is made from, pushed when not yet known; false when one was.
  bool pushMissing(const Node& n) {
    bool ready = true;
    auto need = [&](int machine, int net, int frame) {
      Node d{machine, net, frame};
      if (known(d)) return;
      stack.push_back(d);
      ready = false;
    };
    if (n.machine == 1) {
      if (n.net == stemNet) return true;
      need(0, n.net, n.frame);
      if (!inCone(n.net)) return ready;
    }
    switch (c.driver[n.net]) {
      case Driver::FlipFlop: {
        const int f = c.driverIndex[n.net];
        if (n.frame > 0 && !(n.machine == 1 && f == dPinFlipFlop)) need(n.machine, c.flipFlops[f].d, n.frame - 1);
        break;
      }
      case Driver::Gate: {
        const int g = c.driverIndex[n.net];
        const Gate& gt = c.gates[g];
        for (int p = 0; p < gateInputCount(gt.type); ++p)
          if (!(n.machine == 1 && g == branchGate && p == branchPin)) need(n.machine, gt.in[p], n.frame);
        break;
      }
      default: break;
    }
    return ready;
  }

  Pair make(const Node& n) {
    if (n.machine == 1) {
      if (n.net == stemNet) return stuck;
      Pair good = at({0, n.net, n.frame});
      if (!inCone(n.net)) return good;
      switch (c.driver[n.net]) {
        case Driver::FlipFlop: {
          const int f = c.driverIndex[n.net];
          if (n.frame == 0) return good;
          return f == dPinFlipFlop ? stuck : at({1, c.flipFlops[f].d, n.frame - 1});
        }
        case Driver::Gate: {
          const int g = c.driverIndex[n.net];
          const Gate& gt = c.gates[g];
          Pair in[3];
          bool same = true;
          for (int p = 0; p < gateInputCount(gt.type); ++p) {
            in[p] = g == branchGate && p == branchPin ? stuck : at({1, gt.in[p], n.frame});
            same = same && !(g == branchGate && p == branchPin) && in[p] == at({0, gt.in[p], n.frame});
          }
          return same ? good : gate(gt.type, in[0], in[1], in[2]);
        }
        default: return good;
      }
    }
    switch (c.driver[n.net]) {
      case Driver::Constant: return n.net == kConst0 ? kZero : n.net == kConst1 ? kOne : kUnknown;
      case Driver::Input: {
        const int i = c.driverIndex[n.net];
        if (i < 0) return kUnknown;  // the clock, which no gate reads
        const int fixed = shape->fixedInputs[n.frame][i];
        if (fixed >= 0) return fixed ? kOne : kZero;
        const Pair v = freeValue();
        // The solver tries a quiet input's value first, so it sets the input only where the
        // detection needs it.
        const int quiet = shape->quietInputs.empty() ? -1 : shape->quietInputs[i];
        if (quiet >= 0) solver->phase(quiet ? v.one : -v.one);
        return v;
      }
      case Driver::FlipFlop: {
        const int f = c.driverIndex[n.net];
        if (n.frame > 0) return at({0, c.flipFlops[f].d, n.frame - 1});
        return shape->loaded[f] ? freeValue() : kUnknown;
      }
      case Driver::Gate: {
        const Gate& gt = c.gates[c.driverIndex[n.net]];
        Pair in[3];
        for (int p = 0; p < gateInputCount(gt.type); ++p) in[p] = at({0, gt.in[p], n.frame});
        return gate(gt.type, in[0], in[1], in[2]);
      }
      case Driver::None: return kUnknown;
    }
    return kUnknown;
  }

  Pair resolve(int machine, int net, int frame) {
    stack.push_back({machine, net, frame});
    while (!stack.empty()) {
      Node n = stack.back();
      if (known(n)) {
        stack.pop_back();
        continue;
      }
      if (!pushMissing(n)) continue;
      stack.pop_back();
      scope = n.machine == 1 ? faultScope : 0;
      at(n) = make(n);
      valueStamp[n.machine][slot(n.net, n.frame)] = stamp[n.machine];
    }
    scope = faultScope;
    return at({machine, net, frame});
  }

  // ---- One fault ---------------------------------------------------------------------------

  void markCone(int frames) {
    queue.clear();
    auto add = [&](int net) {
      if (coneStamp[net] == stamp[1]) return;
      coneStamp[net] = stamp[1];
      queue.push_back(net);
    };
    if (stemNet >= 0) add(stemNet);
    if (branchGate >= 0) add(c.gates[branchGate].out);
    if (dPinFlipFlop >= 0 && frames > 1) add(c.flipFlops[dPinFlipFlop].q);
    for (std::size_t i = 0; i < queue.size(); ++i)
      for (const Reader& r : c.readers[queue[i]]) {
        if (r.kind == Reader::Kind::GatePin) add(c.gates[r.index].out);
        else if (r.kind == Reader::Kind::FlipFlopD && frames > 1) add(c.flipFlops[r.index].q);
      }
  }

  // A new instance of this shape, with no fault yet.
  void begin(const InstanceShape& s) {
    shape = &s;
    ++stamp[0];
    const std::size_t size = static_cast<std::size_t>(s.frames) * c.netCount();
    for (int m = 0; m < 2; ++m)
      if (value[m].size() < size) {
        value[m].resize(size);
        valueStamp[m].resize(size, 0);
      }
    coneStamp.resize(c.netCount(), 0);
    ternary = unknownSources || std::find(s.loaded.begin(), s.loaded.end(), 0) != s.loaded.end();
    solver = std::make_unique<CaDiCaL::Solver>();
    solver->set("quiet", 1);  // it would write to standard output
    vars = 1;
    definitions.clear();
    keepDefinitions = true;
    clause({kTrue});
  }

  // The fault's faulty machine, and what asks for its detection: a difference at an observation
  // point and, in two-valued instances, along a path. With a guard (a literal, 0 for none) the
  // detection is asked for only where the guard holds. diffs: the differences at the
  // observation points. False when no test can detect the fault (nothing was asked).
  bool addFault(int fault, int guard, std::vector<int>& diffs) {
    scope = faultScope = guard;
    const bool detectable = encodeFault(fault, guard, diffs);
    scope = faultScope = 0;
    return detectable;
  }
  bool encodeFault(int fault, int guard, std::vector<int>& diffs) {
    ++stamp[1];
    const InstanceShape& s = *shape;
    const Fault& f = list.faults[fault];
    const Site& site = list.sites[f.site];
    stemNet = branchGate = branchPin = dPinFlipFlop = -1;
    if (site.kind == Site::Kind::Stem) stemNet = site.net;
    else if (site.reader == Reader::Kind::GatePin) branchGate = site.index, branchPin = site.pin;
    else dPinFlipFlop = site.index;
    stuck = f.value ? kOne : kZero;
    markCone(s.frames);

    diffs.clear();
    auto observe = [&](int difference) {
      if (difference != -kTrue) diffs.push_back(difference);
    };
    const int last = s.frames - 1;
    for (int t = 0; t < s.frames; ++t)
      for (const PortBit& out : c.outputs)
        if (inCone(out.net)) observe(differs(resolve(0, out.net, t), resolve(1, out.net, t)));
    for (int k = 0; k < static_cast<int>(c.flipFlops.size()); ++k) {
      if (!s.observed[k]) continue;
      const int d = c.flipFlops[k].d;
      if (k == dPinFlipFlop) observe(differs(resolve(0, d, last), stuck));
      else if (inCone(d)) observe(differs(resolve(0, d, last), resolve(1, d, last)));
    }
    // In one frame the fault must show at its site: the good value there is not the stuck one.
    int activation = kTrue;
    if (s.frames == 1) {
      int net = stemNet >= 0 ? stemNet : branchGate >= 0 ? c.gates[branchGate].in[branchPin] : c.flipFlops[dPinFlipFlop].d;
      Pair g = resolve(0, net, 0);
      activation = f.value ? g.zero : g.one;
    }
    if (diffs.empty() || activation == -kTrue) return false;
    // What asks for a detection is not kept among the definitions.
    requirement = guard;
    ask(diffs);
    if (activation != kTrue) ask({activation});
    if (!ternary) addPaths(s);
    return true;
  }

  // A clause that asks for a detection, under the requirement's guard.
  int requirement = 0;
  void ask(const std::vector<int>& lits) {
    if (requirement) solver->add(-requirement);
    for (int l : lits) solver->add(l);
    solver->add(0);
  }

  SatOutcome solve(long long conflictLimit) {
    solver->limit("conflicts", static_cast<int>(std::min<long long>(conflictLimit, 2000000000)));
    const int result = solver->solve();
    return result == 10 ? SatOutcome::Test : result == 20 ? SatOutcome::Unsatisfiable : SatOutcome::Aborted;
  }

  SatOutcome run(int fault, const InstanceShape& s, long long conflictLimit, std::uint64_t fillSeed, GeneratedTest& test,
                 const GeneratedTest* within) {
    begin(s);
    std::vector<int> diffs;
    SatOutcome outcome = SatOutcome::Unsatisfiable;
    if (addFault(fault, 0, diffs)) {
      collectSources();
      if (within)
        for (const Source& src : sources)
          if ((src.scan ? within->scanCare : within->inputCare)[src.index])
            solver->assume((src.scan ? within->scan : within->inputs)[src.index] ? src.lit : -src.lit);
      outcome = solve(conflictLimit);
    }
    if (outcome == SatOutcome::Test) extract(fillSeed, diffs, test);
    solver.reset();
    return outcome;
  }

  // ---- Several faults in one instance ------------------------------------------------------

  // The group's test: the bits its instance reads at the last model's values (care 1).
  GeneratedTest group;
  int groupSize = 0;

  void startGroup(const InstanceShape& s) {
    begin(s);
    keepDefinitions = false;
    groupSize = 0;
    const int inputs = static_cast<int>(c.inputs.size());
    group.scanCare.assign(s.loadOrder.size(), 0);
    group.inputCare.assign(static_cast<std::size_t>(s.frames) * inputs, 0);
    group.scan.assign(group.scanCare.size(), 0);
    group.inputs.assign(group.inputCare.size(), 0);
  }

  // Every bit the instance reads becomes a care bit of test, with the model's value.
  void takeModel(GeneratedTest& test) {
    collectSources();
    for (const Source& src : sources) {
      (src.scan ? test.scanCare : test.inputCare)[src.index] = 1;
      (src.scan ? test.scan : test.inputs)[src.index] = solver->val(src.lit) > 0;
    }
  }

  // The fault joins the group where one test detects it and every fault already in it.
  SatOutcome addToGroup(int fault, long long conflictLimit) {
    const int guard = newVar();
    const SatOutcome outcome = solveGuarded(fault, guard, conflictLimit);
    if (outcome == SatOutcome::Test) {
      ++groupSize;
      takeModel(group);
    }
    // Kept, or left out for good (its clauses then hold whatever the values).
    solver->add(outcome == SatOutcome::Test ? guard : -guard);
    solver->add(0);
    return outcome;
  }

  SatOutcome tryInGroup(int fault, long long conflictLimit, GeneratedTest* test) {
    const int guard = newVar();
    const SatOutcome outcome = solveGuarded(fault, guard, conflictLimit);
    if (outcome == SatOutcome::Test && test) {
      // The model as a group's test: every bit the instance reads.
      test->scanCare.assign(group.scanCare.size(), 0);
      test->inputCare.assign(group.inputCare.size(), 0);
      test->scan.assign(group.scan.size(), 0);
      test->inputs.assign(group.inputs.size(), 0);
      takeModel(*test);
    }
    solver->add(-guard);
    solver->add(0);
    return outcome;
  }

  SatOutcome addAllToGroup(const std::vector<int>& faults, long long conflictLimit) {
    const int guard = newVar();
    bool detectable = true;
    std::vector<int> diffs;
    for (int f : faults) {
      diffs.clear();
      detectable = addFault(f, guard, diffs) && detectable;
    }
    SatOutcome outcome = SatOutcome::Unsatisfiable;
    if (detectable) {
      solver->assume(guard);
      outcome = solve(conflictLimit);
    }
    if (outcome == SatOutcome::Test) {
      groupSize += static_cast<int>(faults.size());
      takeModel(group);
    }
    solver->add(outcome == SatOutcome::Test ? guard : -guard);
    solver->add(0);
    return outcome;
  }

  void groupBits(GeneratedTest& test) {
    std::vector<std::uint8_t> scanRead(test.scanCare.size(), 0), inputRead(test.inputCare.size(), 0);
    collectSources();
    for (const Source& src : sources) (src.scan ? scanRead : inputRead)[src.index] = 1;
    for (std::size_t b = 0; b < scanRead.size(); ++b)
      if (!scanRead[b]) test.scanCare[b] = test.scan[b] = 0;
    for (std::size_t b = 0; b < inputRead.size(); ++b)
      if (!inputRead[b]) test.inputCare[b] = test.inputs[b] = 0;
  }

  // The fault's faulty machine under guard, solved with the guard assumed (unsatisfiable at
  // once where the fault cannot show at any observation point).
  SatOutcome solveGuarded(int fault, int guard, long long conflictLimit) {
    std::vector<int> diffs;
    if (!addFault(fault, guard, diffs)) return SatOutcome::Unsatisfiable;
    solver->assume(guard);
    return solve(conflictLimit);
  }

  void joinGroup(int fault) {
    const int guard = newVar();
    std::vector<int> diffs;
    const bool detectable = addFault(fault, guard, diffs);
    solver->add(detectable ? guard : -guard);
    solver->add(0);
    if (detectable) ++groupSize;
  }

  // The instance's free bits: the loads and the inputs it reads, each one variable.
  struct Source {
    int lit;
    bool scan;  // a load (index into loadOrder) or an input (frame x inputs + input)
    int index;
  };
  std::vector<Source> sources;
  void collectSources() {
    sources.clear();
    auto add = [&](int net, int frame, bool scan, int index) {
      if (valueStamp[0][slot(net, frame)] != stamp[0]) return;
      const int lit = value[0][slot(net, frame)].one;
      if (lit != kTrue && lit != -kTrue) sources.push_back({lit, scan, index});
    };
    for (std::size_t k = 0; k < shape->loadOrder.size(); ++k)
      add(c.flipFlops[shape->loadOrder[k]].q, 0, true, static_cast<int>(k));
    const int inputs = static_cast<int>(c.inputs.size());
    for (int t = 0; t < shape->frames; ++t)
      for (int i = 0; i < inputs; ++i)
        if (shape->fixedInputs[t][i] < 0) add(c.inputs[i].net, t, false, t * inputs + i);
  }

  // The fault's effect must travel along a path: a net of the cone that differs (0 against 1)
  // is an observation point or has a reader that differs, a gate in the same frame or a
  // flip-flop in the next (the solver learns this only slowly from the gates alone). In
  // three-valued logic too, a gate's output differs only where one of its inputs does.
  std::vector<int> pathVar;  // per frame x net of the cone: "differs here", 0 if it cannot
  void addPaths(const InstanceShape& s) {
    pathVar.resize(static_cast<std::size_t>(s.frames) * c.netCount(), 0);
    const int last = s.frames - 1;
    for (int t = 0; t < s.frames; ++t)
      for (int net : queue) {
        int& d = pathVar[slot(net, t)];
        d = 0;
        if (valueStamp[1][slot(net, t)] != stamp[1] || valueStamp[0][slot(net, t)] != stamp[0]) continue;
        const Pair g = at({0, net, t}), f = at({1, net, t});
        if (g == f) continue;
        if (ternary) {
          d = differs(g, f);
          if (d == -kTrue) d = 0;
          continue;
        }
        d = newVar();
        clause({-d, g.one, f.one});
        clause({-d, -g.one, -f.one});
      }
    std::vector<int> next;
    for (int t = 0; t < s.frames; ++t)
      for (int net : queue) {
        const int d = pathVar[slot(net, t)];
        if (!d || d == kTrue) continue;
        bool observed = false;
        next.assign(1, -d);
        auto add = [&](int m) {
          if (m == kTrue) observed = true;
          else if (m && std::find(next.begin(), next.end(), m) == next.end()) next.push_back(m);
        };
        for (const Reader& r : c.readers[net]) {
          if (r.kind == Reader::Kind::Output) {
            observed = true;
          } else if (r.kind == Reader::Kind::GatePin) {
            if (!(r.index == branchGate && r.pin == branchPin)) add(pathVar[slot(c.gates[r.index].out, t)]);
          } else if (r.index != dPinFlipFlop) {
            if (t == last) observed = observed || s.observed[r.index];
            else add(pathVar[slot(c.flipFlops[r.index].q, t + 1)]);
          }
        }
        if (observed) continue;
        if (scope) solver->add(-scope);
        for (int l : next) solver->add(l);
        solver->add(0);
      }
    // In one frame, where the fault first shows.
    const int first = stemNet >= 0 ? stemNet : branchGate >= 0 ? c.gates[branchGate].out : -1;
    if (s.frames == 1 && first >= 0 && pathVar[slot(first, 0)] && pathVar[slot(first, 0)] != kTrue)
      ask({pathVar[slot(first, 0)]});
  }

  // The test in the model, and its cube. With every free bit at its model value the two
  // machines cannot agree at every observation point, so a solver given the definitions, no
  // difference anywhere and these values fails, and the values its proof uses (the failed
  // assumptions) detect the fault whatever the other bits hold. Asked again under those
  // alone, it usually needs fewer. The bits outside the cube get random values.
  void extract(std::uint64_t fillSeed, const std::vector<int>& diffs, GeneratedTest& test) {
    std::vector<int> model;
    for (const Source& src : sources) model.push_back(solver->val(src.lit) > 0 ? src.lit : -src.lit);
    CaDiCaL::Solver lift;
    lift.set("quiet", 1);
    for (int l : definitions) lift.add(l);
    for (int d : diffs) lift.add(-d), lift.add(0);
    std::vector<std::uint8_t> care(sources.size(), 1);
    for (int round = 0; round < 2; ++round) {
      std::vector<std::size_t> order;
      for (std::size_t k = 0; k < sources.size(); ++k)
        if (care[k]) order.push_back(k);
      if (round == 1) std::reverse(order.begin(), order.end());
      for (std::size_t k : order) lift.assume(model[k]);
      lift.limit("conflicts", kLiftLimit);
      if (lift.solve() != 20) break;
      for (std::size_t k : order) care[k] = lift.failed(model[k]);
    }
    const int inputs = static_cast<int>(c.inputs.size());
    test.scanCare.assign(shape->loadOrder.size(), 0);
    test.inputCare.assign(static_cast<std::size_t>(shape->frames) * inputs, 0);
    test.scan.assign(test.scanCare.size(), 0);
    test.inputs.assign(test.inputCare.size(), 0);
    for (std::size_t k = 0; k < sources.size(); ++k) {
      if (!care[k]) continue;
      (sources[k].scan ? test.scanCare : test.inputCare)[sources[k].index] = 1;
      (sources[k].scan ? test.scan : test.inputs)[sources[k].index] = model[k] > 0;
    }
    fillUncared(test, *shape, inputs, fillSeed);  // the values a test does not need
  }
};

void fillUncared(GeneratedTest& test, const InstanceShape& shape, int inputBits, std::uint64_t seed) {
  RandomBits fill(seed);
  for (std::size_t k = 0; k < test.scan.size(); ++k) {
    const std::uint8_t r = fill.next();
    if (!test.scanCare[k]) test.scan[k] = r;
  }
  for (int t = 0; t < shape.frames; ++t)
    for (int i = 0; i < inputBits; ++i) {
      const std::size_t k = static_cast<std::size_t>(t) * inputBits + i;
      const std::uint8_t r = fill.next();
      const int fixed = shape.fixedInputs[t][i];
      const int quiet = shape.quietInputs.empty() ? -1 : shape.quietInputs[i];
      if (fixed >= 0) test.inputs[k] = static_cast<std::uint8_t>(fixed);
      else if (!test.inputCare[k]) test.inputs[k] = quiet >= 0 ? static_cast<std::uint8_t>(quiet) : r;
    }
}

TestGenerator::TestGenerator(const Circuit& circuit, const FaultList& faults)
    : work(std::make_unique<Work>(circuit, faults)) {}

TestGenerator::~TestGenerator() = default;

void TestGenerator::startGroup(const InstanceShape& shape) { work->startGroup(shape); }

SatOutcome TestGenerator::addToGroup(int fault, long long conflictLimit) { return work->addToGroup(fault, conflictLimit); }

SatOutcome TestGenerator::tryInGroup(int fault, long long conflictLimit, GeneratedTest* test) {
  return work->tryInGroup(fault, conflictLimit, test);
}

void TestGenerator::joinGroup(int fault) { work->joinGroup(fault); }

SatOutcome TestGenerator::addAllToGroup(const std::vector<int>& faults, long long conflictLimit) {
  return work->addAllToGroup(faults, conflictLimit);
}

int TestGenerator::groupSize() const { return work->groupSize; }

void TestGenerator::groupTest(GeneratedTest& test) const { test = work->group; }

void TestGenerator::groupBits(GeneratedTest& test) { work->groupBits(test); }

void TestGenerator::endGroup() { work->solver.reset(); }

SatOutcome TestGenerator::generate(int fault, const InstanceShape& shape, long long conflictLimit, std::uint64_t fillSeed,
                                   GeneratedTest& test, const GeneratedTest* within) {
  return work->run(fault, shape, conflictLimit, fillSeed, test, within);
}

}  // namespace fc
