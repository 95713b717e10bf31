// Joins texts by appending them in order (GCC 12 warns, wrongly, about some chains of
// operator+ on temporaries; appending sidesteps that and copies less).
#pragma once

#include <string>
#include <string_view>

namespace v2c {

template <typename... Parts>
std::string cat(const Parts&... parts) {
  std::string s;
  (s.append(std::string_view(parts)), ...);
  return s;
}

}  // namespace v2c
