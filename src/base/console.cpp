/*
 * Writes lines to standard output, either flushed at once or left in stdio's buffer. A background
 * thread flushes that buffer on a fixed period until its stop is requested.
 */
#include "base/console.hpp"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

namespace zu {

void print_line(std::string_view line) {
  print_line_soon(line);
  std::fflush(stdout);
}

void print_line_soon(std::string_view line) {
  std::string out(line);
  out.push_back('\n');
  std::fwrite(out.data(), 1, out.size(), stdout);
}

StdoutFlusher::StdoutFlusher(std::chrono::milliseconds every)
    : thread_([every](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        // An empty buffer flushes without a system call.
        while (!stop.stop_requested()) {
          // The predicate never holds, so the wait ends only on the timeout or on the stop
          // request, which interrupts it.
          wake.wait_for(lock, stop, every, [] { return false; });
          std::fflush(stdout);
        }
      }) {}

}  // namespace zu
