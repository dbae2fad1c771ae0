#pragma once
#include <chrono>
#include <string_view>
#include <thread>

namespace zu {

// One line on standard output, flushed at once (diagnostics and statements).
void print_line(std::string_view line);

// One line on standard output, left in its buffer for the StdoutFlusher: for
// lines written once per request, where a write(2) each cost as much CPU as
// the rest of the request. On a terminal stdout is line-buffered anyway.
void print_line_soon(std::string_view line);

// Flushes standard output every `every` while it lives, and once more at its
// end, so buffered lines reach the file within that time.
class StdoutFlusher {
 public:
  explicit StdoutFlusher(std::chrono::milliseconds every);

 private:
  std::jthread thread_;
};

}  // namespace zu
