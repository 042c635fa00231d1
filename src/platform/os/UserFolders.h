#pragma once
// The two folders a typed relative folder is read against.

#include <string>

namespace spanwick::os {

// The process's working directory as the system gives it (no symbolic link
// in it); empty when it cannot be read, for instance after it was removed.
std::string workingDirectory();

// The user's home folder: HOME when it holds a full path, else the one the
// user database gives; empty when neither does.
std::string homeFolder();

}  // namespace spanwick::os
