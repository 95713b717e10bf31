/*
 * The checks hand their finding back as text, where an empty string means that nothing stands in
 * the way, so a caller can test the result and pass it on as the message. outputProblem rules out
 * a folder at the path itself, then asks folderProblem about the parent folder, and last compares
 * the path with each input. The file system queries take an error_code, so a failed query counts
 * as a plain no instead of throwing.
 */
#include "file_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace v2c {

namespace fs = std::filesystem;

namespace {

// Compares the files and not the spelling, so "a.v" matches "./a.v" or a link to it. A path that
// does not exist yet matches nothing.
bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

}  // namespace

std::string unreadableReason(const std::string& file) {
  int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return "cannot read '" + file + "': " + std::strerror(errno);
  struct stat st {};
  // Opening a folder read-only succeeds, so the open above cannot tell it from a file.
  const bool folder = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  ::close(fd);
  if (folder) return "cannot read '" + file + "': it is a folder";
  return "";
}

std::string folderProblem(const std::string& folder, const std::string& what) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec))
    return "cannot write " + what + ": " + std::strerror(fs::exists(folder, ec) ? ENOTDIR : ENOENT);
  if (::access(folder.c_str(), W_OK) != 0) return "cannot write " + what + ": " + std::strerror(errno);
  return "";
}

std::string outputProblem(const std::string& path, const std::vector<std::string>& inputs) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return "cannot write '" + path + "': it is a folder";
  const fs::path folder = fs::path(path).parent_path();
  std::string problem = folderProblem(folder.empty() ? "." : folder.string(), "'" + path + "'");
  if (!problem.empty()) return problem;
  for (const auto& input : inputs)
    if (sameFile(path, input)) return "the output '" + path + "' would overwrite the input '" + input + "'";
  return "";
}

std::string defaultOutputProblem(const std::string& path, const std::string& header, const std::string& tool) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return "";
  std::ifstream in(path);
  std::string first;
  std::getline(in, first);
  if (first == header) return "";
  return "'" + path + "' exists and was not written by " + tool + "; it is not replaced (choose another output with -o)";
}

std::string baseModuleName(const std::string& name) {
  if (name.compare(0, 8, "$paramod") != 0) return name;
  std::size_t from = name.find('\\');
  if (from == std::string::npos) return name;
  std::size_t to = name.find('\\', from + 1);
  // For "$paramod\sub\W=8" from is 8 and to is 12, which leaves the three characters "sub";
  // without a second backslash the rest of the name is taken.
  return name.substr(from + 1, to == std::string::npos ? std::string::npos : to - from - 1);
}

}  // namespace v2c
