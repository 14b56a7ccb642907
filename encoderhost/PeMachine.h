// Which processor a Windows DLL is built for, from its PE header: Wine runs
// an x86-64 DLL with its 64-bit loader and an i386 one with its 32-bit
// loader, and a host of the same kind must load it.
//
// Plain function, any thread.
#pragma once

#include <string>

enum class TPeMachine { Unknown, I386, X8664 };

// The machine of the DLL at path; Unknown with error naming the file and
// what is wrong (unreadable, not a PE file, another processor).
TPeMachine ReadPeMachine(const std::string& path, std::string& error);

// "x86-64" or "i686 (32-bit)".
const char* PeMachineName(TPeMachine machine);
