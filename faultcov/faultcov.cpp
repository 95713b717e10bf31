/*
 * Runs one fault coverage measurement from checked options to written reports. runFaultcov gets a
 * gate-level circuit by synthesis or from a netlist file, chooses the scanned flip-flops, lists
 * the faults and simulates random or given tests against them in batches, each batch updating one
 * status per fault. With ATPG on, runAtpg takes over those statuses and returns new ones together
 * with outcomes and tests. measure and countOutcomes then turn the statuses into totals, which the
 * summary, JSON and fault list texts are made from. A step that fails adds an error message and
 * returns false, which ends the run.
 */
#include "faultcov.h"

#include "output_file.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include "file_checks.h"
#include "gate_netlist.h"
#include "layout.h"
#include "names.h"
#include "process.h"
#include "progress.h"
#include "synthesis.h"
#include "whole_file.h"

namespace fc {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Returning false lets a caller report and leave in one statement, or store the result as a flag
// and go on checking.
bool fail(std::vector<v2c::Message>& messages, const std::string& text) {
  messages.push_back({v2c::Message::Kind::Error, text});
  return false;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string format(const char* fmt, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, fmt, value);
  return buffer;
}

// The scanned flip-flops and their bit names: registers in the design's order, bits from 0.
struct ScanChoice {
  std::vector<int> flipFlops;
  std::vector<std::string> names;
};

// The order of scan.flipFlops comes from the circuit's registers, not from the order of the
// options or of the layout's chains. The two vectors of scan stay parallel: entry i of names
// belongs to entry i of flipFlops.
bool chooseScan(const Options& o, const Circuit& c, ScanChoice& scan, std::vector<v2c::Message>& messages) {
  std::vector<std::string> wanted = o.scanRegisters;
  if (o.scan == Options::Scan::FromLayout) {
    // The one reader of layout files, with scaninsert's rules and messages (layout.h).
    v2c::Layout layout;
    std::string error;
    if (!v2c::readLayoutFile(o.scanFrom, layout, error)) return fail(messages, error);
    // The layout's register names join those given by option, and the chain boundaries are
    // dropped, since what follows needs just the set of names.
    for (const auto& chain : layout.chains) wanted.insert(wanted.end(), chain.begin(), chain.end());
  }
  std::set<std::string> selected;
  std::vector<std::string> names;
  for (const auto& r : c.registers) names.push_back(r.name);
  // Unknown names clear this flag instead of returning at once, so that one run reports all of
  // them.
  bool known = true;
  for (const auto& w : wanted) {
    if (std::find(names.begin(), names.end(), w) == names.end()) known = fail(messages, v2c::unknownName("register", w, names));
    selected.insert(w);
  }
  if (!known) return false;
  // A flip-flop enters the scan order once, even if two registers list it or the last pass meets
  // it again. A negative index, a register bit without a flip-flop, is skipped, but the bits after
  // it keep their own numbers in their names.
  std::vector<bool> taken(c.flipFlops.size(), false);
  auto take = [&](int ff, std::string name) {
    if (ff < 0 || taken[ff]) return;
    taken[ff] = true;
    scan.flipFlops.push_back(ff);
    scan.names.push_back(std::move(name));
  };
  const bool all = o.scan == Options::Scan::All;
  for (const auto& r : c.registers)
    if (all || selected.count(r.name))
      for (std::size_t b = 0; b < r.flipFlops.size(); ++b) take(r.flipFlops[b], r.name + "[" + std::to_string(b) + "]");
  // Under full scan the flip-flops that belong to no register bit come last, named after their
  // output net. Those taken above are skipped by take.
  if (all)
    for (int f = 0; f < static_cast<int>(c.flipFlops.size()); ++f) take(f, c.netName(c.flipFlops[f].q));
  return true;
}

// The input bits a setting names: every bit of a port, or one bit.
bool inputBits(const Circuit& c, const InputSetting& s, const char* option, std::vector<int>& bits,
               std::vector<v2c::Message>& messages) {
  std::vector<std::string> ports;
  for (int i = 0; i < static_cast<int>(c.inputs.size()); ++i) {
    const std::string& name = c.inputs[i].name;
    // Without a bracket find gives npos and substr keeps the whole name, so a one-bit input is its
    // own port. For 'data[3]' the port is 'data', and a setting may name either form.
    std::string port = name.substr(0, name.find('['));
    if (name == s.input || port == s.input) bits.push_back(i);
    // Comparing with the last entry is enough to list a port once as long as its bits are adjacent
    // in c.inputs. The list serves just the message for an unknown name.
    if (ports.empty() || ports.back() != port) ports.push_back(port);
  }
  if (!bits.empty()) return true;
  // Reached when no input bit matched, so that naming the clock gets its own message instead of
  // that for an unknown input.
  if (!c.clockName.empty() && (s.input == c.clockName || s.input == c.clockName.substr(0, c.clockName.find('['))))
    return fail(messages, std::string(option) + ": '" + s.input + "' is the clock; it cannot be set");
  return fail(messages, std::string(option) + ": " + v2c::unknownName("input", s.input, ports));
}

// The --patterns file, checked whole and then read batch by batch.
bool openTests(const Options& o, PatternFile& file, std::vector<v2c::Message>& messages) {
  // The error code overload keeps exists from throwing. A path that cannot be examined also gives
  // false and is reported as a missing file.
  std::error_code ec;
  if (!fs::exists(o.patterns, ec)) return fail(messages, "cannot read '" + o.patterns + "': " + std::strerror(ENOENT));
  std::string error;
  if (!file.open(o.patterns, error)) return fail(messages, "'" + o.patterns + "': " + error);
  return true;
}

// Fills the plan for the random stream. A bit of -1 in fixed is free to be random; where two
// --hold settings cover the same bit, the later one wins. The reset bits are kept apart from the
// held ones, with their own value.
bool planTests(const Options& o, const Circuit& c, RandomTestPlan& plan, std::vector<v2c::Message>& messages) {
  plan.tests = o.tests;
  plan.capture = o.capture;
  plan.seed = o.seed;
  plan.fixed.assign(c.inputs.size(), -1);
  for (const auto& h : o.hold) {
    std::vector<int> bits;
    if (!inputBits(c, h, "--hold", bits, messages)) return false;
    for (int b : bits) plan.fixed[b] = h.value;
  }
  if (o.hasReset) {
    if (!inputBits(c, o.reset, "--reset", plan.resetBits, messages)) return false;
    plan.resetValue = o.reset.value;
  }
  return true;
}

// Random tests per batch: a multiple of 64 that holds about 1 MB of test bits, from 1,024 to
// 8,192 tests (enough blocks of 64 for the threads, few enough that a run of 10,000 tests needs
// as much memory as a longer one). FAULTCOV_BATCH sets it, for the tests that compare runs in
// small batches with runs in one.
int batchTests(int inputBits, int scanBits, int capture) {
  // The forced size is rounded up to whole blocks of 64: 100 gives 163 / 64 = 2 blocks, so 128
  // tests. Text that is no positive number is ignored.
  if (const char* forced = std::getenv("FAULTCOV_BATCH"); forced && std::atoi(forced) > 0)
    return (std::atoi(forced) + 63) / 64 * 64;
  // The lower bound of 1 avoids a division by zero below for a design with neither inputs nor
  // scanned bits. The product is taken in 64 bits, so a long capture does not overflow it.
  const long long bits = std::max<long long>(1, scanBits + static_cast<long long>(capture) * inputBits);
  // Clamped in blocks of 64. With 100 scan bits and 2 cycles of 50 inputs a test has 200 bits:
  // 1048576 / 200 / 64 = 81 blocks, or 5184 tests. At 10 bits the upper bound holds it to 8192, at
  // 10000 bits the lower one lifts it to 1024.
  return static_cast<int>(std::clamp<long long>((1LL << 20) / bits / 64, 16, 128) * 64);
}

std::string writeError(const std::string& path, int err) {
  // A failure that left no error number is reported as an I/O error, since strerror(0) would
  // describe success.
  if (err == 0) err = EIO;
  return err == EISDIR ? "cannot write '" + path + "': it is a folder" : "cannot write '" + path + "': " + std::strerror(err);
}

// The file an output path names, whether or not it exists yet: its folder's real path and its
// own name, symbolic links followed.
std::string outputIdentity(const std::string& path) {
  std::string target = path;
  if (!safeout::followLinks(path, target)) target = path;
  const std::filesystem::path p(target);
  // A bare file name has an empty parent path, which stands for the current folder.
  const std::filesystem::path folder = p.parent_path().empty() ? "." : p.parent_path();
  std::error_code ec;
  // weakly_canonical accepts a path whose last parts do not exist yet. On an error the folder is
  // used as spelled, so two spellings may then compare as different here.
  const std::filesystem::path real = std::filesystem::weakly_canonical(folder, ec);
  return (ec ? folder : real).string() + "/" + p.filename().string();
}

// Two outputs are one file under two spellings, links included (hard links by device and inode).
bool sameOutput(const std::string& a, const std::string& b) {
  // The plain comparison comes first because it touches no file. Hard links have different real
  // paths, so the identities cannot show them and sameFile is needed as well.
  return a == b || outputIdentity(a) == outputIdentity(b) || safeout::sameFile(a, b);
}

// Runs before synthesis and simulation, so that a bad path or combination of options is reported
// before the long work starts.
bool checkRequest(const Options& o, std::vector<v2c::Message>& messages) {
  if (o.files.empty() && o.netlist.empty()) return fail(messages, "no Verilog file given");
  for (const auto& f : o.files)
    if (std::string why = v2c::unreadableReason(f); !why.empty()) return fail(messages, why);
  if (!o.netlist.empty())
    if (std::string why = v2c::unreadableReason(o.netlist); !why.empty()) return fail(messages, why);
  if (!o.patterns.empty() && o.randomOptionGiven)
    return fail(messages, "--patterns gives the tests: --tests, --capture, --seed, --hold and --reset cannot be used with it");
  // All files the run reads, collected so that outputProblem can compare each output path with
  // them.
  std::vector<std::string> inputs = o.files;
  if (!o.netlist.empty()) inputs.push_back(o.netlist);
  if (!o.patterns.empty()) inputs.push_back(o.patterns);
  if (!o.scanFrom.empty()) inputs.push_back(o.scanFrom);
  std::vector<std::string> outputs;
  for (const std::string* out : {&o.json, &o.writeNetlist, &o.writePatterns, &o.writeFaults}) {
    // An empty path means that the output was not asked for; two such outputs do not clash.
    if (out->empty()) continue;
    if (std::string why = v2c::outputProblem(*out, inputs); !why.empty()) return fail(messages, why);
    for (const std::string& earlier : outputs)
      if (sameOutput(earlier, *out))
        return fail(messages, "'" + *out + "' is given for two outputs" +
                                  (earlier == *out ? "" : " ('" + earlier + "' names the same file)"));
    // Added after its own check, so each output is compared with those before it and every pair is
    // tested once.
    outputs.push_back(*out);
  }
  return true;
}

bool writeOutput(const std::string& path, const std::string& text, std::vector<v2c::Message>& messages) {
  // An output that was not asked for counts as written, so callers need no test of their own.
  if (path.empty()) return true;
  std::string error;
  if (v2c::writeFileAtomically(path, text, error)) return true;
  return fail(messages, error);
}

}  // namespace

