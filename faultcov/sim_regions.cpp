#include "sim_regions.h"

#include <algorithm>
#include <bit>

namespace fc::sim {

// ---- One capture cycle under full scan: fanout-free regions --------------------------------
//
// A net read by exactly one gate pin belongs to the region of that gate's output; every other
// net is the root of a region. A fault inside a region reaches the rest of the circuit only
// through the root, so per block of 64 tests each fault's value at the root is computed along
// its one path, and the root's own effect on the observed nets is simulated once for all the
// faults of the region. The root's value that a fault gives a test is one of: the good value
// (no effect), the good value inverted, x where the good value is 0 or 1 (three-valued logic
// being monotone, every net then keeps its good value or becomes x: nothing is detected), or 0
// or 1 where the good value is x. So the root is simulated inverted, and only when a fault
// needs it, at 0 and at 1 where its good value is x; each in the tests where some fault of the
// region needs it.

struct Regions {
  struct Link {
    int gate, pin;
  };
  struct Region {
    int root = -1;  // -1: the D pin faults, observed directly
    std::vector<int> faults;
  };
  std::vector<Link> next;              // per net not a root: its one reader
  std::vector<std::uint8_t> isRoot;    // per net
  std::vector<std::uint8_t> observed;  // per net: a primary output or read by a D pin
  std::vector<Region> regions;

  Regions(const Circuit& c, const FaultList& list)
      : next(c.netCount(), Link{-1, 0}), isRoot(c.netCount(), 1), observed(c.netCount(), 0) {
    for (int net = 0; net < c.netCount(); ++net) {
      const auto& readers = c.readers[net];
      for (const Reader& r : readers) observed[net] |= r.kind != Reader::Kind::GatePin;
      if (readers.size() != 1 || readers[0].kind != Reader::Kind::GatePin) continue;
      isRoot[net] = 0;
      next[net] = {readers[0].index, readers[0].pin};
    }
    std::vector<int> regionOf(c.netCount(), -1);
    regions.emplace_back();  // the D pin faults
    for (int f = 0; f < list.collapsed(); ++f) {
      const Site& site = list.sites[list.faults[f].site];
      if (site.kind == Site::Kind::Branch && site.reader == Reader::Kind::FlipFlopD) {
        regions[0].faults.push_back(f);
        continue;
      }
      int root = site.kind == Site::Kind::Stem ? site.net : c.gates[site.index].out;
      while (!isRoot[root]) root = c.gates[next[root].gate].out;
      if (regionOf[root] < 0) {
        regionOf[root] = static_cast<int>(regions.size());
        regions.push_back({root, {}});
      }
      regions[regionOf[root]].faults.push_back(f);
    }
  }
};

class RegionSimulator {
 public:
  RegionSimulator(const Circuit& c, const FaultList& list) : c(c), list(list), t(c), regions(c, list) {}

  const std::vector<Regions::Region>& all() const { return regions.regions; }

  // The region's faults not yet detected over the block of tests from first (good values
  // good); true while some of them stay undetected.
  bool run(const Regions::Region& region, int first, Word valid, const Value* good, Workspace& ws,
           std::vector<FaultStatus>& status) const {
    std::vector<std::pair<int, RootMasks>>& local = ws.regionFaults;
    local.clear();
    RootMasks any;
    for (int f : region.faults) {
      if (status[f].status == Status::Detected) continue;
      RootMasks m = region.root < 0 ? RootMasks{} : masksAtRoot(f, region.root, good, valid);
      any.inverted |= m.inverted;
      any.zero |= m.zero;
      any.one |= m.one;
      local.push_back({f, m});
    }
    if (local.empty()) return false;
    Differences inverted, zero, one;
    if (region.root >= 0) {
      const Value g = good[region.root];
      if (any.inverted) inverted = fromRoot(region.root, notV(g), any.inverted, good, ws);
      if (any.zero) zero = fromRoot(region.root, broadcast(kV0), any.zero, good, ws);
      if (any.one) one = fromRoot(region.root, broadcast(kV1), any.one, good, ws);
    }
    bool undetected = false;
    for (const auto& [f, m] : local) {
      Differences d;
      if (region.root < 0) d = atDPin(f, good);
      else {
        d.detected = (m.inverted & inverted.detected) | (m.zero & zero.detected) | (m.one & one.detected);
        d.possibly = (m.inverted & inverted.possibly) | (m.zero & zero.possibly) | (m.one & one.possibly);
      }
      d.detected &= valid;
      d.possibly &= valid;
      if (d.detected) status[f] = {Status::Detected, first + 1 + std::countr_zero(d.detected)};
      else if (d.possibly && status[f].status == Status::Undetected) status[f] = {Status::Possibly, first + 1 + std::countr_zero(d.possibly)};
      undetected |= d.detected == 0;
    }
    return undetected;
  }

