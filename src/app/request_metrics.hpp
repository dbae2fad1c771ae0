#pragma once
// The front-end port's requests, counted and timed by route: one of the
// route table's paths, or "other" for every path outside the table (and requests whose
// header couldn't be read), so the number of series stays fixed.
#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "base/metrics.hpp"

namespace zu::app {

class RequestMetrics {
 public:
  RequestMetrics();
  // Called once per reply, from any I/O thread: relaxed atomics only.
  void observe(std::string_view target, int status, double seconds);
  metrics::Gauge& in_flight() { return in_flight_; }
  void write(metrics::Exposition& out) const;

 private:
  // The statuses this service answers with; any other is counted as "other".
  static constexpr std::array<int, 10> kStatuses{200, 400, 404, 405, 413, 431, 500, 501, 503, 504};
  struct RouteCounts {
    std::array<metrics::Counter, kStatuses.size() + 1> by_status;
    metrics::Histogram duration{metrics::duration_buckets()};
  };
  std::vector<std::unique_ptr<RouteCounts>> routes_;  // route_table() order, then "other"
  metrics::Gauge in_flight_;
};

}  // namespace zu::app