// Detected faults as a share of all collapsed ones. With 200 collapsed, 150 detected and 20
// untestable this gives 75.00, while testCoverage divides by 180 and gives 83.33. A design without
// faults counts as fully covered.
double Measurement::coverage() const {
  return collapsedFaults == 0 ? 100.0 : 100.0 * detected / collapsedFaults;
}

double Measurement::testCoverage() const {
  // Zero when every fault is proved untestable, or there are none; the result is then 100 instead
  // of a division by zero.
  const int testable = collapsedFaults - untestable;
  return testable == 0 ? 100.0 : 100.0 * detected / testable;
}

// Splits the faults by the word that outcome and status give together, each fault landing in one
// counter. It runs after measure: detected stays as measure set it, while possibly is counted
// again from these words. Both vectors are indexed by fault, so outcomes must be at least as long
// as status.
void countOutcomes(Measurement& m, const std::vector<FaultStatus>& status, const std::vector<Outcome>& outcomes) {
  m.atpg = true;
  m.possibly = m.detectedRandom = m.detectedAtpg = m.untestable = m.notWithinDepth = m.aborted = 0;
  for (std::size_t f = 0; f < status.size(); ++f) {
    const std::string word = outcomeWord(outcomes[f], status[f].status);
    // A detected fault that is not credited to the random tests is credited to ATPG.
    if (word == "DT") ++(outcomes[f] == Outcome::Random ? m.detectedRandom : m.detectedAtpg);
    else if (word == "UT") ++m.untestable;
    else if (word == "AB") ++m.aborted;
    else if (word == "PD") ++m.possibly;
    else ++m.notWithinDepth;
  }
}

