// Whole numbers read from environment variables (MORVEL_THREADS, MORVEL_SEED, VARDEX_SEED, ...):
// one syntax and one message for all of them.
#pragma once

#include <string>
#include <string_view>

namespace common {

// Whether text is a whole decimal number from min to max: digits, a sign before them allowed,
// blanks (spaces and tabs) around them allowed. value is set only when it is.
bool parseWholeNumber(std::string_view text, long long min, long long max, long long& value);

enum class EnvNumber { Unset, Read, Bad };

// The environment variable name read with parseWholeNumber: Unset when it is not set, Read (and
// value set) when it holds such a number, Bad otherwise.
EnvNumber readEnvironmentNumber(const char* name, long long min, long long max, long long& value);

// What is wrong with a Bad reading: "NAME must be a whole number from MIN to MAX: 'TEXT' given".
std::string environmentNumberMessage(const char* name, long long min, long long max);

}  // namespace common
