#include "base/console.hpp"

#include <cstdio>
#include <string>

namespace zu {

void print_line(std::string_view line) {
  std::string out(line);
  out.push_back('\n');
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

}  // namespace zu