Measurement measure(const Circuit& circuit, int scanned, const FaultList& faults, const TestSet& tests,
                    const std::vector<FaultStatus>& status) {
  return measure(circuit, scanned, faults, tests.tests(), tests.totalCycles(), status);
}

Measurement measure(const Circuit& circuit, int scanned, const FaultList& faults, int tests, long long cycles,
                    const std::vector<FaultStatus>& status) {
  Measurement m;
  m.design = circuit.name;
  for (const Gate& g : circuit.gates) ++m.gateCount[static_cast<int>(g.type)];
  m.gates = static_cast<int>(circuit.gates.size());
  m.flipFlops = static_cast<int>(circuit.flipFlops.size());
  m.scanned = scanned;
  m.totalFaults = faults.total();
  m.collapsedFaults = faults.collapsed();
  m.tests = tests;
  m.cycles = cycles;
  // The first detecting tests in order, so that the curve needs memory per fault, not per test.
  std::vector<int> firstDetections;
  // The test number of a status is read here just for detected faults; a possible detection adds
  // nothing to the curve.
  for (const auto& s : status) {
    if (s.status == Status::Detected) ++m.detected, firstDetections.push_back(s.test);
    if (s.status == Status::Possibly) ++m.possibly;
  }
  std::sort(firstDetections.begin(), firstDetections.end());
  std::size_t detected = 0;
  // Adds the curve's point for the first t tests. The index detected moves forward only, so the
  // calls must come with rising t; in return the whole curve takes one pass over the sorted list.
  auto point = [&](int t) {
    while (detected < firstDetections.size() && firstDetections[detected] <= t) ++detected;
    m.curve.push_back({t, static_cast<int>(detected)});
  };
  // Points at the powers of two below the number of tests, then at that number: 10 tests give 1,
  // 2, 4, 8, 10, and 8 tests give 1, 2, 4, 8 with no point twice. The 64-bit type keeps the
  // doubling from overflowing near the largest int. Without tests the curve is empty.
  long long next = 1;
  for (; next < m.tests; next *= 2) point(static_cast<int>(next));
  if (m.tests > 0) point(m.tests);
  return m;
}

