#include "run_command.h"

void runCommand(VardexState&, Window&) {}

void developerTest(VardexState&, Window&) {}
