/*
 * Turns one Verilog path into a request for importDesign and hands back the report's lines whether
 * or not the import succeeded; cirPath keeps its old value on failure.
 */
#include "import_api.h"

#include <cctype>
#include <filesystem>

#include "importer.h"

bool importVerilog(const std::string& vfile, std::string& cirPath, std::vector<std::string>& messages) {
  namespace fs = std::filesystem;
  v2c::ImportOptions options;
  options.files = {vfile};
  std::string extension = fs::path(vfile).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  options.systemVerilog = extension == ".sv";
  fs::path folder = fs::path(vfile).parent_path();
  // A bare file name has no parent path, which means the working folder.
  options.outputFolder = folder.empty() ? "." : folder.string();
  v2c::ImportReport report;
  bool ok = v2c::importDesign(options, report);
  for (auto& line : report.lines()) messages.push_back(std::move(line));
  if (ok) cirPath = report.outputPath;
  return ok;
}
