// What a Verilog tool tells its user: its own lines (information or errors) and the lines Yosys
// printed, passed on as they are.
#pragma once

#include <string>

namespace v2c {

struct Message {
  enum class Kind { Info, Error, Yosys };  // Yosys: a line Yosys printed, passed on as it is
  Kind kind;
  std::string text;
};

}  // namespace v2c
