// The command lines of the Verilog tools, read by CLI11 (Debian libcli11-dev, header-only):
// options as CLI11 declares them, the Verilog files as the arguments that are not options
// (all of them after "--"), --help and --version on every tool, and the tools' own wording for
// every error. Errors come in the order of the command line: the first wrong argument is the
// one reported. An option given twice keeps its last value, unless it is declared repeatable.
#pragma once

#include <functional>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace v2c {

// The version every Verilog tool reports with --version.
inline constexpr const char* kToolsVersion = "1.0";

class CommandLine {
 public:
  enum class Result { Run, Help, Version, Error };

  // tool: the name --version prints before kToolsVersion; files: where the Verilog files go.
  CommandLine(std::string tool, std::vector<std::string>& files);

  // An option with a value; missing: the message when the command line ends before its value.
  CLI::Option* value(const std::string& names, std::string& into, const std::string& missing);
  // The same, where an empty value is missing too.
  CLI::Option* nonEmpty(const std::string& names, std::string& into, const std::string& missing);
  // The same, given any number of times, every value kept in order.
  CLI::Option* values(const std::string& names, std::vector<std::string>& into, const std::string& missing);
  CLI::Option* flag(const std::string& names, bool& into);
  // A flag whose action runs where it stands on the command line, every time it is given.
  CLI::Option* flagFunction(const std::string& names, std::function<void()> action);
  // check runs on every value of the option as the command line is read; a non-empty result is
  // the error.
  void check(CLI::Option* option, std::function<std::string(const std::string&)> check);

  // Reads argv; on Error, error holds the message (without the tool's name). Version: the
  // version line is printed on standard output.
  Result parse(int argc, char** argv);

  // "<tool>: text" and the usage on standard error; returns the status of a usage error, 2.
  int usageError(const std::string& text, const char* usage) const;

  std::string error;

 private:
  std::string unknownOption();
  void stopAtUnknownOption();  // throws when an unknown option came before

  std::string tool;
  CLI::App app;
  std::map<const CLI::Option*, std::string> missing;
};

}  // namespace v2c
