#include "file_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "output_file.h"

namespace v2c {

namespace fs = std::filesystem;

namespace {

}  // namespace

std::string unreadableReason(const std::string& file) {
  int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return "cannot read '" + file + "': " + std::strerror(errno);
  struct stat st {};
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
  // Inputs and outputs are compared as files: another spelling or a link of an input is caught.
  for (const auto& input : inputs)
    if (safeout::sameFile(path, input)) return "the output '" + path + "' would overwrite the input '" + input + "'";
  std::string target;
  if (!safeout::followLinks(path, target)) return "cannot write '" + path + "': " + std::strerror(errno);
  // A device or a FIFO is written to directly: its folder takes no new file.
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (::access(target.c_str(), W_OK) != 0) return "cannot write '" + path + "': " + std::strerror(errno);
    return "";
  }
  const fs::path folder = fs::path(target).parent_path();
  return folderProblem(folder.empty() ? "." : folder.string(), "'" + path + "'");
}

std::string defaultOutputProblem(const std::string& path, const std::string& header, const std::string& tool) {
  // Only a regular file is read for its first line (a FIFO would wait for a writer); a device
  // or a FIFO is written to, never replaced.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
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
  return name.substr(from + 1, to == std::string::npos ? std::string::npos : to - from - 1);
}

}  // namespace v2c
