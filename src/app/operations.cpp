/*
 * Serves the operations listener. /healthz answers at once; /readyz combines a database probe with
 * the age of the latest warning pass; /metrics writes Prometheus text exposition for requests, the
 * pool, sessions, warning passes, notices, the export store and the process. DatabaseProbe runs
 * its query on a thread of its own, so a hung database costs a caller only the wait limit. At most
 * one probe runs at a time, and callers arriving meanwhile wait on that same probe. The dispatch
 * keeps references to the context and probe, so both must outlive the listener.
 */
#include "app/operations.hpp"

#include <vector>

#include "app/routes.hpp"
#include "exports/file_store.hpp"
#include "notify/delivery_task.hpp"
#include "plans/warning_task.hpp"
#include "session/login_handlers.hpp"
#include "session/registry.hpp"

namespace zu::app {

// Waits for the last probe thread; one stuck in the database holds up destruction until the query
// returns.
DatabaseProbe::~DatabaseProbe() {
  if (thread_.joinable()) thread_.join();
}

// Waits for a probe that finishes after this call began: wanted is one past the probes already
// finished. Say finished_ is 4 and a probe is running: wanted is 5, and the running probe's end
// satisfies it without starting another. On timeout the thread keeps going with running_ still
// true, so later calls wait on it instead of piling up queries.
std::optional<std::string> DatabaseProbe::check(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  const std::uint64_t wanted = finished_ + 1;
  if (!running_) {
    // A joinable std::thread must be joined before thread_ is assigned again, or the assignment
    // terminates the process.
    if (thread_.joinable()) thread_.join();  // finished: running_ is false
    running_ = true;
    thread_ = std::thread([this] {
      std::int32_t one = 0;
      const db::Result error = db_.query_int("SELECT 1", {}, one);
      std::optional<std::int32_t> pass_age;
      // The age of the shared warning pass is read only when the database answered; otherwise it
      // becomes nullopt.
      if (!error && turns_) pass_age = turns_->seconds_since_done(plans::kWarningTurn);
      std::lock_guard done_lock(mutex_);
      // Results are published under the mutex that waiters hold, and finished_ is bumped last
      // before the wake-up.
      last_failure_ = error ? std::optional<std::string>(error->text) : std::nullopt;
      shared_pass_age_ = pass_age;
      running_ = false;
      ++finished_;
      done_.notify_all();
    });
  }
  // The predicate guards against spurious wake-ups and against a probe that finished before the
  // wait began.
  if (!done_.wait_for(lock, limit, [&] { return finished_ >= wanted; })) {
    return "no answer within " + std::to_string(limit.count()) + " ms";
  }
  // nullopt when the database answered, else the failure of the probe just awaited.
  return last_failure_;
}

// From the last completed probe. It is nullopt before the first one, when the database failed, or
// when there are no turns.
std::optional<std::int32_t> DatabaseProbe::shared_pass_age() {
  std::lock_guard lock(mutex_);
  return shared_pass_age_;
}

namespace {

// Plain UTF-8 text unless the caller names another type.
http::Response text_reply(int status, std::string body, std::string content_type = "text/plain; charset=utf-8") {
  http::Response response;
  response.status = status;
  response.content_type = std::move(content_type);
  response.body = std::move(body);
  return response;
}

double unix_seconds_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// This instance's last pass, or another instance's on the same database
// (which took the hour's turn), whichever is younger.
std::optional<std::string> warning_pass_problem(std::optional<std::int32_t> shared_age) {
  // With a limit of 3600 s, a shared pass aged 100 s is enough. Failing that, a local pass that
  // ended 4000 s ago gives "last finished 4000 s ago".
  const double max_age = std::chrono::duration<double>(kWarningPassMaxAge).count();
  if (shared_age && *shared_age <= max_age) return std::nullopt;
  // 0 means no pass has completed since start.
  const double last = plans::warning_status().last_success_unix.value();
  if (last <= 0) return "warning pass: not finished since start";
  const double age = unix_seconds_now() - last;
  if (age > max_age) return "warning pass: last finished " + std::to_string(static_cast<long long>(age)) + " s ago";
  return std::nullopt;
}

// Both checks always run, and each failing one adds a line. Any line turns the reply into 503 with
// those lines as the body.
http::Response readiness(DatabaseProbe& probe) {
  std::string failing;
  if (auto problem = probe.check(kReadinessDatabaseLimit)) failing += "database: " + *problem + "\n";
  if (auto problem = warning_pass_problem(probe.shared_pass_age())) failing += *problem + "\n";
  return failing.empty() ? text_reply(200, "ready") : text_reply(503, failing);
}

// Each family line, naming its type and help text, comes before its samples, as the exposition
// format requires.
void write_database_metrics(metrics::Exposition& out, db::Pool& db) {
  out.family("zu_db_connections_open", "gauge", "Database connections open, idle or in use.");
  out.sample("zu_db_connections_open", {}, db.open_connections());
  out.family("zu_db_connections_idle", "gauge", "Database connections open and unused.");
  out.sample("zu_db_connections_idle", {}, db.idle_connections());
  out.family("zu_db_connection_wait_seconds", "histogram", "Seconds a statement waited for a free connection.");
  out.histogram("zu_db_connection_wait_seconds", {}, db.connection_waits());
  out.family("zu_db_errors_total", "counter", "Failures reported by the database or its driver.");
  out.sample("zu_db_errors_total", {}, static_cast<double>(db::database_errors().value()));
}

void write_session_metrics(metrics::Exposition& out) {
  out.family("zu_sessions_live", "gauge", "Sessions that pass the operator check now.");
  out.sample("zu_sessions_live", {}, static_cast<double>(session::sessions().live_count()));
  out.family("zu_login_failures_total", "counter", "Logins refused for a wrong password or an unknown user.");
  out.sample("zu_login_failures_total", {}, static_cast<double>(session::login_counts().failed.value()));
  out.family("zu_login_throttled_total", "counter", "Logins turned away while their account or address was delayed.");
  out.sample("zu_login_throttled_total", {}, static_cast<double>(session::login_counts().throttled.value()));
}

void write_warning_metrics(metrics::Exposition& out) {
  const plans::WarningStatus& status = plans::warning_status();
  out.family("zu_warning_pass_last_success_timestamp_seconds", "gauge",
             "End of the last completed warning pass, seconds since 1970 (0: none since start).");
  out.sample("zu_warning_pass_last_success_timestamp_seconds", {}, status.last_success_unix.value());
  out.family("zu_warning_pass_duration_seconds", "gauge", "Duration of the last completed warning pass.");
  out.sample("zu_warning_pass_duration_seconds", {}, status.last_duration_seconds.value());
  out.family("zu_warning_flags_written_total", "counter", "Warning flags the passes wrote.");
  out.sample("zu_warning_flags_written_total", {}, static_cast<double>(status.flags_written.value()));
  out.family("zu_warning_passes_failed_total", "counter", "Warning passes that could not read the plans.");
  out.sample("zu_warning_passes_failed_total", {}, static_cast<double>(status.passes_failed.value()));
}

void write_notification_metrics(metrics::Exposition& out) {
  const notify::DeliveryStatus& status = notify::delivery_status();
  out.family("zu_notifications_pending", "gauge", "Notices waiting for delivery, as of the delivery task's last look.");
  out.sample("zu_notifications_pending", {}, status.pending.value());
  out.family("zu_notifications_sent_total", "counter", "Notices delivered.");
  out.sample("zu_notifications_sent_total", {}, static_cast<double>(status.sent.value()));
  out.family("zu_notifications_failed_total", "counter", "Notices given up after their last attempt.");
  out.sample("zu_notifications_failed_total", {}, static_cast<double>(status.failed.value()));
  out.family("zu_notification_attempts_failed_total", "counter", "Delivery attempts that did not deliver.");
  out.sample("zu_notification_attempts_failed_total", {}, static_cast<double>(status.attempts_failed.value()));
  out.family("zu_notification_delivery_duration_seconds", "histogram", "Duration of one delivery attempt.");
  out.histogram("zu_notification_delivery_duration_seconds", {}, status.duration);
}

void write_export_metrics(metrics::Exposition& out, const std::string& export_dir) {
  const exports::StoreUsage usage = exports::store_usage(export_dir);
  out.family("zu_export_files", "gauge", "Export files in the store.");
  out.sample("zu_export_files", {}, static_cast<double>(usage.files));
  out.family("zu_export_bytes", "gauge", "Bytes of export files in the store.");
  out.sample("zu_export_bytes", {}, static_cast<double>(usage.bytes));
}

// zu_build_info first, then each group; the request metrics are written by RequestMetrics itself.
http::Response metrics_page(const OperationsContext& context) {
  metrics::Exposition out;
  out.family("zu_build_info", "gauge", "The running build; always 1.");
  out.sample("zu_build_info", {{"version", context.version}}, 1);
  context.requests->write(out);
  write_database_metrics(out, *context.db);
  write_session_metrics(out);
  write_warning_metrics(out);
  write_notification_metrics(out);
  write_export_metrics(out, context.export_dir);
  metrics::write_process_metrics(out);
  return text_reply(200, out.text(), "text/plain; version=0.0.4; charset=utf-8");
}

}  // namespace

// The path is checked before the method, so an unknown path gets 404 whatever the method. A known
// path with a method other than GET gets 405 with an Allow header.
http::Dispatch operations_dispatch(const OperationsContext& context, DatabaseProbe& probe) {
  http::Dispatch dispatch;
  dispatch.handle = [&context, &probe](const http::Request& request) {
    const std::string_view path = path_of(request.target);
    if (path != "/healthz" && path != "/readyz" && path != "/metrics") return text_reply(404, "404 page not found\n");
    if (request.method != "GET") {
      http::Response refused = text_reply(405, "method not allowed\n");
      refused.headers = {{"Allow", "GET"}};
      return refused;
    }
    if (path == "/healthz") return text_reply(200, "ok");
    if (path == "/readyz") return readiness(probe);
    return metrics_page(context);
  };
  // Liveness must answer even when every worker waits on the database.
  dispatch.never_blocks = [](const http::Request& request) { return path_of(request.target) != "/readyz"; };
  // None of these paths takes a request body, so every target gets the small body limit.
  dispatch.body_class = [](std::string_view) { return http::BodyClass::Small; };
  return dispatch;
}

}  // namespace zu::app
