// Error reporting of the engine: every message is counted in nerrors.
#pragma once

#include <string>
#include <vector>

extern int nerrors;

// Increments nerrors and writes "ERROR(n): " and the formatted message to standard error.
// Adds no line feed of its own; never throws or exits.
void error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// While an ErrorCapture lives, error() on its thread keeps each message here instead of
// counting and printing it, so that work done on several threads can report its errors later
// in the order a single thread would have met them (reportCaptured).
class ErrorCapture {
 public:
  ErrorCapture();
  ~ErrorCapture();
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

  // The messages kept so far; the capture goes on empty.
  std::vector<std::string> take();

 private:
  std::vector<std::string> messages;
  ErrorCapture* outer;
  friend void error(const char* fmt, ...);
};

// Reports kept messages through error(), in their order.
void reportCaptured(const std::vector<std::string>& messages);
