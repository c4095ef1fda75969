#include "command_line.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "increment_options.h"
#include "path_exists.h"

namespace numra {

const char kUsageText[] =
    "Usage: $0 <option(s)>\n"
    "Options:\n"
    "    -incmajor    increment the MAJOR version\n"
    "    -incminor    increment the MINOR version\n"
    "    -incbuild    increment the BUILD version\n"
    "\n";

const char kOptionsHelp[] =
    "The whole command line:\n"
    "    $0 [options] <header> [-incmajor | -incminor | -incbuild]\n"
    "    $0 --help | --version\n"
    "With no option after the header, numra asks for each number.\n"
    "Options, before the header:\n"
    "    --show         print MAJOR.MINOR.BUILD and change nothing\n"
    "    --set M.N.B    write exactly these numbers\n"
    "    --build N      write N as the build number, the others as they are (CI)\n"
    "    -q, --quiet    print nothing on success but prompts and a dry run's summary\n"
    "    --dry-run      print what would be written and change nothing\n"
    "    --prefix P     names begin with P (APP_VERSION_MAJOR); new header or --set\n"
    "    --reset        with -incmajor or -incminor, set the numbers below to 0\n"
    "    --first M.N.B  where a header that does not exist yet starts from\n"
    "    --copy-to F    also write the new header to F, if F differs (for builds)\n"
    "    --guard NAME   the include guard's name where numra starts a new header\n"
    "    --             end the options, for a header named like one\n"
    "    -h, --help     print this help\n"
    "    --version      print the version of numra\n"
    "Exit status: 0 done, 1 failed (header unchanged unless said), 2 wrong usage.\n";

// Writes each part as soon as it is read, so a refused text can leave the leading ones changed:
// "1.2" sets major to 1 and minor to 2, then returns false.
bool parseVersion(const std::string& text, VersionNumber& version) {
  uint16_t* parts[] = {&version.major, &version.minor, &version.build};
  size_t at = 0;
  for (int part = 0; part < 3; ++part) {
    // The size test must come first; it keeps the read of the dot inside the text.
    if (part > 0 && (at >= text.size() || text[at++] != '.')) return false;
    const size_t start = at;
    unsigned long value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + static_cast<unsigned long>(text[at++] - '0');
      // Testing after each digit bounds the value at 65535 * 10 + 9 = 655359, so no run of digits,
      // however long, can overflow it. Leading zeros pass: "01" is 1.
      if (value > 65535) return false;
    }
    // A part without digits, as in "1..3" or "-1.2.3".
    if (at == start) return false;
    *parts[part] = static_cast<uint16_t>(value);
  }
  // Anything left over refuses the text, be it a fourth part or a trailing space.
  return at == text.size();
}

namespace {

// Why `guard` cannot name the include guard, or "": a C identifier of at
// most 255 bytes that is none of the fields' names.
std::string guardProblem(const std::string& guard) {
  const auto bad = [&guard](const std::string& why) {
    return "--guard expects " + why + ", not \"" + guard + "\"";
  };
  if (guard.empty() || guard.size() > 255) return bad("a name of 1 to 255 characters");
  if (!isIdentifier(guard)) return bad("a C identifier, such as APP_VERSION_H");
  // The reader would take the guard's lines for a field's definition.
  if (holdsFieldName(guard)) return bad("a name that holds none of VERSION_MAJOR, VERSION_MINOR and VERSION_BUILD");
  return "";
}

const char* const kFlagOptions[] = {"--show", "--quiet", "-q", "--dry-run", "--reset"};
const char* const kValueOptions[] = {"--set",     "--build", "--prefix",
                                     "--first",   "--copy-to", "--guard"};
// A value for each of kValueOptions, in their order, that the help would
// accept.
const char* const kValueExamples[] = {"2.0.0",           "42",           "APP_", "2.1.0",
                                      "build/version.h", "APP_VERSION_H"};

// ", as in --set 2.0.0" for an option that takes a value, or "".
std::string valueExample(const std::string& option) {
  const auto found = std::find(std::begin(kValueOptions), std::end(kValueOptions), option);
  if (found == std::end(kValueOptions)) return "";
  return ", as in " + option + " " + kValueExamples[found - std::begin(kValueOptions)];
}

// Whether `arg` is one of the options after the header.
bool isIncrementOption(const std::string& arg) {
  VersionNumber ignored;
  return applyIncrementOption(arg.c_str(), ignored);
}

// Why an argument where the header or the increment option belongs is out
// of place, or "" if it is not.
std::string misplaced(const std::string& arg, bool beforeHeader) {
  if (arg.empty() || arg[0] != '-' || arg == "--") return "";
  if (isOptionBeforeHeader(arg)) {
    return beforeHeader ? "" : "the option " + arg + " goes before the header";
  }
  if (!beforeHeader || isIncrementOption(arg)) return "";
  return "unknown option \"" + arg + "\"";
}

}  // namespace

