#include "report.h"

namespace v2c {

bool Reporter::fail(const std::string& text) {
  messages.push_back({Message::Kind::Error, text});
  ok = false;
  return false;
}

void Reporter::yosys(const std::vector<std::string>& output) {
  for (std::size_t i = 0; i < output.size() && i < kMaxYosysLines; ++i) messages.push_back({Message::Kind::Yosys, output[i]});
  if (output.size() > kMaxYosysLines) {
    // Appended piece by piece: g++ 12 warns (-Wrestrict, wrongly) on a literal + a temporary.
    std::string text = "(";
    text += std::to_string(output.size() - kMaxYosysLines);
    text += " more lines from Yosys left out)";
    info(text);
  }
}

}  // namespace v2c
