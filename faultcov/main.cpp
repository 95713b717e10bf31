// faultcov: measured single stuck-at fault coverage of a Verilog design under a scan layout.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cleanup.h"
#include "faultcov.h"

int main(int argc, char** argv) {
  // Temporary files and folders are removed, and Yosys ended, when the run is interrupted.
  safeout::installSignalCleanup();
  fc::Options options;
  bool help = false, version = false;
  std::string error;
  if (!fc::parseArguments(argc, argv, options, help, version, error)) {
    std::fprintf(stderr, "faultcov: %s\n%s", error.c_str(), fc::usageText());
    return 1;
  }
  if (help) {
    std::printf("%s\n%s", fc::usageText(), fc::helpText());
    return 0;
  }
  if (version) return 0;
  options.progress = isatty(STDERR_FILENO) != 0;
  std::string summary;
  std::vector<v2c::Message> messages;
  bool ok = fc::runFaultcov(options, summary, messages);
  for (const auto& m : messages) {
    // Yosys' own lines are passed on as they are.
    if (m.kind == v2c::Message::Kind::Yosys) std::fprintf(stderr, "%s\n", m.text.c_str());
    else std::fprintf(stderr, "faultcov: %s\n", m.text.c_str());
  }
  std::fputs(summary.c_str(), stdout);
  return ok ? 0 : 1;
}
