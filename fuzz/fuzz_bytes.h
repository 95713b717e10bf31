// Writing a fuzz input (or part of it) to a file.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace fuzzdrivers {

inline void writeBytes(const std::string& fileName, const uint8_t* data, size_t size) {
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace fuzzdrivers
