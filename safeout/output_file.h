// An output file written whole. A regular file (or a name that does not exist yet) is written
// to a fresh temporary file in the same folder and renamed over the name only when complete,
// so a failed or interrupted run leaves the earlier file exactly as it was (the temporary file
// is registered for removal on a signal, see cleanup.h). An output that exists and is not a
// regular file (a device, a FIFO) is written to directly and never replaced; a folder is an
// error. A symbolic link is followed: the file it names is the one replaced, the link stays.
// A temporary file left by a run that was killed outright (SIGKILL) is removed by the next run
// that writes into the same folder. (For tests: with SAFEOUT_STOP_BEFORE_RENAME set, the program stops itself with SIGSTOP when a
// temporary file is whole, before the rename.)
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

#include "cleanup.h"

namespace safeout {

// Files an output must never replace: the run's inputs, recorded by device and inode (so a
// second spelling, a symbolic or a hard link of an input is caught too).
void protectInput(const std::string& path);
// True when both paths name the same existing file (device and inode, links followed).
bool sameFile(const std::string& a, const std::string& b);
// The file an output path stands for: path with its symbolic links followed the way open()
// follows them (a link to a missing name gives that name). False with errno set on a loop.
bool followLinks(const std::string& path, std::string& target);

class OutputFile {
 public:
  // tempPrefix begins the temporary file's name (".morvel" gives ".morvel-<pid>-<n>-<x>").
  explicit OutputFile(std::string path, std::string tempPrefix = ".morvel");
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the temporary file (or the device); false when it cannot, with errorNumber() set
  // (EISDIR for a folder, EEXIST for one of the protected inputs).
  bool open();
  // The stream to write to, after a successful open.
  FILE* stream() const { return file; }
  // Writes the whole text; false on a failure (which commit then reports as well).
  bool write(const std::string& text);
  // Flushes (with fsync when syncData), closes and renames the temporary file over the output;
  // false, with the temporary file removed and the output as it was, when any step failed.
  bool commit(bool syncData = false);
  // Removes the temporary file; the output stays as it was.
  void discard();

  int errorNumber() const { return err; }
  // True when the output is written directly (a device or a FIFO).
  bool direct() const { return writesDirectly; }

 private:
  std::string path;
  std::string prefix;
  std::string target;  // the output with its symbolic links followed
  std::string temp;
  Registration registration;
  FILE* file = nullptr;
  int err = 0;
  bool writesDirectly = false;
};

// The whole text written to path as above; false with errno's value in errorNumber.
bool writeWhole(const std::string& path, const std::string& text, const std::string& tempPrefix, int& errorNumber,
                bool syncData = false);

}  // namespace safeout
