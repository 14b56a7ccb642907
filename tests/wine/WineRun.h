// What the Wine tests share: the servers they run (as the account "nobody",
// since Wine is never run as root, in a scratch folder that account owns,
// as the service's state folder is), the one Wine prefix of the whole run,
// made once (a new prefix takes seconds and 700 MB), and a look for Wine
// processes of a prefix.
#pragma once

#include <string>
#include <vector>

#include "tests/support/ServerUnderTest.h"

// The prefix the tests share, made (as "nobody") when missing, and set as
// WINEPREFIX for the servers this test starts. "/"-ended.
std::string UseSharedWinePrefix();

// A server setup for the Windows host (windows) or the Linux host: run as
// "nobody", the hosts and the stand-in DLL copied, EncoderLibrary set for
// the Windows host, options as given.
TServerSetup HostSetup(bool windows, const std::string& optionLines);

// Hands the server's scratch folder (and all in it) to "nobody".
void GiveToServiceAccount(const TServerUnderTest& server);

// The live (not zombie) processes that run with WINEPREFIX set to prefix.
std::vector<int> WineProcesses(const std::string& prefix);
bool NoWineProcessLeft(const std::string& prefix);

// encoder-sim on the server's encoder.
void Sim(const TServerUnderTest& server,
                  const std::vector<std::string>& args);
std::string CardOnEncoder(const TServerUnderTest& server);