 private:
  const Circuit& c;
  const FaultList& list;
  Topology t;
  Regions regions;

  // The gate's value with one pin at v and the others at their good values.
  Value withPin(int gate, int pin, Value v, const Value* good) const {
    const Topology::Op& op = t.ops[gate];
    Value in[3] = {good[op.in[0]], good[op.in[1]], good[op.in[2]]};
    in[pin] = v;
    return evalGateV(op.type, in[0], in[1], in[2]);
  }

  // The fault's value at the root, carried along its one path, as masks of the tests.
  RootMasks masksAtRoot(int f, int root, const Value* good, Word valid) const {
    const Fault& fault = list.faults[f];
    const Site& site = list.sites[fault.site];
    int net = site.net;
    Value v = broadcast(fault.value);
    if (site.kind == Site::Kind::Branch) {
      v = withPin(site.index, site.pin, v, good);
      net = t.ops[site.index].out;
    }
    while (net != root) {
      if (v == good[net]) return {};
      const Regions::Link& link = regions.next[net];
      v = withPin(link.gate, link.pin, v, good);
      net = t.ops[link.gate].out;
    }
    const Value g = good[root];
    const Word unknown = ~(g.one | g.zero) & valid;
    return {((g.one & v.zero) | (g.zero & v.one)) & valid, unknown & v.zero, unknown & v.one};
  }

  Differences atDPin(int f, const Value* good) const {
    const Fault& fault = list.faults[f];
    Differences d;
    d.compare(broadcast(fault.value), good[c.flipFlops[list.sites[fault.site].index].d]);
    return d;
  }

  void scheduleReaders(Workspace& ws, int net) const {
    for (int i = t.gateStart[net]; i < t.gateStart[net + 1]; ++i) ws.schedule(t.gateReaders[i], t.ops[t.gateReaders[i]].level);
  }

