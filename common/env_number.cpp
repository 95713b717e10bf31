/*
 * Scans text with one index over blanks, sign, digits and blanks, writing value only once every
 * check has passed, and applies that to environment variables.
 */
#include "env_number.h"

#include <cstdlib>

namespace common {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool parseWholeNumber(std::string_view text, long long min, long long max, long long& value) {
  std::size_t at = 0;
  while (at < text.size() && isBlank(text[at])) ++at;
  const bool negative = at < text.size() && text[at] == '-';
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
  const std::size_t digits = at;
  // Accumulated as a negative number, which reaches the most negative long long too.
  long long magnitude = 0;
  constexpr long long kLowest = -0x7fffffffffffffffLL - 1;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    const int digit = text[at] - '0';
    // Tested before multiplying, since signed overflow is undefined. Division truncates toward
    // zero: at -922337203685477580 a next digit 8 passes and gives the lowest long long, while 9
    // makes the limit -922337203685477579 and is refused.
    if (magnitude < (kLowest + digit) / 10) return false;
    magnitude = magnitude * 10 - digit;
  }
  // No digit was read: empty text, blanks or a lone sign.
  if (at == digits) return false;
  while (at < text.size() && isBlank(text[at])) ++at;
  if (at != text.size()) return false;
  // Negating the lowest value would overflow, so 9223372036854775808 without a minus stops here.
  if (!negative && magnitude == kLowest) return false;
  const long long number = negative ? magnitude : -magnitude;
  if (number < min || number > max) return false;
  value = number;
  return true;
}

EnvNumber readEnvironmentNumber(const char* name, long long min, long long max, long long& value) {
  const char* text = std::getenv(name);
  if (text == nullptr) return EnvNumber::Unset;
  return parseWholeNumber(text, min, max, value) ? EnvNumber::Read : EnvNumber::Bad;
}

std::string environmentNumberMessage(const char* name, long long min, long long max) {
  const char* text = std::getenv(name);
  return std::string(name) + " must be a whole number from " + std::to_string(min) + " to " +
         std::to_string(max) + ": '" + (text != nullptr ? text : "") + "' given";
}

}  // namespace common
