/*
 * Steps a good machine through the tests cycle by cycle and compares groups of up to 64 faulty
 * machines, one bit slot each, with its stored values. The worker threads take groups from a queue
 * for one block of cycles, while the first thread fills the rows of the next block. Detected
 * faults leave their group's live mask, and between blocks the survivors may be packed into fewer
 * groups. Groups and good machine carry over from one run to the next, so the parts must come in
 * order.
 */
#include "sim_sequence.h"

#include <algorithm>
#include <bit>

namespace fc::sim {

namespace {

std::vector<Group> groupsOf(const Circuit& c, const FaultList& list) {
  std::vector<Group> groups;
  for (int f = 0; f < list.collapsed(); ++f) {
    if (f % 64 == 0) groups.emplace_back();
    groups.back().faults.push_back(f);
  }
  for (auto& g : groups) {
    // Shifting a 64-bit word by 64 is undefined, so a full group takes kAll; a last group of 2
    // faults gets (1 << 2) - 1 = 3.
    g.live = g.faults.size() == 64 ? kAll : (Word{1} << g.faults.size()) - 1;
    prepareForces(c, list, g);
  }
  return groups;
}

int liveCount(const std::vector<Group>& groups) {
  int n = 0;
  for (const auto& g : groups) n += std::popcount(g.live);
  return n;
}

// Packs the faults still live into as few groups as possible, each keeping the state its
// machine has reached. goodState: the good machine's flip-flop state at this point.
std::vector<Group> repack(const Circuit& c, const FaultList& list, const std::vector<Group>& groups,
                          const std::vector<std::uint8_t>& goodState) {
  std::vector<Group> packed;
  struct Bit {
    int ff, slot;
    Value v;
  };
  std::vector<std::vector<Bit>> bits;
  int placed = 0;
  for (const auto& g : groups) {
    std::array<std::pair<int, int>, 64> target{};  // new group and slot of each live slot
    for (Word m = g.live; m; m &= m - 1) {
      int k = std::countr_zero(m);
      if (placed % 64 == 0) {
        packed.emplace_back();
        bits.emplace_back();
      }
      packed.back().faults.push_back(g.faults[k]);
      target[k] = {static_cast<int>(packed.size()) - 1, placed % 64};
      ++placed;
    }
    for (const auto& [f, v] : g.diffs) {
      Value goodV = broadcast(goodState[f]);
      // Slots no longer live have no target and are masked out; a live slot is carried over only
      // where it differs from the good state.
      Word differs = ((v.one ^ goodV.one) | (v.zero ^ goodV.zero)) & g.live;
      for (Word m = differs; m; m &= m - 1) {
        int k = std::countr_zero(m);
        Word one = (v.one >> k) & 1, zero = (v.zero >> k) & 1;
        bits[target[k].first].push_back({f, target[k].second, {one, zero}});
      }
    }
  }
  for (std::size_t n = 0; n < packed.size(); ++n) {
    Group& g = packed[n];
    g.live = g.faults.size() == 64 ? kAll : (Word{1} << g.faults.size()) - 1;
    // Sorting brings the bits of one flip-flop together, so it gets a single entry. That entry
    // starts at the good state in all 64 slots, and only the differing slots are overwritten.
    std::sort(bits[n].begin(), bits[n].end(), [](const Bit& a, const Bit& b) { return a.ff < b.ff; });
    for (const Bit& b : bits[n]) {
      if (g.diffs.empty() || g.diffs.back().first != b.ff) g.diffs.push_back({b.ff, broadcast(goodState[b.ff])});
      Value& v = g.diffs.back().second;
      Word slot = Word{1} << b.slot;
      v.one = (v.one & ~slot) | (b.v.one << b.slot);
      v.zero = (v.zero & ~slot) | (b.v.zero << b.slot);
    }
    prepareForces(c, list, g);
  }
  return packed;
}

// Cycles per block of good values: a few megabytes of rows.
std::size_t blockCycles(const Circuit& c) {
  // A row takes one byte per net: 100,000 nets give 41 cycles, 10,000 give 419, cut to 256, and a
  // million give 4, raised to 16.
  std::size_t n = (std::size_t{4} << 20) / static_cast<std::size_t>(c.netCount());
  return std::clamp<std::size_t>(n, 16, 256);
}

// A detected fault leaves live, so its first detecting test stands. Possibly is written only over
// Undetected and keeps its first test too, but a later detection replaces it.
void record(Group& g, int test, const Differences& d, std::vector<FaultStatus>& status) {
  Word detected = d.detected & g.live;
  for (Word m = detected; m; m &= m - 1) status[g.faults[std::countr_zero(m)]] = {Status::Detected, test};
  g.live &= ~detected;
  for (Word m = d.possibly & g.live; m; m &= m - 1) {
    FaultStatus& s = status[g.faults[std::countr_zero(m)]];
    if (s.status == Status::Undetected) s = {Status::Possibly, test};
  }
}

}  // namespace

SequenceRun::SequenceRun(const Circuit& circuit, const std::vector<int>& scanned, const FaultList& faults,
                         const TestSet& tests, int threads)
    : circuit(circuit), faults(faults), groups(groupsOf(circuit, faults)), goodMachine(circuit, scanned, tests),
      faulty(circuit, scanned), block(blockCycles(circuit)), nets(static_cast<std::size_t>(circuit.netCount())),
      rows(2, std::vector<std::uint8_t>(block * nets)), workers(threads), goodState(circuit.flipFlops.size()) {
  for (int t = 0; t < workers.size(); ++t) spaces.emplace_back(circuit);
}

void SequenceRun::run(const TestSet& tests, const SimOptions& options, std::vector<FaultStatus>& status) {
  const std::vector<Step> steps = stepsOf(tests);
  goodMachine.use(tests);
  // Each call moves goodMachine on, so the blocks must be computed once each, in order, and by one
  // thread at a time.
  auto computeBlock = [&](std::size_t from, std::vector<std::uint8_t>& into) {
    for (std::size_t s = from; s < std::min(from + block, steps.size()); ++s)
      goodMachine.step(steps[s], into.data() + (s - from) * nets);
  };
  auto runGroup = [&](Group& g, Workspace& ws, std::size_t from, const std::uint8_t* blockRows) {
    if (!g.live) return;
    // A thread uses one workspace for all the groups it takes, so what is installed here must be
    // taken out below, even when the group's faults drop early.
    faulty.install(g, ws, true);
    for (std::size_t s = from; s < std::min(from + block, steps.size()) && g.live; ++s) {
      Differences d = faulty.run(g, ws, steps[s], ByteRow{blockRows + (s - from) * nets});
      if (d.detected | d.possibly) record(g, steps[s].test, d, status);
    }
    faulty.install(g, ws, false);
  };

  if (groups.empty()) return;
  computeBlock(0, rows[0]);
  for (std::size_t from = 0; from < steps.size() && !groups.empty(); from += block) {
    common::WorkQueue queue(groups.size());
    const std::uint8_t* blockRows = rows[(from / block) % 2].data();
    workers.run([&](int t) {
      // The two buffers take turns: with blocks of 256 cycles, the block from step 256 reads
      // rows[1] while rows[0] receives the one from step 512.
      if (t == 0 && from + block < steps.size()) computeBlock(from + block, rows[(from / block + 1) % 2]);
      for (std::size_t g; queue.next(g);) runGroup(groups[g], spaces[t], from, blockRows);
    });
    // Row of the last cycle within the block: 300 steps in blocks of 256 end the second block at
    // row 43. The D nets in that row give the state repack compares with.
    const std::size_t last = std::min(from + block, steps.size()) - 1 - from;
    for (std::size_t f = 0; f < circuit.flipFlops.size(); ++f) goodState[f] = blockRows[last * nets + circuit.flipFlops[f].d];
    std::erase_if(groups, [](const Group& g) { return g.live == 0; });
    // Packing waits until it saves at least a quarter of the groups: of 8 groups, 384 live faults
    // need 6 and are packed (24 <= 24), 385 need 7 and stay.
    const std::size_t needed = (static_cast<std::size_t>(liveCount(groups)) + 63) / 64;
    if (needed * 4 <= groups.size() * 3) groups = repack(circuit, faults, groups, goodState);
    if (options.progress) options.progress(static_cast<double>(std::min(from + block, steps.size())) / steps.size());
  }
}

void simulateSequence(const Circuit& circuit, const std::vector<int>& scanned, const FaultList& faults,
                      const TestSet& tests, const SimOptions& options, std::vector<FaultStatus>& status) {
  SequenceRun(circuit, scanned, faults, tests, options.threads).run(tests, options, status);
}

}  // namespace fc::sim
