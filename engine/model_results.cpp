// Placeholder until the result files land.
#include "model.h"

void Circuit::dumpResults() {}
void Circuit::dumpResults2() {}
void Circuit::dumpPropagInfo() {}
