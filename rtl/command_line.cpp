/*
 * Wraps CLI11 so that errors come out in command line order and in the tools' own words. Options
 * are declared first, then parse reads argv; callbacks that run during the reading throw a Stop,
 * which parse turns into its result. Unknown options are collected instead of refused at once, so
 * these callbacks look for an earlier one before they act, and parse looks again at the end.
 */
#include "command_line.h"

#include <cstdio>

namespace v2c {

namespace {

// Thrown from CLI11's callbacks to stop reading at once.
struct Stop {
  CommandLine::Result result;
  std::string error;
};

}  // namespace

// Unknown options wait in CLI11's list of remaining arguments (the files are all taken).
std::string CommandLine::unknownOption() {
  return app.remaining_size() > 0 ? "unknown option '" + app.remaining().front() + "'" : std::string();
}

void CommandLine::stopAtUnknownOption() {
  if (std::string unknown = unknownOption(); !unknown.empty()) throw Stop{Result::Error, unknown};
}

CommandLine::CommandLine(std::string tool, std::vector<std::string>& files) : tool(std::move(tool)) {
  // Removes CLI11's built-in help flag, so that -h and --help can be declared below with a
  // callback of this class.
  app.set_help_flag();
  app.allow_extras();  // unknown options are reported in their place, in the tools' wording
  // Options copy these defaults when they are added, so this must come before the first of them.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // Help and version answer at once, unless an argument before them was wrong.
  auto stopWith = [this](Result result) {
    return [this, result](std::int64_t) {
      stopAtUnknownOption();
      throw Stop{result, ""};
    };
  };
  // Without trigger_on_parse CLI11 would run the callback only after reading all arguments, and an
  // error behind --help would win.
  app.add_flag_function("-h,--help", stopWith(Result::Help))->trigger_on_parse();
  app.add_flag_function("--version", stopWith(Result::Version))->trigger_on_parse();
  app.add_option("files", files)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

CLI::Option* CommandLine::value(const std::string& names, std::string& into, const std::string& whenMissing) {
  CLI::Option* option = app.add_option(names, into);
  missing[option] = whenMissing;
  return option;
}

CLI::Option* CommandLine::nonEmpty(const std::string& names, std::string& into, const std::string& whenMissing) {
  CLI::Option* option = value(names, into, whenMissing);
  // For CLI11 an empty argument is a value, so this check gives it the same message as a missing
  // one.
  check(option, [whenMissing](const std::string& v) { return v.empty() ? whenMissing : std::string(); });
  return option;
}

CLI::Option* CommandLine::values(const std::string& names, std::vector<std::string>& into, const std::string& whenMissing) {
  // A vector option would otherwise also take the file names behind its value; this way it takes
  // one value each time it is given.
  CLI::Option* option = app.add_option(names, into)->expected(1)->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  missing[option] = whenMissing;
  return option;
}

CLI::Option* CommandLine::flag(const std::string& names, bool& into) { return app.add_flag(names, into); }

CLI::Option* CommandLine::flagFunction(const std::string& names, std::function<void()> action) {
  return app
      .add_flag_function(names,
                         [this, action](std::int64_t) {
                           stopAtUnknownOption();
                           action();
                         })
      ->trigger_on_parse();
}

void CommandLine::check(CLI::Option* option, std::function<std::string(const std::string&)> check) {
  option->trigger_on_parse()->check(CLI::Validator(
      [this, check](std::string& value) {
        stopAtUnknownOption();
        // Thrown, not returned, because CLI11 would put its own wording around a returned text.
        if (std::string error = check(value); !error.empty()) throw Stop{Result::Error, error};
        return std::string();
      },
      ""));
}

CommandLine::Result CommandLine::parse(int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const Stop& stop) {
    error = stop.error;
    if (stop.result == Result::Version) std::printf("%s %s\n", tool.c_str(), kToolsVersion);
    return stop.result;
  } catch (const CLI::ArgumentMismatch&) {
    // A value is missing only at the end of the command line: the last argument is its option.
    if (!(error = unknownOption()).empty()) return Result::Error;
    // For "tool --top" the last argument finds the --top option and so its message in missing. An
    // argument that names no option gives a null pointer, which is not in the map, and the general
    // text is used.
    const CLI::Option* option = argc > 1 ? app.get_option_no_throw(argv[argc - 1]) : nullptr;
    auto it = missing.find(option);
    error = it != missing.end() ? it->second : std::string(argc > 1 ? argv[argc - 1] : "") + " needs a value";
    return Result::Error;
  } catch (const CLI::ParseError& e) {
    error = e.what();
    return Result::Error;
  }
  // Catches an unknown option with no checking callback after it.
  error = unknownOption();
  return error.empty() ? Result::Run : Result::Error;
}

int CommandLine::usageError(const std::string& text, const char* usage) const {
  std::fprintf(stderr, "%s: %s\n", tool.c_str(), text.c_str());
  std::fprintf(stderr, "%s", usage);
  return 2;
}

}  // namespace v2c
