/*
 * Fills a Config from Settings key by key; whatever the Config already holds stands as each key's
 * default. Text keys replace a default only when they are non-empty, except server, user, password
 * and database, which are copied as they are. Numbers, switches and lists go through small readers
 * that check each value and, on failure, write one message into error and return false. The checks
 * run as one chain of &&, so the first bad setting stops the rest, and fields read before it keep
 * their new values.
 */
#include "app/config.hpp"

#include <charconv>
#include <limits>

namespace zu::app {

namespace {

// A whole number in [min, max]; an empty value keeps the default.
bool read_number(const Settings& settings, const char* key, long long min, long long max, long long& value,
                 std::string& error) {
  // An absent key and a key set to "" look the same here; both keep the default.
  const std::string text = settings.get(key);
  if (text.empty()) return true;
  long long parsed = 0;
  // from_chars accepts only an optional minus sign and digits. " 5", "+5" and "5s" are therefore
  // refused: for "5s" parsing stops before the s, so end falls short of the text's end. A value
  // beyond long long's range sets ec and is refused as well.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // Both bounds are inclusive. With min 1 and max 65535, "0" and "65536" fail and "65535" passes.
  if (ec != std::errc() || end != text.data() + text.size() || parsed < min || parsed > max) {
    error = "setting " + std::string(key) + " must be a whole number from " + std::to_string(min) + " to " +
            std::to_string(max) + ", not \"" + text + "\"";
    return false;
  }
  // value is written only after every check passes, so a failed read leaves the caller's default
  // untouched.
  value = parsed;
  return true;
}

// Reads key into an integer field of any type. The field's current value goes in as the default,
// so an empty setting writes it back unchanged. The caller's min and max bound what is cast back
// to T.
template <class T>
bool read_into(const Settings& settings, const char* key, long long min, long long max, T& field, std::string& error) {
  long long value = static_cast<long long>(field);
  if (!read_number(settings, key, min, max, value, error)) return false;
  field = static_cast<T>(value);
  return true;
}

// Whole seconds from 1 to 86400. A zero timeout is refused rather than read as "never".
bool read_seconds(const Settings& settings, const char* key, std::chrono::seconds& field, std::string& error) {
  long long value = field.count();
  if (!read_number(settings, key, 1, 86400, value, error)) return false;
  field = std::chrono::seconds(value);
  return true;
}

// An empty setting cannot clear a text field; the default stays.
void read_text(const Settings& settings, const char* key, std::string& field) {
  std::string value = settings.get(key);
  if (!value.empty()) field = std::move(value);
}

// A comma-separated list, blanks around each name dropped; an empty value
// keeps the default.
void read_list(const Settings& settings, const char* key, std::vector<std::string>& field) {
  const std::string value = settings.get(key);
  if (value.empty()) return;
  std::vector<std::string> items;
  std::size_t start = 0;
  for (;;) {
    // Each item runs to the next comma or to the end. Blanks and tabs are trimmed, and an item
    // made only of blanks is dropped, so " a , ,b" gives a and b.
    const std::size_t comma = value.find(',', start);
    std::string item = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const std::size_t first = item.find_first_not_of(" \t");
    const std::size_t last = item.find_last_not_of(" \t");
    if (first != std::string::npos) items.push_back(item.substr(first, last - first + 1));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // The whole default list is replaced. A value of only commas and blanks, such as ",,", therefore
  // leaves an empty list rather than the default.
  field = std::move(items);
}

// true/false, on/off, yes/no or 1/0; an empty value keeps the default.
bool read_switch(const Settings& settings, const char* key, bool& field, std::string& error) {
  const std::string text = settings.get(key);
  if (text.empty()) return true;
  // Matching is exact and case-sensitive, so "True" or "ON" fall through to the error below.
  for (const char* on : {"true", "on", "yes", "1"}) {
    if (text == on) {
      field = true;
      return true;
    }
  }
  for (const char* off : {"false", "off", "no", "0"}) {
    if (text == off) {
      field = false;
      return true;
    }
  }
  error = "setting " + std::string(key) + " must be true or false, not \"" + text + "\"";
  return false;
}

// The five text keys are read first, since they cannot fail. Then come the switch and the numeric
// limits in order, stopping at the first bad one. Retry waits may run up to a day, polling up to
// an hour, one attempt up to 300 seconds, and 256 attempts may run at once.
bool read_notify(const Settings& settings, notify::Settings& out, std::string& error) {
  read_text(settings, "webhook_secret", out.webhook_secret);
  read_text(settings, "smtp_url", out.smtp_url);
  read_text(settings, "smtp_user", out.smtp_user);
  read_text(settings, "smtp_password", out.smtp_password);
  read_text(settings, "mail_from", out.mail_from);
  return read_switch(settings, "notify_enabled", out.enabled, error) &&
         read_into(settings, "notify_max_attempts", 1, 100, out.max_attempts, error) &&
         read_into(settings, "notify_retry_seconds", 1, 86400, out.retry_seconds, error) &&
         read_into(settings, "notify_poll_seconds", 1, 3600, out.poll_seconds, error) &&
         read_into(settings, "notify_timeout_seconds", 1, 300, out.timeout_seconds, error) &&
         read_into(settings, "notify_parallel", 1, 256, out.parallel_deliveries, error);
}

}  // namespace

bool read_config(const Settings& settings, Config& out, std::string& error) {
  // These four are assigned even when empty, so a missing key clears whatever default out held.
  out.server = settings.get("server");
  out.user = settings.get("user");
  out.password = settings.get("password");
  out.database = settings.get("database");
  read_text(settings, "driver", out.driver);
  read_text(settings, "db_port", out.db_port);
  read_text(settings, "tracker_url", out.tracker_url);
  read_text(settings, "instance_name", out.instance_name);
  read_text(settings, "session_store", out.session_store);
  read_text(settings, "export_dir", out.export_dir);
  // The check runs after read_text, so it also covers the default when the key is absent.
  if (out.session_store != "memory" && out.session_store != "database") {
    // The message quotes the value as read, which may be the default.
    error = "setting session_store must be memory or database, not \"" + out.session_store + "\"";
    return false;
  }
  read_text(settings, "listen_address", out.http.address);
  read_text(settings, "ops_address", out.ops_address);
  read_list(settings, "temp_work_importers", out.temp_work_importers);
  read_list(settings, "http_trusted_proxies", out.http.trusted_proxies);
  // limits refers into out.http, so the reads below write the HTTP limits in place.
  http::HttpLimits& limits = out.http.limits;
  // The notice settings come first, then the rest in the order listed. Zero is accepted only by
  // ops_port, db_max_idle, db_idle_grace_ms, db_checkpoint_seconds and audit_retention_days. Some
  // keys fill fields with a unit suffix: password_hash_memory fills password_hash_memory_kib, and
  // login_failure_window and login_max_delay fill the *_seconds fields. The three per-request body
  // limits stop at the largest int32, while the total body and log size limits go higher.
  return read_notify(settings, out.notify, error) && read_into(settings, "port", 1, 65535, out.http.port, error) &&
         read_into(settings, "ops_port", 0, 65535, out.ops_port, error) &&
         read_into(settings, "shutdown_grace_seconds", 1, 86400, out.shutdown_grace_seconds, error) &&
         read_into(settings, "audit_retention_days", 0, 36500, out.audit_retention_days, error) &&
         read_into(settings, "db_max_open", 1, 1000, out.db_max_open, error) &&
         read_into(settings, "db_max_idle", 0, 1000, out.db_max_idle, error) &&
         read_into(settings, "db_idle_grace_ms", 0, 3600000, out.db_idle_grace_ms, error) &&
         read_into(settings, "db_cache_kib", 64, 4 * 1024 * 1024, out.db_cache_kib, error) &&
         read_into(settings, "db_memory_kib", 256, 4 * 1024 * 1024, out.db_memory_kib, error) &&
         read_into(settings, "db_checkpoint_seconds", 0, 86400, out.db_checkpoint_seconds, error) &&
         read_into(settings, "password_hash_passes", 1, 100, out.password_hash_passes, error) &&
         read_into(settings, "password_hash_memory", 8, 4 * 1024 * 1024, out.password_hash_memory_kib, error) &&
         read_into(settings, "password_min_length", 1, 1024, out.password_min_length, error) &&
         read_into(settings, "login_account_failures", 1, 1000000, out.login_account_failures, error) &&
         read_into(settings, "login_address_failures", 1, 1000000, out.login_address_failures, error) &&
         read_into(settings, "login_failure_window", 1, 86400 * 30, out.login_failure_window_seconds, error) &&
         read_into(settings, "login_first_delay_ms", 1, 3600000, out.login_first_delay_ms, error) &&
         read_into(settings, "login_max_delay", 1, 86400, out.login_max_delay_seconds, error) &&
         read_into(settings, "login_tracked_entries", 1, 10000000, out.login_tracked_entries, error) &&
         read_into(settings, "export_max_files", 1, 10000000, out.export_max_files, error) &&
         read_into(settings, "export_max_bytes", 1024, 1LL << 50, out.export_max_bytes, error) &&
         read_into(settings, "log_max_size", 1024, 1LL << 40, out.log_max_size, error) &&
         read_into(settings, "http_workers", 1, 1024, out.http.worker_threads, error) &&
         read_into(settings, "http_io_threads", 1, 64, out.http.io_threads, error) &&
         read_into(settings, "http_header_limit", 1024, 1 << 20, limits.header_limit, error) &&
         read_into(settings, "http_body_limit", 1024, std::numeric_limits<std::int32_t>::max(), limits.body_limit,
                   error) &&
         read_into(settings, "http_record_body_limit", 1024, std::numeric_limits<std::int32_t>::max(),
                   limits.record_body_limit, error) &&
         read_into(settings, "http_small_body_limit", 1024, std::numeric_limits<std::int32_t>::max(),
                   limits.small_body_limit, error) &&
         read_into(settings, "http_body_total_limit", 1024, 1LL << 40, limits.total_body_limit, error) &&
         read_seconds(settings, "http_idle_timeout", limits.idle_timeout, error) &&
         read_seconds(settings, "http_read_timeout", limits.read_timeout, error) &&
         read_seconds(settings, "http_write_timeout", limits.write_timeout, error);
}

// Returns fixed text. The defaults it shows are written into the string, not read from Config, so
// they change only when this text does.
std::string settings_help() {
  return R"(Settings (conf/app.conf under the working directory, else beside the executable;
looked up in the run mode's section, then at the top; runmode defaults to "prod"):
  server              database server                          (empty)
  user                database login                           (empty)
  password            database password                        (empty)
  database            database name; for driver sqlite the database file,
                      relative to the executable's directory   (empty)
  driver              ODBC driver name, or sqlite for the embedded database
                                                               (SQL Server)
  db_port             database port, for drivers whose server name can't carry it
                                                               (empty)
  db_max_open         connections open at once                 (10)
  db_max_idle         idle connections kept open               (3)
  db_idle_grace_ms    milliseconds before connections beyond db_max_idle close
                                                               (1000)
  db_cache_kib        embedded database: page cache per connection, KiB
                                                               (2000)
  db_memory_kib       embedded database: memory of all connections together, KiB
                                                               (4096)
  db_checkpoint_seconds
                      embedded database: seconds between truncations of
                      its write-ahead log, 0 for never         (60)
  password_hash_passes
                      argon2id passes of new password hashes   (2)
  password_hash_memory
                      argon2id memory of new password hashes, KiB
                                                               (65536)
  password_min_length characters a new password needs (postUser, --add-user)
                                                               (8)
  login_account_failures
                      wrong logins of one account within the window before
                      its logins are delayed                   (5)
  login_address_failures
                      the same for one client address         (20)
  login_failure_window
                      seconds over which wrong logins count    (900)
  login_first_delay_ms
                      first delay, in milliseconds; each further wrong
                      login doubles it                         (1000)
  login_max_delay     seconds a delay grows to at most         (300)
  login_tracked_entries
                      accounts, and client addresses, whose wrong logins are
                      remembered at most (the oldest are dropped)
                                                               (10000)
  export_max_files    export files kept at once; an export beyond it is
                      refused                                  (1000)
  export_max_bytes    bytes of export files kept at once; likewise
                                                               (1073741824)
  listen_address      IPv4 or IPv6 address to listen on        (0.0.0.0)
  log_max_size        bytes at which logs/zu.log is rotated    (52428800)
  port                HTTP port                                (8876)
  ops_address         address of the operations listener (/healthz, /readyz,
                      /metrics)                                (127.0.0.1)
  ops_port            its port; 0 turns it off                 (8877)
  shutdown_grace_seconds
                      seconds the requests in progress may take to finish
                      after SIGTERM or SIGINT; then the process exits at
                      once                                     (30)
  audit_retention_days
                      audit rows older than this many days are
                      removed once a day; 0 keeps them all     (0)
  tracker_url         issue tracker address for workbook links (empty)
  instance_name       this instance's name among several on one database;
                      unique, and the same after a restart      (host:port)
  session_store       memory, or database: sessions shared by every instance
                      on the database                          (memory)
  export_dir          directory of the export files; may be shared by the
                      instances                                (file beside the
                                                               executable)
  notify_enabled      warning notices queued and delivered; they go only to
                      subscriptions (post_subscription)        (true)
  webhook_secret      key of the webhooks' X-Zu-Signature (HMAC-SHA256);
                      empty sends them unsigned; use ${VAR}    (empty)
  smtp_url            mail relay, smtp://host:port or smtps://host:port; STARTTLS
                      when the relay offers it                 (empty)
  smtp_user           its login, when it asks for one          (empty)
  smtp_password       its password; use ${VAR}                 (empty)
  mail_from           sender address of the notices           (zu-server@localhost)
  notify_max_attempts attempts at a notice before it is marked failed
                                                               (8)
  notify_retry_seconds
                      wait after a failed attempt; doubles after each further
                      one, up to an hour                       (60)
  notify_poll_seconds seconds between the delivery task's looks for due
                      notices                                  (5)
  notify_timeout_seconds
                      seconds one attempt may take, connecting included
                                                               (10)
  notify_parallel     attempts in progress at once             (16)
  temp_work_importers users who may import temporary work, comma-separated
                                                               (用户丁,用户己,用户戊)
  http_workers        threads running handlers                 (16)
  http_io_threads     threads reading and writing connections  (1)
  http_header_limit   bytes of request line and headers        (16384)
  http_body_limit     bytes of the body of a batch (the imports, the deletions
                      of many rows)                            (67108864)
  http_record_body_limit
                      bytes of the body of one whole record (plan and task
                      edits and approvals)                     (1048576)
  http_small_body_limit
                      bytes of the body of every other request (65536)
  http_body_total_limit
                      bytes of request bodies held at once across all
                      connections; beyond it 503               (268435456)
  http_trusted_proxies
                      reverse proxies (exact addresses, comma-separated) whose
                      X-Forwarded-For names the client          (empty)
  http_idle_timeout   seconds to wait for a request's header   (60)
  http_read_timeout   seconds to receive a request body        (60)
  http_write_timeout  seconds to send a reply                  (60)
)";
}

}  // namespace zu::app
