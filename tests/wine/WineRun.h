// What the Wine tests share: the servers they run (as the account "nobody",
// since Wine is never run as root, in a scratch folder that account owns,
// as the service's state folder is), the one Wine prefix of the whole run,
// made once (a new prefix takes seconds and 700 MB), and a look for Wine
// processes of a prefix.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/ServerUnderTest.h"

// The prefix the tests share, made (as "nobody") when missing, and set as
// WINEPREFIX for the servers this test starts. "/"-ended.
std::string UseSharedWinePrefix();

// The encoder hosts the tests run the same cases through.
enum class TEncoderHost { Linux, Windows64, Windows32 };
const char* HostName(TEncoderHost host);  // "Linux", "Windows64", "Windows32"
inline void PrintTo(TEncoderHost host, std::ostream* out) { *out << HostName(host); }

// The stand-in DLL a Windows host is given, by its name in the server's
// folder: ICDLL.dll, ICDLL-i686.dll.
std::string StandInDll(TEncoderHost host);

// Why this machine cannot run the 32-bit host, for a skip: only a kernel
// that runs no 32-bit program (the 32-bit loader's "Exec format error").
// Empty when it can. A missing 32-bit loader is no reason: it fails the
// test (install wine32:i386; scripts/test.sh --strict does).
std::string WhyNo32BitCode();

// A server setup for host: run as "nobody", the host and (for a Windows
// host) the stand-in DLL copied and named as EncoderLibrary, options as
// given.
TServerSetup HostSetup(TEncoderHost host, const std::string& optionLines);

// Hands the server's scratch folder (and all in it) to "nobody".
void GiveToServiceAccount(const TServerUnderTest& server);

// The live (not zombie) processes that run with WINEPREFIX set to prefix.
std::vector<int> WineProcesses(const std::string& prefix);
bool NoWineProcessLeft(const std::string& prefix);

// encoder-sim on the server's encoder.
void Sim(const TServerUnderTest& server,
                  const std::vector<std::string>& args);
std::string CardOnEncoder(const TServerUnderTest& server);