std::string summaryText(const Measurement& m) {
  std::string gates;
  for (int k = 0; k < kGateTypeCount; ++k)
    if (m.gateCount[k]) gates += (gates.empty() ? "" : ", ") + std::string(gateTypeName(static_cast<GateType>(k))) + " " + std::to_string(m.gateCount[k]);
  std::string s;
  s += "design: " + m.design + " (top module " + m.topModule + ")\n";
  s += "gates: " + std::to_string(m.gates) + (gates.empty() ? "" : " (" + gates + ")") + "\n";
  s += "flip-flops: " + std::to_string(m.scanned) + " scanned of " + std::to_string(m.flipFlops) + "\n";
  s += "faults: " + std::to_string(m.totalFaults) + " total, " + std::to_string(m.collapsedFaults) + " collapsed\n";
  // Without ATPG there are no outcomes to split by, so undetected is what remains after the
  // detected and possibly detected faults, and the text ends here.
  if (!m.atpg) {
    s += "detected: " + std::to_string(m.detected) + ", possibly detected: " + std::to_string(m.possibly) +
         ", undetected: " + std::to_string(m.collapsedFaults - m.detected - m.possibly) + "\n";
    s += "coverage: " + format("%.2f", m.coverage()) + "%\n";
    s += "tests: " + std::to_string(m.tests) + ", cycles: " + std::to_string(m.cycles) + "\n";
    s += "time: " + format("%.3f", m.seconds) + " s (synthesis " + format("%.3f", m.synthesisSeconds) + " s, reading " +
         format("%.3f", m.readingSeconds) + " s)\n";
    return s;
  }
  s += "detected: " + std::to_string(m.detected) + " (random " + std::to_string(m.detectedRandom) + ", ATPG " +
       std::to_string(m.detectedAtpg) + "), possibly detected: " + std::to_string(m.possibly) + ", undetected: " +
       std::to_string(m.untestable + m.notWithinDepth + m.aborted) + " (UT " + std::to_string(m.untestable) + ", UD " +
       std::to_string(m.notWithinDepth) + ", AB " + std::to_string(m.aborted) + ")\n";
  s += "fault coverage: " + format("%.2f", m.coverage()) + "%\n";
  s += "test coverage: " + format("%.2f", m.testCoverage()) + "%\n";
  // The first number is the final test count; the number after 'of' adds the random and generated
  // tests from before compaction.
  s += "tests: " + std::to_string(m.tests) + " after compaction of " + std::to_string(m.randomTests + m.generatedTests) +
       " (random " + std::to_string(m.randomTests) + ", ATPG " + std::to_string(m.generatedTests) +
       "), cycles: " + std::to_string(m.cycles) + "\n";
  s += "time: " + format("%.3f", m.seconds) + " s (synthesis " + format("%.3f", m.synthesisSeconds) + " s, reading " +
       format("%.3f", m.readingSeconds) + " s, random " +
       format("%.3f", m.randomSeconds) + " s, ATPG " + format("%.3f", m.atpgSeconds) + " s, compaction " +
       format("%.3f", m.compactionSeconds) + " s)\n";
  return s;
}

