/*
 * Keeps metric values in lock-free atomics and renders them as Prometheus text. Histogram adds
 * each observation to one bucket and to a running sum, and cumulative_counts turns the bucket
 * counts into the at-or-below totals the format asks for. Exposition appends everything to one
 * string: family writes the HELP and TYPE lines, while sample and histogram go through series, one
 * line per series. write_process_metrics fills an Exposition from /proc and getrlimit.
 */
#include "base/metrics.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zu::metrics {

Histogram::Histogram(std::span<const double> bounds)
    : bounds_(bounds.begin(), bounds.end()),
      counts_(std::make_unique<std::atomic<std::uint64_t>[]>(bounds.size() + 1)) {}

void Histogram::observe(double seconds) {
  std::size_t slot = 0;
  while (slot < bounds_.size() && seconds > bounds_[slot]) ++slot;
  counts_[slot].fetch_add(1, std::memory_order_relaxed);
  sum_.fetch_add(seconds, std::memory_order_relaxed);
}

std::vector<std::uint64_t> Histogram::cumulative_counts() const {
  std::vector<std::uint64_t> out(bounds_.size() + 1);
  std::uint64_t running = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The loads are relaxed and separate, so during concurrent observes the totals and the sum may
    // each reflect a slightly different moment.
    running += counts_[i].load(std::memory_order_relaxed);
    out[i] = running;
  }
  return out;
}

std::span<const double> duration_buckets() {
  static constexpr std::array<double, 14> kBounds{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1,
                                                  0.25,  0.5,    1,     2.5,  5,     10,   30};
  return kBounds;
}

std::string escape_label_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  // A backslash becomes two backslashes and a quote becomes backslash-quote, so a"b is written
  // a\"b.
  for (const char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// Go's and Prometheus' own spelling of the special values; integers without
// a fraction, everything else with enough digits to read back exactly.
std::string number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  std::array<char, 64> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  // to_chars without a format gives the shortest text that reads back exactly, so 1 prints as 1
  // and 0.0025 as 0.0025.
  return error == std::errc() ? std::string(buffer.data(), end) : std::string("NaN");
}

}  // namespace

void Exposition::family(std::string_view name, std::string_view type, std::string_view help) {
  text_.append("# HELP ").append(name).append(" ").append(help).append("\n");
  text_.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

void Exposition::series(std::string_view name, std::string_view suffix, Labels labels, std::string_view extra_name,
                        std::string_view extra_value, double value) {
  text_.append(name).append(suffix);
  // Braces appear only when there is a label, and the extra label, used for le, comes last:
  // req_bucket{path="/x",le="0.5"} 3.
  if (labels.size() || !extra_name.empty()) {
    text_ += '{';
    bool first = true;
    auto label = [&](std::string_view key, std::string_view label_value) {
      if (!first) text_ += ',';
      first = false;
      text_.append(key).append("=\"").append(escape_label_value(label_value)).append("\"");
    };
    for (const auto& [key, label_value] : labels) label(key, label_value);
    if (!extra_name.empty()) label(extra_name, extra_value);
    text_ += '}';
  }
  text_.append(" ").append(number_text(value)).append("\n");
}

void Exposition::sample(std::string_view name, Labels labels, double value) { series(name, "", labels, "", "", value); }

void Exposition::histogram(std::string_view name, Labels labels, const Histogram& histogram) {
  const std::vector<std::uint64_t> counts = histogram.cumulative_counts();
  const std::span<const double> bounds = histogram.bounds();
  for (std::size_t i = 0; i < bounds.size(); ++i) {
    series(name, "_bucket", labels, "le", number_text(bounds[i]), static_cast<double>(counts[i]));
  }
  // The last cumulative count is the total, so it serves both the +Inf bucket and _count.
  series(name, "_bucket", labels, "le", "+Inf", static_cast<double>(counts.back()));
  series(name, "_sum", labels, "", "", histogram.sum());
  series(name, "_count", labels, "", "", static_cast<double>(counts.back()));
}

namespace {

// Fields of /proc/self/stat after the command name: utime is the 14th field
// of the line, so the 12th after the name's closing parenthesis.
struct ProcessStat {
  double cpu_seconds = 0;
  double start_seconds_after_boot = 0;
  double virtual_bytes = 0;
  double resident_bytes = 0;
};

bool read_process_stat(ProcessStat& out) {
  std::ifstream file("/proc/self/stat");
  std::string line;
  if (!std::getline(file, line)) return false;
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return false;
  // Searching from the end for the closing parenthesis copes with a command name that holds spaces
  // or parentheses; close + 2 skips it and the following space, so values[0] is the line's third
  // field.
  std::istringstream fields(line.substr(close + 2));
  std::vector<std::string> values;
  for (std::string value; fields >> value;) values.push_back(value);
  if (values.size() < 22) return false;
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  const double page = static_cast<double>(::sysconf(_SC_PAGESIZE));
  // values[i] is field i + 3: utime and stime (14, 15) and starttime (22) are in clock ticks,
  // vsize (23) is in bytes and rss (24) is in pages.
  out.cpu_seconds = (std::stod(values[11]) + std::stod(values[12])) / ticks;
  out.start_seconds_after_boot = std::stod(values[19]) / ticks;
  out.virtual_bytes = std::stod(values[20]);
  out.resident_bytes = std::stod(values[21]) * page;
  return true;
}

double boot_time_seconds() {
  std::ifstream file("/proc/stat");
  std::string key;
  double value = 0;
  // Each line starts with its key, and lines other than btime are skipped to their end; without
  // btime the result is 0, so the start time comes out as seconds after boot.
  while (file >> key) {
    if (key == "btime" && file >> value) return value;
    file.ignore(1 << 16, '\n');
  }
  return 0;
}

double open_descriptors() {
  std::error_code error;
  double count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end; it.increment(error)) {
    ++count;
  }
  return count;
}

}  // namespace

void write_process_metrics(Exposition& out) {
  ProcessStat stat;
  if (read_process_stat(stat)) {
    out.family("process_cpu_seconds_total", "counter", "Total user and system CPU time spent in seconds.");
    out.sample("process_cpu_seconds_total", {}, stat.cpu_seconds);
    out.family("process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.");
    out.sample("process_virtual_memory_bytes", {}, stat.virtual_bytes);
    out.family("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.");
    out.sample("process_resident_memory_bytes", {}, stat.resident_bytes);
    out.family("process_start_time_seconds", "gauge", "Start time of the process since unix epoch in seconds.");
    out.sample("process_start_time_seconds", {}, boot_time_seconds() + stat.start_seconds_after_boot);
  }
  out.family("process_open_fds", "gauge", "Number of open file descriptors.");
  out.sample("process_open_fds", {}, open_descriptors());
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    out.family("process_max_fds", "gauge", "Maximum number of open file descriptors.");
    // rlim_cur is the soft limit, the one the process is currently held to.
    out.sample("process_max_fds", {}, static_cast<double>(limit.rlim_cur));
  }
}

}  // namespace zu::metrics
