/*
 * Routes each message to the innermost capture living on the calling thread or, without one, to
 * standard error under a running count. Captures nest because each saves the previous pointer and
 * its destructor puts it back.
 */
#include "error.h"

#include <cstdarg>
#include <cstdio>

int nerrors = 0;

namespace {

thread_local ErrorCapture* activeCapture = nullptr;

}  // namespace

ErrorCapture::ErrorCapture() : outer(activeCapture) { activeCapture = this; }

ErrorCapture::~ErrorCapture() { activeCapture = outer; }

std::vector<std::string> ErrorCapture::take() {
  std::vector<std::string> taken;
  taken.swap(messages);
  return taken;
}

void error(const char* fmt, ...) {
  va_list args;
  if (activeCapture != nullptr) {
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    // This pass only measures the length and uses up args, so the text itself is formatted from
    // the copy.
    const int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    va_end(again);
    activeCapture->messages.push_back(std::move(text));
    return;
  }
  ++nerrors;
  std::fprintf(stderr, "ERROR(%ld): ", static_cast<long>(nerrors));
  va_start(args, fmt);
  std::vfprintf(stderr, fmt, args);
  va_end(args);
  std::fflush(stderr);
}

void reportCaptured(const std::vector<std::string>& messages) {
  for (const std::string& m : messages) error("%s", m.c_str());
}
