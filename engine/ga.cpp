// Placeholder until the GA solver lands.
#include "ga.h"

#include <cstring>

int getScanChrLen(int, int) { return 0; }
Population::Population(const char* _name, int _size, int _ch_len, int selDFT, Circuit* cp)
    : size(_size), ch_len(_ch_len), selectedDFT(selDFT), cptr(cp) {
  std::snprintf(name, sizeof name, "%s", _name);
}
Population::~Population() {}
bool Population::implementScanNotation(char*, int) { return true; }
bool runGA(Circuit*, unsigned long, bool, int, int, int) { return true; }
