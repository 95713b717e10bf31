// A progress bar on standard error for a tool's long runs: "tool: [####....]  42%", redrawn
// when the percentage changes and wiped when the bar goes.
#pragma once

#include <string>
#include <utility>

namespace v2c {

class ProgressBar {
 public:
  // off: the bar draws nothing (standard error is not a terminal, say).
  ProgressBar(std::string tool, bool on) : tool(std::move(tool)), on(on) {}
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // share: the part done, from 0 to 1.
  void operator()(double share);

 private:
  std::string tool;
  bool on;
  int shown = -1;
};

}  // namespace v2c