std::string jsonText(const Measurement& m) {
  using ojson = nlohmann::ordered_json;
  // Rounds to two decimals, as the summary prints: 83.333 becomes 8333 / 100 = 83.33.
  auto percent = [](double v) { return std::round(v * 100) / 100; };
  ojson gates = ojson::object();
  gates["total"] = m.gates;
  // Every gate type gets a key, also with count 0, unlike in the summary, so a reader of the JSON
  // can rely on the keys being there.
  for (int k = 0; k < kGateTypeCount; ++k) gates[gateTypeName(static_cast<GateType>(k))] = m.gateCount[k];
  ojson curve = ojson::array();
  for (const auto& [tests, detected] : m.curve)
    curve.push_back({{"tests", tests}, {"detected", detected},
                     {"coverage", percent(m.collapsedFaults ? 100.0 * detected / m.collapsedFaults : 100.0)}});
  ojson doc = {
      {"format_version", 1},
      {"design", m.design},
      {"top_module", m.topModule},
      {"gates", gates},
      {"flip_flops", {{"total", m.flipFlops}, {"scanned", m.scanned}}},
      {"faults", {{"total", m.totalFaults}, {"collapsed", m.collapsedFaults}, {"detected", m.detected},
                  {"possibly_detected", m.possibly}, {"undetected", m.collapsedFaults - m.detected - m.possibly}}},
      {"coverage", percent(m.coverage())},
      {"tests", m.tests},
      {"cycles", m.cycles},
      {"seconds", m.seconds},
      {"synthesis_seconds", m.synthesisSeconds},
  };
  if (m.atpg) {
    // A depth of 0, which runFaultcov sets under full scan, is written as null.
    doc["atpg"] = {
        {"depth", m.depth == 0 ? ojson() : ojson(m.depth)},
        {"conflict_limit", m.atpgLimit},
        {"detected_random", m.detectedRandom},
        {"detected_atpg", m.detectedAtpg},
        {"untestable", m.untestable},
        {"not_detected_within_depth", m.notWithinDepth},
        {"aborted", m.aborted},
        {"fault_coverage", percent(m.coverage())},
        {"test_coverage", percent(m.testCoverage())},
        {"tests_random", m.randomTests},
        {"tests_generated", m.generatedTests},
        {"tests_before_compaction", m.randomTests + m.generatedTests},
        {"tests_after_compaction", m.tests},
        {"random_seconds", m.randomSeconds},
        {"atpg_seconds", m.atpgSeconds},
        {"compaction_seconds", m.compactionSeconds},
    };
  }
  // ordered_json keeps the order of insertion, so adding the curve here puts it last, after the
  // optional atpg object.
  doc["curve"] = curve;
  return doc.dump(2) + "\n";
}

// One line per collapsed fault: site, stuck value, word and test, such as '<site> sa1 DT 12 atpg'.
// Outcomes may be null; the word then comes from the status alone and the line has no source at
// its end.
std::string faultsText(const Circuit& circuit, const FaultList& faults, const std::vector<FaultStatus>& status,
                       const std::vector<Outcome>* outcomes) {
  // Indexed by the numeric value of Status, so the order here must change together with that enum.
  static const char* const words[] = {"UD", "PD", "DT"};
  std::string s;
  for (int f = 0; f < faults.collapsed(); ++f) {
    const Fault& fault = faults.faults[f];
    const std::string word = outcomes ? outcomeWord((*outcomes)[f], status[f].status) : words[static_cast<int>(status[f].status)];
    s += siteName(circuit, faults.sites[fault.site]) + (fault.value ? " sa1 " : " sa0 ") + word;
    // Faults neither detected nor possibly detected have no test to name; a dash keeps the column
    // filled.
    if (word != "DT" && word != "PD") {
      s += " -\n";
      continue;
    }
    s += ' ';
    s += std::to_string(status[f].test);
    if (outcomes && word == "DT") s += (*outcomes)[f] == Outcome::Random ? " random" : " atpg";
    s += '\n';
  }
  return s;
}