bool isOptionBeforeHeader(const std::string& arg) {
  if (std::find(std::begin(kFlagOptions), std::end(kFlagOptions), arg) != std::end(kFlagOptions)) {
    return true;
  }
  for (const char* name : kValueOptions) {
    const size_t length = std::char_traits<char>::length(name);
    if (arg.compare(0, length, name) == 0 && (arg.size() == length || arg[length] == '=')) {
      return true;
    }
  }
  return false;
}

namespace {

// Why `prefix` cannot begin the names, or "".
std::string prefixProblem(const std::string& prefix) {
  if (prefix.size() > kLongestPrefix) {
    return "--prefix may be at most " + std::to_string(kLongestPrefix) +
           " characters long, not " + std::to_string(prefix.size());
  }
  if (holdsFieldName(prefix)) {
    return "--prefix may not hold VERSION_MAJOR, VERSION_MINOR or VERSION_BUILD, which "
           "would be read in its place, as \"" + prefix + "\" does";
  }
  if (prefix.empty() || prefix.back() != '_' || !isIdentifier(prefix)) {
    return "--prefix expects an identifier that ends in \"_\", such as APP_, not \"" + prefix +
           "\"";
  }
  return "";
}

// Why `value`, given to `option`, is no version, or "" where `version` now
// holds it.
std::string versionProblem(const char* option, const std::string& value, VersionNumber& version) {
  if (parseVersion(value, version)) return "";
  return std::string(option) + " expects MAJOR.MINOR.BUILD, three numbers from 0 to 65535, not \"" +
         value + "\"";
}

// What the options before the header came to, beyond the request itself.
struct OptionsRead {
  bool show = false;
  bool set = false;
  bool build = false;
  bool endOfOptions = false;  ///< "--" ended them
  std::string problem;        ///< the first option's problem, or ""
  std::string missing;        ///< the option that misses its value, or ""
  size_t next = 0;            ///< the first argument after them
};

// "--name VALUE" or "--name=VALUE" at `read.next`, into `found`: a missing
// value is an empty one, and the option that misses it is kept in
// `read.missing`.
bool optionValue(const std::vector<std::string>& args, OptionsRead& read, const char* name,
                 std::string& found) {
  const std::string& arg = args[read.next];
  const size_t length = std::char_traits<char>::length(name);
  if (arg == name) {
    if (read.next + 1 < args.size()) {
      found = args[++read.next];
    } else {
      found.clear();
      read.missing = name;
    }
    return true;
  }
  if (arg.compare(0, length + 1, std::string(name) + "=") != 0) return false;
  found = arg.substr(length + 1);
  return true;
}

// Reads the option at `read.next` into `request`: false where the argument
// is no option.
bool readOption(const std::vector<std::string>& args, OptionsRead& read, Request& request) {
  // What each of kFlagOptions sets, in their order.
  bool* const flags[] = {&read.show, &request.quiet, &request.quiet, &request.dryRun,
                         &request.reset};
  const auto flag = std::find(std::begin(kFlagOptions), std::end(kFlagOptions), args[read.next]);
  if (flag != std::end(kFlagOptions)) {
    *flags[flag - std::begin(kFlagOptions)] = true;
    return true;
  }
  std::string value;
  if (optionValue(args, read, "--prefix", request.prefix)) {
    read.problem = prefixProblem(request.prefix);
  } else if (optionValue(args, read, "--set", value)) {
    read.set = true;
    read.problem = versionProblem("--set", value, request.setTo);
  } else if (optionValue(args, read, "--build", value)) {
    read.build = true;
    // A plain decimal number from 0 to 65535 is the last of three such.
    VersionNumber number;
    if (!parseVersion("0.0." + value, number)) {
      read.problem = "--build expects the build number, from 0 to 65535, not \"" + value + "\"";
    }
    request.buildNumber = number.build;
  } else if (optionValue(args, read, "--first", value)) {
    request.firstGiven = true;
    read.problem = versionProblem("--first", value, request.first);
  } else if (optionValue(args, read, "--guard", request.guard)) {
    read.problem = guardProblem(request.guard);
  } else if (optionValue(args, read, "--copy-to", request.copyTo)) {
    if (request.copyTo.empty()) read.problem = "--copy-to expects the path of the copy";
  } else {
    return false;
  }
  return true;
}

// Reads the options before the header into `request`, up to the first
// argument that is none, past "--", or up to the first problem.
OptionsRead readOptions(const std::vector<std::string>& args, Request& request) {
  OptionsRead read;
  for (; read.next < args.size() && read.problem.empty(); ++read.next) {
    if (args[read.next] == "--") {
      read.endOfOptions = true;
      ++read.next;
      break;
    }
    if (!readOption(args, read, request)) break;
  }
  return read;
}

// "--help takes no other arguments" where --help, -h or --version stands
// among other options, or "". An option's value is no option, whatever it
// looks like.
std::string notAlone(const std::vector<std::string>& args) {
  for (size_t at = 0; at < args.size(); ++at) {
    const std::string& arg = args[at];
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h" || arg == "--version") {
      return arg + " takes no other arguments";
    }
    // An option with an example takes the next argument as its value.
    if (!valueExample(arg).empty()) ++at;
  }
  return "";
}

