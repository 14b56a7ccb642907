// What every program of lockbridge answers on its command line before it
// does anything else: --help (or -h) prints its usage on standard output,
// --version its name and the one version of the build, both ending the
// program with 0; a wrong argument prints the error and the usage on
// standard error and ends it with 2, so that a mistyped option never starts
// a server or touches a file.
//
// Free functions without state: callable from any thread, though only main
// has a reason to.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The version set once in the top CMakeLists.txt, e.g. "1.0.0.0".
const char* LockbridgeVersion();

// "<program> <version>", the line --version prints.
std::string VersionLine(const std::string& program);

// The program's arguments, argv[0] left out.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// When args hold --help, -h or --version before a "--": prints the answer
// on standard output and gives the exit code (0); otherwise nothing.
std::optional<int> AnswerHelpOrVersion(const std::vector<std::string>& args,
                                       const std::string& program,
                                       const std::string& usage);

// Prints "<program>: <message>" and the usage on standard error; gives 2.
int ReportUsageError(const std::string& program, const std::string& usage,
                     const std::string& message);

// For a program that takes no arguments (the servers, the test window):
// answers --help and --version, refuses anything else. Gives the exit code
// when the program should end at once, nothing when it should go on.
std::optional<int> CheckNoArguments(int argc, char** argv,
                                    const std::string& program,
                                    const std::string& usage);
