// Run parameters of the GA task, with their defaults.
#include "defs.h"

double MAX_AREA_OVERHEAD = 10.0;
double MAX_PIN_OVERHEAD = 15.0;
bool ELITISM = false;
unsigned long MAX_UNENHANCED_RUNS = 100;
int POPULATION_SIZE = 20;
int GA_THREADS = 0;
