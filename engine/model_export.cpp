// Placeholder until the exports land.
#include "model.h"

void Circuit::export_graphviz() {}
void Circuit::export_native() {}
