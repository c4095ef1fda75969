#include "command_line.h"

#include <vector>

#include "increment_options.h"
#include "platform.h"

namespace numra {

const char kUsageText[] =
    "Usage: $0 <option(s)>\n"
    "Options:\n"
    "    -incmajor    increment the MAJOR version\n"
    "    -incminor    increment the MINOR version\n"
    "    -incbuild    increment the BUILD version\n"
    "\n";

const char kOptionsHelp[] =
    "Before the header:\n"
    "    --show         print MAJOR.MINOR.BUILD and change nothing\n"
    "    --set M.N.B    write exactly these numbers\n"
    "    -q, --quiet    print nothing on success\n"
    "    --dry-run      print what would be written and change nothing\n"
    "    --prefix P     names beginning with P (APP_ gives APP_VERSION_MAJOR),\n"
    "                   for a new header or with --set\n"
    "    --reset        with -incmajor or -incminor, set the numbers below to 0\n"
    "    --             end the options, for a header named like one\n"
    "\n";

bool parseVersion(const std::string& text, VersionNumber& version) {
  uint16_t* parts[] = {&version.major, &version.minor, &version.build};
  size_t at = 0;
  for (int part = 0; part < 3; ++part) {
    if (part > 0 && (at >= text.size() || text[at++] != '.')) return false;
    const size_t start = at;
    unsigned long value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + static_cast<unsigned long>(text[at++] - '0');
      if (value > 65535) return false;
    }
    if (at == start) return false;
    *parts[part] = static_cast<uint16_t>(value);
  }
  return at == text.size();
}

CommandLine parseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  Request& request = line.request;
  request.programName = argc > 0 && argv[0] != nullptr ? argv[0] : "numra";
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  auto usageError = [&](const std::string& problem, bool withUsage) {
    line.kind = CommandLine::Kind::UsageError;
    line.problem = problem;
    line.withUsage = withUsage;
    return line;
  };
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    line.kind = CommandLine::Kind::Help;
    return line;
  }
  if (args.size() == 1 && args[0] == "--version") {
    line.kind = CommandLine::Kind::Version;
    return line;
  }
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h" || arg == "--version") {
      return usageError(arg + " takes no other arguments", true);
    }
  }

  bool show = false, set = false, endOfOptions = false;
  std::string problem;
  size_t next = 0;
  for (; next < args.size() && problem.empty(); ++next) {
    const std::string& arg = args[next];
    if (arg == "--") {
      endOfOptions = true;
      ++next;
      break;
    }
    if (arg == "--show") {
      show = true;
    } else if (arg == "--quiet" || arg == "-q") {
      request.quiet = true;
    } else if (arg == "--dry-run") {
      request.dryRun = true;
    } else if (arg == "--reset") {
      request.reset = true;
    } else if (arg == "--prefix" || arg.compare(0, 9, "--prefix=") == 0) {
      if (arg != "--prefix") {
        request.prefix = arg.substr(9);
      } else if (next + 1 < args.size()) {
        request.prefix = args[++next];
      }
      request.prefixGiven = true;
      if (!isNamePrefix(request.prefix)) {
        problem = "--prefix expects an identifier that ends in \"_\", such as APP_, not \"" +
                  request.prefix + "\"";
      }
    } else if (arg == "--set" || arg.compare(0, 6, "--set=") == 0) {
      std::string value;
      if (arg != "--set") {
        value = arg.substr(6);
      } else if (next + 1 < args.size()) {
        value = args[++next];
      }
      set = true;
      if (!parseVersion(value, request.setTo)) {
        problem = "--set expects MAJOR.MINOR.BUILD, three numbers from 0 to 65535, not \"" +
                  value + "\"";
      }
    } else {
      break;
    }
  }
  if (show) request.mode = Mode::Show;
  const std::vector<std::string> rest(args.begin() + static_cast<long>(next), args.end());

  if (!problem.empty()) return usageError(problem, false);
  if (rest.empty()) return usageError(next == 0 ? "" : "no header given", true);
  if (rest.size() > 2) {
    line.kind = CommandLine::Kind::TooManyArguments;
    return line;
  }
  const std::string& header = rest[0];
  if (!endOfOptions && !header.empty() && header[0] == '-' && !pathExists(header)) {
    VersionNumber ignored;
    if (applyIncrementOption(header.c_str(), ignored)) {
      return usageError("the header comes first: " + request.programName + " <header> " + header,
                        true);
    }
    return usageError("unknown option \"" + header + "\" (use -- before a header named so)",
                      true);
  }
  if (rest.size() == 2 && (show || set)) {
    return usageError(std::string(show ? "--show" : "--set") + " takes no option after the header",
                      false);
  }
  if (show && set) return usageError("--show and --set exclude each other", false);
  if (show && request.prefixGiven) {
    return usageError("--prefix is for a new header or --set, not --show", false);
  }
  if (request.reset && (show || set || rest.size() < 2)) {
    return usageError("--reset goes with -incmajor or -incminor after the header", false);
  }

  request.header = header;
  if (set) {
    request.mode = Mode::Set;
  } else if (rest.size() == 2) {
    request.mode = Mode::Raise;
    request.option = rest[1];
  } else if (!show) {
    request.mode = Mode::Dialogue;
  }
  return line;
}

}  // namespace numra
