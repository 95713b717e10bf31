#include "import_api.h"

#include <filesystem>

#include "importer.h"

bool importVerilog(const std::string& vfile, std::string& cirPath, std::vector<std::string>& messages) {
  namespace fs = std::filesystem;
  v2c::ImportOptions options;
  options.files = {vfile};
  options.systemVerilog = fs::path(vfile).extension() == ".sv";
  fs::path folder = fs::path(vfile).parent_path();
  options.outputFolder = folder.empty() ? "." : folder.string();
  v2c::ImportReport report;
  bool ok = v2c::importDesign(options, report);
  for (auto& line : report.lines()) messages.push_back(std::move(line));
  if (ok) cirPath = report.outputPath;
  return ok;
}
