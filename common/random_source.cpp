/*
 * Seeds the generator from a variable; a malformed value falls back to the clock silently, like an
 * unset one.
 */
#include "random_source.h"

#include <climits>
#include <ctime>

#include "env_number.h"

namespace common {

void RandomSource::seedFromEnvironment(const char* variable) {
  long long value = 0;
  if (readEnvironmentNumber(variable, LLONG_MIN, LLONG_MAX, value) == EnvNumber::Read)
    seed(static_cast<unsigned long>(value));
  else
    seed(static_cast<unsigned long>(std::time(nullptr)));
}

}  // namespace common