// What explains too many arguments after the options, if anything does.
std::string tooManyWhy(const std::vector<std::string>& rest, bool endOfOptions) {
  std::string why;
  // A mistyped option before the header is what most often makes them.
  if (!endOfOptions && !pathExists(rest[0])) why = misplaced(rest[0], true);
  for (size_t at = 1; at < rest.size() && why.empty(); ++at) why = misplaced(rest[at], false);
  return why;
}

// Why `header`, which no "--" came before, is taken for an option, or "".
std::string headerProblem(const std::string& header, const std::string& programName) {
  if (header.empty() || header[0] != '-' || pathExists(header)) return "";
  if (isIncrementOption(header)) {
    return "the header comes first: " + programName + " <header> " + header;
  }
  return "unknown option \"" + header + "\" (use -- before a header named so)";
}

// Why the options read do not go together, or with the `rest` of the
// arguments, or "".
std::string conflict(const OptionsRead& read, const Request& request,
                     const std::vector<std::string>& rest) {
  const bool show = read.show, set = read.set, build = read.build;
  if (rest.size() == 2 && (show || set || build)) {
    return std::string(show ? "--show" : set ? "--set" : "--build") +
           " takes no option after the header";
  }
  if (show && set) return "--show and --set exclude each other";
  if (build && (show || set)) {
    return std::string(show ? "--show" : "--set") + " and --build exclude each other";
  }
  if (show && !request.prefix.empty()) return "--prefix is for a new header or --set, not --show";
  if (request.firstGiven && (show || set)) {
    return "--first is for a raise or the dialogue, not --" + std::string(show ? "show" : "set");
  }
  if (show && (!request.guard.empty() || !request.copyTo.empty())) {
    return std::string(request.guard.empty() ? "--copy-to" : "--guard") +
           " is for a run that writes the header, not --show";
  }
  if (request.reset &&
      (show || set || rest.size() < 2 || rest[1].compare(0, 9, "-incbuild") == 0)) {
    return "--reset goes with -incmajor or -incminor after the header";
  }
  return "";
}

// The mode that the options ask for, with or without an option after the
// header, once they are known to go together.
Mode modeOf(const OptionsRead& read, bool optionAfterHeader) {
  if (read.set) return Mode::Set;
  if (read.build) return Mode::Build;
  if (optionAfterHeader) return Mode::Raise;
  return read.show ? Mode::Show : Mode::Dialogue;
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  Request& request = line.request;
  request.programName = argc > 0 && argv[0] != nullptr ? argv[0] : "numra";
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  const auto usageError = [&line](const std::string& problem, bool withUsage) {
    line.kind = CommandLine::Kind::UsageError;
    line.problem = problem;
    line.withUsage = withUsage;
    return line;
  };
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || args[0] == "--version")) {
    line.kind = args[0] == "--version" ? CommandLine::Kind::Version : CommandLine::Kind::Help;
    return line;
  }
  const std::string alone = notAlone(args);
  if (!alone.empty()) return usageError(alone, true);
  const OptionsRead read = readOptions(args, request);
  if (read.show) request.mode = Mode::Show;
  const std::vector<std::string> rest(args.begin() + static_cast<long>(read.next), args.end());
  if (!read.missing.empty()) {
    return usageError(read.missing + " needs a value" + valueExample(read.missing), false);
  }
  if (!read.problem.empty()) return usageError(read.problem, false);
  if (rest.empty()) return usageError(read.next == 0 ? "" : "no header given", true);
  if (rest.size() > 2) {
    line.kind = CommandLine::Kind::TooManyArguments;
    line.problem = tooManyWhy(rest, read.endOfOptions);
    return line;
  }
  const std::string& header = rest[0];
  const std::string wrong = read.endOfOptions ? "" : headerProblem(header, request.programName);
  if (!wrong.empty()) return usageError(wrong, true);
  const std::string clash = conflict(read, request, rest);
  if (!clash.empty()) return usageError(clash, false);
  request.header = header;
  request.mode = modeOf(read, rest.size() == 2);
  if (request.mode == Mode::Raise) request.option = rest[1];
  return line;
}

}  // namespace numra
