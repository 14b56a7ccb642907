// Files live beside the executable, never in the working directory.
#pragma once

#include <string>

// Directory of the running executable, with its trailing "/".
std::string ExeDir();