  // What the root at v in the tests of the mask (the other nets at their good values, and the
  // root too in the other tests) changes at the observed nets, in those tests. A test drops out
  // once detected: where it is detected, every fault that reaches the root in it is detected
  // and nothing else about the test matters. The values in the tests that dropped out are
  // left as they are; the simulation ends when no test is left.
  Differences fromRoot(int root, Value v, Word mask, const Value* good, Workspace& ws) const {
    ++ws.stamp;
    Differences d;
    Word left = mask;
    auto current = [&](int net) {
      const Workspace::Net& n = ws.nets[net];
      return n.stamp == ws.stamp ? n.value : good[net];
    };
    auto set = [&](int net, Value value) {
      const Value g = good[net];
      if ((((value.one ^ g.one) | (value.zero ^ g.zero)) & left) == 0) return;
      ws.nets[net] = {value, ws.stamp};
      if (regions.observed[net]) {
        d.compare(value, g);
        left &= ~d.detected;
      }
      scheduleReaders(ws, net);
    };
    const Value g = good[root];
    set(root, {(g.one & ~mask) | (v.one & mask), (g.zero & ~mask) | (v.zero & mask)});
    // A gate only schedules gates of higher levels, so the range grows upwards as it goes.
    for (int level = ws.lowest; level <= ws.highest; ++level) {
      auto& bucket = ws.buckets[level];
      for (std::size_t i = 0; i < bucket.size() && left; ++i) {
        const Topology::Op& op = t.ops[bucket[i]];
        const int n = gateInputCount(op.type);
        Value a = current(op.in[0]);
        Value b = n > 1 ? current(op.in[1]) : Value{};
        Value s = n > 2 ? current(op.in[2]) : Value{};
        set(op.out, evalGateV(op.type, a, b, s));
      }
      bucket.clear();
    }
    ws.lowest = static_cast<int>(ws.buckets.size());
    ws.highest = -1;
    d.detected &= mask;
    d.possibly &= mask;
    return d;
  }

};

RegionContext::RegionContext(const Circuit& circuit, const std::vector<int>& scanned, const FaultList& faults, int threads)
    : circuit(circuit), scanned(scanned), faults(faults), workers(threadsFor(circuit, faults, threads)), own(workers.size()) {}

RegionContext::~RegionContext() = default;

void simulateRegions(RegionContext& context, const TestSet& tests, const SimOptions& options, std::vector<FaultStatus>& status) {
  const Circuit& circuit = context.circuit;
  const std::size_t nets = static_cast<std::size_t>(circuit.netCount());
  Workers& workers = context.workers;
  const int threads = workers.size();
  const int totalBlocks = (tests.tests() + 63) / 64;
  const int perBatch = std::min(totalBlocks, std::max<int>(threads, static_cast<int>((std::size_t{8} << 20) / (nets * sizeof(Value)))));
  std::vector<RegionContext::Own>& own = context.own;
  std::unique_ptr<RegionSimulator>& simulator = context.simulator;
  std::vector<std::vector<Value>> rows[2] = {std::vector<std::vector<Value>>(perBatch), std::vector<std::vector<Value>>(perBatch)};
  std::vector<int> live;
  std::vector<std::uint8_t> open;
  // The good values of the batch from block firstBlock, block by block to whoever is free.
  auto computeBatch = [&](int t, int firstBlock, std::vector<std::vector<Value>>& into, common::WorkQueue& blocks) {
    if (!own[t].good) own[t].good.emplace(circuit, context.scanned, tests);
    own[t].good->use(tests);
    for (std::size_t b; blocks.next(b);) {
      const int first = 64 * (firstBlock + static_cast<int>(b));
      into[b].resize(nets);
      own[t].good->compute(first, std::min(64, tests.tests() - first), into[b].data());
    }
  };
  // The regions taken together go through the blocks side by side: their cones overlap, so a
  // block's good values they read stay in the cache.
  auto runRegions = [&](int t, int firstBlock, const std::vector<std::vector<Value>>& batch, common::WorkQueue& regions) {
    const int blocks = std::min(perBatch, totalBlocks - firstBlock);
    for (std::size_t from, to; regions.next(from, to);) {
      bool undetected = true;
      for (int b = 0; b < blocks && undetected; ++b) {
        const int first = 64 * (firstBlock + b);
        const int count = std::min(64, tests.tests() - first);
        const Word valid = count == 64 ? kAll : (Word{1} << count) - 1;
        undetected = false;
        for (std::size_t i = from; i < to; ++i) {
          if (!open[live[i]]) continue;
          open[live[i]] = simulator->run(simulator->all()[live[i]], first, valid, batch[b].data(), *own[t].space, status);
          undetected |= open[live[i]] != 0;
        }
      }
    }
  };

  // The blocks of the batch from firstBlock.
  auto blocksOf = [&](int firstBlock) { return static_cast<std::size_t>(std::min(perBatch, totalBlocks - firstBlock)); };
  common::WorkQueue firstBlocks(blocksOf(0));
  workers.run([&](int t) {
    if (t == 0 && !simulator) simulator = std::make_unique<RegionSimulator>(circuit, context.faults);
    computeBatch(t, 0, rows[0], firstBlocks);
    if (!own[t].space) own[t].space.emplace(circuit);
  });
  live.resize(simulator->all().size());
  for (std::size_t r = 0; r < live.size(); ++r) live[r] = static_cast<int>(r);
  open.assign(live.size(), 1);
  for (int firstBlock = 0, k = 0; firstBlock < totalBlocks && !live.empty(); firstBlock += perBatch, ++k) {
    // Regions are taken a few at a time (fewer turns at the counter), one at a time when they
    // are few: a region whose faults stay undetected goes through every block of the batch,
    // and such regions must not pile up on one thread at the end.
    const std::size_t take = std::clamp<std::size_t>(live.size() / (64 * static_cast<std::size_t>(threads)), 1, 8);
    common::WorkQueue regions(live.size(), take);
    const bool more = firstBlock + perBatch < totalBlocks;
    common::WorkQueue nextBlocks(more ? blocksOf(firstBlock + perBatch) : 0);
    workers.run([&](int t) {
      runRegions(t, firstBlock, rows[k % 2], regions);
      if (more) computeBatch(t, firstBlock + perBatch, rows[(k + 1) % 2], nextBlocks);
    });
    std::erase_if(live, [&](int r) { return !open[r]; });
    if (options.progress) options.progress(std::min(1.0, static_cast<double>(64 * (firstBlock + perBatch)) / tests.tests()));
  }
}

}  // namespace fc::sim
