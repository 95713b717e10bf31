// What the Verilog tools need of the system to run Yosys: a private temporary folder, a child
// process started from an argument vector (never a shell), and whole text files.
#pragma once

#include <string>
#include <vector>

#include "cleanup.h"

namespace v2c {

// True when the path is absolute and made only of letters, digits and "/_-.": such a path can
// stand in a Yosys script without quoting.
bool isPlainPath(const std::string& path);

// A private folder (mode 0700) under TMPDIR (or /tmp), removed with its contents when the
// object goes. path is empty when it could not be made; error then says why.
class PrivateFolder {
 public:
  PrivateFolder();
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  std::string path;
  std::string error;

 private:
  safeout::Registration registration;  // removed on a signal too (cleanup.h)
};

// The whole file as text; empty when it cannot be read.
std::string readText(const std::string& path);
// The non-empty lines of a text, without their line ends.
std::vector<std::string> lines(const std::string& text);

struct SpawnResult {
  int spawnError = 0;  // errno of the failed start, 0 when it started
  int waitStatus = 0;
};

// Starts args[0] (looked up in PATH unless it holds a '/') with the arguments, standard input
// from /dev/null and standard output and error into logPath, and waits for it to end. The child
// leads a process group of its own, is registered for the signal cleanup (cleanup.h: on SIGINT,
// SIGTERM or SIGHUP the group is ended before this program ends), is killed by the system if
// this program dies without cleaning up, and has TMPDIR set to logPath's folder, so that its
// own temporary files go with that folder.
SpawnResult spawnAndWait(const std::vector<std::string>& args, const std::string& logPath);

// For a program that runs the tools on a thread of its own and takes Stop on another: ends
// every child that spawnAndWait waits for (SIGTERM to its process group, SIGKILL to the group
// when it has not ended within 200 ms), and from then on spawnAndWait starts none (its
// spawnError is ECANCELED) until allowChildren(). Returns when the children have ended.
void stopChildren();
void allowChildren();

}  // namespace v2c
