/*
 * Passes the write on to safeout and turns the errno of a failure into a message.
 */
#include "whole_file.h"

#include <cerrno>
#include <cstring>

#include "output_file.h"
#include "text.h"

namespace v2c {

bool writeFileAtomically(const std::string& path, const std::string& text, std::string& error,
                         const std::string& tempPrefix) {
  int err = 0;
  if (safeout::writeWhole(path, text, tempPrefix, err, true)) return true;
  // A folder at path gets its own wording; other errors use the system's text.
  error = err == EISDIR ? cat("cannot write '", path, "': it is a folder") : cat("cannot write '", path, "': ", std::strerror(err));
  return false;
}

}  // namespace v2c
