// Placeholder until the reports land.
#include "model.h"

void Circuit::dumpTAresultsTxt() {}
void Circuit::dumpTAresultsTex() {}
void Circuit::dumpTAresultsHtml() {}
