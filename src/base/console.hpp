#pragma once
#include <string_view>

namespace zu {

// One line on standard output, flushed at once (diagnostics and statements).
void print_line(std::string_view line);

}  // namespace zu