// The summary is set on success only. Errors go to messages, and outputs already written stay in
// place if a later one fails.
bool runFaultcov(const Options& o, std::string& summary, std::vector<v2c::Message>& messages) {
  if (!checkRequest(o, messages)) return false;
  auto start = Clock::now();
  Synthesis synthesis;
  Circuit circuit;
  std::string error;
  double synthesisSeconds = 0;
  if (o.netlist.empty()) {
    SynthesisRequest request{o.files, o.top, o.systemVerilog, o.yosys};
    if (!synthesize(request, synthesis, messages)) return false;
    synthesisSeconds = secondsSince(start);
    // The clock starts again after synthesis, so the reading time and the total in m.seconds leave
    // the synthesis time out.
    start = Clock::now();
    if (!readGateNetlist(synthesis.netlist, synthesis.registers, circuit, error)) return fail(messages, error);
    // Replaced only after readGateNetlist has read the synthesized form. From here on the field
    // holds the text that the netlist output gets.
    synthesis.netlist = netlistFileText(synthesis);
  } else {
    if (!readNetlistFile(v2c::readText(o.netlist), synthesis, circuit, error)) return fail(messages, "'" + o.netlist + "': " + error);
  }
  const double readingSeconds = secondsSince(start);
  circuit.name = synthesis.design;
  ScanChoice scan;
  if (!chooseScan(o, circuit, scan, messages)) return false;
  std::vector<std::string> inputNames;
  for (const auto& in : circuit.inputs) inputNames.push_back(in.name);
  // The file is read against these names, so the inputs and the scan choice must be settled first.
  PatternFile file(inputNames, scan.names);
  RandomTestPlan plan;
  const bool given = !o.patterns.empty();
  if (given) {
    if (!openTests(o, file, messages)) return false;
  } else if (!planTests(o, circuit, plan, messages)) {
    return false;
  }
  FaultList faults = listFaults(circuit);

  SimOptions sim;
  // hardware_concurrency may return 0 where the number is unknown; one thread is used then.
  sim.threads = o.threads > 0 ? o.threads : std::max(1u, std::thread::hardware_concurrency());
  v2c::ProgressBar bar("faultcov", o.progress);
  sim.progress = [&](double share) { bar(share); };
  const auto randomStart = Clock::now();
  // The tests (random, or a --patterns file) are drawn or read, simulated and written batch by
  // batch, so that the memory does not grow with their number; the pattern file is renamed
  // into place when whole, with the other outputs. With --atpg the random tests are drawn
  // again where compaction and the pattern file need them.
  const int inputCount = static_cast<int>(circuit.inputs.size()), scanCount = static_cast<int>(scan.names.size());
  RandomTestStream stream(inputCount, scanCount, plan);
  const int batch = batchTests(inputCount, scanCount, given ? file.longest() : o.capture);
  safeout::OutputFile patternFile(o.writePatterns, ".verilog2cir");
  // With ATPG the tests to keep are not known until compaction is done, so nothing is written
  // during the random phase.
  const bool streamed = !o.atpg && !o.writePatterns.empty();
  // A failed write does not stop the simulation. The flag ends further writing, and the error is
  // reported when the file would be committed.
  bool patternsWritten = true;
  int testCount = 0;
  long long cycleCount = 0;
  std::vector<FaultStatus> status;
  {
    // The simulator lives in its own block, so it is gone before ATPG starts; the statuses are
    // copied or moved out first.
    BatchSimulator simulator(circuit, scan.flipFlops, faults, sim, !given || file.alike());
    const int total = given ? file.tests() : plan.tests;
    if (streamed) patternsWritten = patternFile.open() && patternFile.write(patternHeader(inputNames, scan.names));
    while (given ? file.left() > 0 : stream.left() > 0) {
      TestSet next;
      if (!given) next = stream.next(batch);
      else if (!file.next(batch, next, error)) return fail(messages, "'" + o.patterns + "': " + error);
      testCount += next.tests();
      cycleCount += next.totalCycles();
      // testCount already includes this batch, so the share passed is the progress reached when
      // the batch is done.
      simulator.simulate(next, static_cast<double>(testCount) / total);
      if (streamed && patternsWritten) patternsWritten = patternFile.write(patternLines(next));
    }
    status = simulator.status();
  }
  const double randomSeconds = secondsSince(randomStart);
  AtpgResult atpg;
  if (o.atpg) {
    AtpgRequest request;
    request.scanned = scan.flipFlops;
    // The same holds and reset as in planTests, given to ATPG so that its generated tests respect
    // them as the random ones do.
    request.fixed.assign(circuit.inputs.size(), -1);
    for (const auto& h : o.hold) {
      std::vector<int> bits;
      if (!inputBits(circuit, h, "--hold", bits, messages)) return false;
      for (int b : bits) request.fixed[b] = h.value;
    }
    if (o.hasReset) {
      if (!inputBits(circuit, o.reset, "--reset", request.resetBits, messages)) return false;
      request.resetValue = o.reset.value;
    }
    request.capture = o.capture;
    request.depth = o.depth;
    request.conflictLimit = o.atpgLimit;
    request.threads = sim.threads;
    request.seed = o.seed;
    request.progress = sim.progress;
    request.batch = batch;
    if (!runAtpg(circuit, faults, stream, status, request, atpg, error)) return fail(messages, error);
    // The statuses and counts of the random phase give way to those after ATPG, which the
    // measurement and the fault list below are built from.
    status = std::move(atpg.status);
    testCount = atpg.testCount;
    cycleCount = atpg.cycleCount;
  }

  Measurement m = measure(circuit, static_cast<int>(scan.flipFlops.size()), faults, testCount, cycleCount, status);
  if (o.atpg) {
    countOutcomes(m, status, atpg.outcome);
    // With every flip-flop scanned the depth is recorded as 0, which the JSON shows as null.
    m.depth = scan.flipFlops.size() == circuit.flipFlops.size() ? 0 : o.depth;
    m.atpgLimit = o.atpgLimit;
    m.randomTests = atpg.randomTests;
    m.generatedTests = atpg.generatedTests;
    m.randomSeconds = randomSeconds;
    m.atpgSeconds = atpg.generationSeconds;
    m.compactionSeconds = atpg.compactionSeconds;
  }
  m.topModule = synthesis.topModule;
  m.synthesisSeconds = synthesisSeconds;
  m.readingSeconds = readingSeconds;
  m.seconds = secondsSince(start);
  if (!writeOutput(o.writeNetlist, synthesis.netlist, messages)) return false;
  // The final set is all random tests followed by those in atpg.tests. The random ones are drawn
  // again batch by batch, which avoids holding them all in memory.
  if (o.atpg && atpg.keepsRandom && !o.writePatterns.empty()) {
    // Every random test, drawn again, then the tests kept after them.
    patternsWritten = patternFile.open() && patternFile.write(patternHeader(inputNames, scan.names));
    // With 2500 tests and a batch of 1024 the draws start at 0, 1024 and 2048. The pass at 0 runs
    // even for a plan without tests, and a failed write ends the loop.
    for (int from = 0; patternsWritten && (from == 0 || from < plan.tests); from += batch)
      patternsWritten = patternFile.write(patternLines(stream.draw(from, batch, from == 0)));
    if (patternsWritten) patternsWritten = patternFile.write(patternLines(atpg.tests));
  }
  // Here atpg.tests is the whole final set, so its text is built at once and patternFile stays
  // unopened. Otherwise the file was streamed, during simulation or just above, and commit puts it
  // in place.
  if (o.atpg && !atpg.keepsRandom) {
    if (!writeOutput(o.writePatterns, o.writePatterns.empty() ? "" : patternText(atpg.tests, inputNames, scan.names), messages))
      return false;
  } else if (!o.writePatterns.empty()) {
    if (!patternsWritten || !patternFile.commit(true)) return fail(messages, writeError(o.writePatterns, patternFile.errorNumber()));
  }
  // The text is built only if a path was given, since writeOutput would ignore it otherwise.
  if (!writeOutput(o.writeFaults, o.writeFaults.empty() ? "" : faultsText(circuit, faults, status, o.atpg ? &atpg.outcome : nullptr), messages)) return false;
  if (!writeOutput(o.json, o.json.empty() ? "" : jsonText(m), messages)) return false;
  summary = summaryText(m);
  return true;
}

}  // namespace fc
