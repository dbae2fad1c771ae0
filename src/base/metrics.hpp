#pragma once
// Counters, gauges and histograms that hot paths update without a lock
// (relaxed atomics), and their rendering in Prometheus' text exposition
// format, version 0.0.4.
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zu::metrics {

class Counter {
 public:
  void add(std::uint64_t n = 1) { value_.fetch_add(n, std::memory_order_relaxed); }
  std::uint64_t value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> value_{0};
};

// A value that goes up and down, or is set (a count of things, a time).
class Gauge {
 public:
  void set(double value) { value_.store(value, std::memory_order_relaxed); }
  void add(double delta) { value_.fetch_add(delta, std::memory_order_relaxed); }
  double value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<double> value_{0};
};

// Observations in seconds, counted in fixed buckets (upper bounds, ascending).
class Histogram {
 public:
  explicit Histogram(std::span<const double> bounds);
  void observe(double seconds);

  std::span<const double> bounds() const { return bounds_; }
  // Observations at or below each bound, then all of them (+Inf).
  std::vector<std::uint64_t> cumulative_counts() const;
  double sum() const { return sum_.load(std::memory_order_relaxed); }

 private:
  std::vector<double> bounds_;
  std::unique_ptr<std::atomic<std::uint64_t>[]> counts_;  // one per bound, then +Inf
  std::atomic<double> sum_{0};
};

// Bucket bounds for request durations and waits: 1 ms to 30 s.
std::span<const double> duration_buckets();

using Labels = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// Builds the text of one scrape. Each family is announced once (HELP, TYPE)
// and its samples follow it.
class Exposition {
 public:
  void family(std::string_view name, std::string_view type, std::string_view help);
  void sample(std::string_view name, Labels labels, double value);
  // Every series of a histogram family: _bucket per bound and +Inf, _sum, _count.
  void histogram(std::string_view name, Labels labels, const Histogram& histogram);
  const std::string& text() const { return text_; }

 private:
  void series(std::string_view name, std::string_view suffix, Labels labels, std::string_view extra_name,
              std::string_view extra_value, double value);
  std::string text_;
};

// Label values escape backslash, double quote and line feed.
std::string escape_label_value(std::string_view value);

// The standard process_* metrics of this process, from /proc.
void write_process_metrics(Exposition& out);

}  // namespace zu::metrics
