// The Run command (a random search through the engine with its two logs) and the hidden
// developer button.
#pragma once

#include "state.h"
#include "window.h"

// Button5Click: runs the random search over the settings in the window and writes the logs.
void runCommand(VardexState& st, Window& w);
// Button3Click: places test multiplexers on the open design and writes it as ".mod".
void developerTest(VardexState& st, Window& w);
