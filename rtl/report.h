// A Verilog tool's messages as a run builds them: errors (which mark the run failed),
// information, notes, and the lines Yosys printed (at most kMaxYosysLines of them, then how
// many were left out).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "message.h"

namespace v2c {

inline constexpr std::size_t kMaxYosysLines = 100;

class Reporter {
 public:
  Reporter(std::vector<Message>& messages, bool& ok) : messages(messages), ok(ok) {}

  // Always false, so that a check can end with "return r.fail(...)".
  bool fail(const std::string& text);
  void info(const std::string& text) { messages.push_back({Message::Kind::Info, text}); }
  void note(const std::string& text) { messages.push_back({Message::Kind::Note, text}); }
  void yosys(const std::vector<std::string>& output);

 private:
  std::vector<Message>& messages;
  bool& ok;
};

}  // namespace v2c
