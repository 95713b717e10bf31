// Placeholder until the analyses land.
#include "model.h"

int Circuit::getNConNodes() const { return 0; }
int Circuit::getNObsNodes() const { return 0; }
int Circuit::getNTstNodes() const { return 0; }
void Circuit::testability_analysisFULL() {}
void Circuit::testability_analysis() {}
