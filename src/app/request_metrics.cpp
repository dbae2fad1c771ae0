/*
 * Counts and times each front-end reply in a fixed set of series. There is one RouteCounts per
 * route of route_table(), plus a last one for every target without a route. Each holds a counter
 * per known status, one more for any other status, and a duration histogram. observe picks the
 * route and status slot for a reply, and write renders every series in exposition format.
 */
#include "app/request_metrics.hpp"

#include <string>

#include "app/routes.hpp"

namespace zu::app {

RequestMetrics::RequestMetrics() {
  // Runs size()+1 times: the extra entry, at index route_table().size(), is where route_index
  // sends targets that match no route.
  for (std::size_t i = 0; i <= route_table().size(); ++i) routes_.push_back(std::make_unique<RouteCounts>());
}

void RequestMetrics::observe(std::string_view target, int status, double seconds) {
  RouteCounts& route = *routes_[route_index(target)];
  std::size_t slot = 0;
  while (slot < kStatuses.size() && kStatuses[slot] != status) ++slot;
  route.by_status[slot].add();
  route.duration.observe(seconds);
}

namespace {

std::string_view route_label(std::size_t index) {
  return index < route_table().size() ? route_table()[index].path : std::string_view("other");
}

}  // namespace

void RequestMetrics::write(metrics::Exposition& out) const {
  out.family("zu_http_requests_total", "counter", "Requests answered on the front-end port, by route and status code.");
  for (std::size_t i = 0; i < routes_.size(); ++i) {
    for (std::size_t slot = 0; slot < routes_[i]->by_status.size(); ++slot) {
      const std::uint64_t count = routes_[i]->by_status[slot].value();
      if (count == 0) continue;  // a series appears with its first request
      const std::string code = slot < kStatuses.size() ? std::to_string(kStatuses[slot]) : "other";
      out.sample("zu_http_requests_total", {{"route", route_label(i)}, {"code", code}}, static_cast<double>(count));
    }
  }
  out.family("zu_http_request_duration_seconds", "histogram",
             "Seconds from a request's complete header to its reply's last byte, by route.");
  for (std::size_t i = 0; i < routes_.size(); ++i) {
    out.histogram("zu_http_request_duration_seconds", {{"route", route_label(i)}}, routes_[i]->duration);
  }
  out.family("zu_http_requests_in_flight", "gauge", "Requests read and not yet answered.");
  out.sample("zu_http_requests_in_flight", {}, in_flight_.value());
}

}  // namespace zu::app
