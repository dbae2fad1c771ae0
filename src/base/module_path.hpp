#pragma once
#include <string>

namespace zu::modulepath {

// Directory of the running executable, without a trailing separator, as the
// operating system reports it. False with `error` set when it cannot be told.
bool find_module_directory(std::string& dir, std::string& error);

}  // namespace zu::modulepath
