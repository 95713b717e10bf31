// The random generator of the engine's GA and of the front end's random search, and the seed
// both take from the environment.
#pragma once

#include <cstdint>
#include <random>

namespace common {

// One Mersenne Twister (std::mt19937); its 32-bit outputs give the draws below.
class RandomSource {
 public:
  // Seeds with the low 32 bits of seed.
  void seed(unsigned long seed) { gen.seed(static_cast<std::mt19937::result_type>(seed & 0xffffffffUL)); }
  // Seeds with the value of the environment variable when it holds a whole number (a
  // reproducible run), else with the clock in seconds.
  void seedFromEnvironment(const char* variable);

  // Uniform integer 0 ... 32767 divided by 32767: 0.0 to 1.0, both ends included.
  double unit() { return static_cast<double>(gen() >> 17) / 32767.0; }
  // Uniform non-negative integer below 2^31.
  long below2To31() { return static_cast<long>(gen() >> 1); }

 private:
  std::mt19937 gen;
};

}  // namespace common
