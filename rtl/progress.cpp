/*
 * Redraws one terminal line in place with a carriage return, and wipes it at the end only if
 * something was drawn.
 */
#include "progress.h"

#include <cstdio>

namespace v2c {

ProgressBar::~ProgressBar() {
  if (on && shown >= 0) std::fprintf(stderr, "\r%60s\r", "");
}

void ProgressBar::operator()(double share) {
  int percent = static_cast<int>(share * 100);
  if (!on || percent == shown) return;
  shown = percent;
  char bar[41];
  // Rounds down: 42 percent fills 42 * 40 / 100 = 16 cells.
  int filled = percent * 40 / 100;
  for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '.';
  bar[40] = 0;
  std::fprintf(stderr, "\r%s: [%s] %3d%%", tool.c_str(), bar, percent);
  std::fflush(stderr);
}

}  // namespace v2c
