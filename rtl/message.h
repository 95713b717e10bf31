// What a Verilog tool tells its user: its own lines (information, notes or errors) and the
// lines Yosys printed, passed on as they are.
#pragma once

#include <string>

namespace v2c {

struct Message {
  // Note: information worth a second look ("note: ..."). Yosys: a line Yosys printed, passed on
  // as it is.
  enum class Kind { Info, Note, Error, Yosys };
  Kind kind;
  std::string text;
};

}  // namespace v2c
