// What an interrupted run must not leave behind: temporary files, private temporary folders
// and running child processes. Each is registered while it exists; on SIGINT, SIGTERM or
// SIGHUP the handler ends the children (their whole process group), removes the files and
// folders, and ends the program with the signal under its default handling, so that the caller
// sees the usual status for it. SIGQUIT and SIGPIPE (a closed pipe on standard output) are
// handled the same way.
#pragma once

#include <sys/types.h>

#include <string>

namespace safeout {

// Installs the handler for SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE, and the same cleanup before an uncaught
// exception aborts the program. A signal that is ignored when the program starts (nohup, a
// background job) stays ignored. Programs call it first thing; a
// library linked into a program that does not call it registers all the same, to no effect.
void installSignalCleanup();

// One registration in the handler's table; it ends with the object. The table has room for a
// few dozen entries; past that (or for a path of 4,096 bytes or more) nothing is registered
// and the entry is simply not cleaned up on a signal.
class Registration {
 public:
  enum class Kind { File, Folder, Child };
  Registration() = default;
  Registration(Kind kind, const std::string& path, pid_t child = 0);
  ~Registration() { release(); }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  Registration(Registration&& other) noexcept : slot(other.slot) { other.slot = -1; }
  Registration& operator=(Registration&& other) noexcept;

  // Forgets the entry (after a rename, the temporary name no longer exists).
  void release();

 private:
  int slot = -1;
};

// A temporary file that is being written.
inline Registration registerFile(const std::string& path) { return {Registration::Kind::File, path}; }
// A private folder: removed with everything in it.
inline Registration registerFolder(const std::string& path) { return {Registration::Kind::Folder, path}; }
// A child started as the leader of its own process group: the group gets SIGTERM, then SIGKILL
// half a second later if the child has not ended, and the child is waited for.
inline Registration registerChild(pid_t pid) { return {Registration::Kind::Child, std::string(), pid}; }

}  // namespace safeout
