/*
 * Settles the command line before a program does its real work. CheckNoArguments drops the program
 * name, lets AnswerHelpOrVersion look for a request, then hands the first leftover argument to
 * ReportUsageError. An empty optional tells the caller to go on; a value is the exit code to end
 * with.
 */
#include "base/ProgramInfo.h"

#include <iostream>

const char* LockbridgeVersion() { return LOCKBRIDGE_VERSION; }

std::string VersionLine(const std::string& program) {
  return program + " " + LockbridgeVersion();
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  // With argc of 0, argv + 1 would lie past argv + argc, so the range is built only from 2 up.
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc)
                  : std::vector<std::string>();
}

std::optional<int> AnswerHelpOrVersion(const std::vector<std::string>& args,
                                       const std::string& program,
                                       const std::string& usage) {
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      std::cout << usage << std::flush;
      return 0;
    }
    if (arg == "--version") {
      std::cout << VersionLine(program) << "\n" << std::flush;
      return 0;
    }
  }
  return std::nullopt;
}

int ReportUsageError(const std::string& program, const std::string& usage,
                     const std::string& message) {
  std::cerr << program << ": " << message << "\n" << usage << std::flush;
  return 2;
}

std::optional<int> CheckNoArguments(int argc, char** argv,
                                    const std::string& program,
                                    const std::string& usage) {
  const std::vector<std::string> args = ProgramArguments(argc, argv);
  // Asked before the refusal, so "foo --help" prints the usage and gives 0, while "foo" or a lone
  // "--" gives 2.
  if (const std::optional<int> answered =
          AnswerHelpOrVersion(args, program, usage))
    return answered;
  if (!args.empty())
    return ReportUsageError(program, usage,
                            "unknown argument \"" + args.front() + "\"");
  return std::nullopt;
}
