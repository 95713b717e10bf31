#include "error.h"

#include <cstdarg>
#include <cstdio>

int nerrors = 0;

void error(const char* fmt, ...) {
  ++nerrors;
  std::fprintf(stderr, "ERROR(%ld): ", static_cast<long>(nerrors));
  va_list args;
  va_start(args, fmt);
  std::vfprintf(stderr, fmt, args);
  va_end(args);
  std::fflush(stderr);
}
