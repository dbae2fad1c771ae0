#pragma once
// Every setting the service reads, with its default, in one place.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/ini.hpp"
#include "http/server.hpp"
#include "notify/settings.hpp"

namespace zu::app {

struct Config {
  // The four database settings.
  std::string server;
  std::string user;
  std::string password;
  std::string database;
  std::string driver = "SQL Server";  // ODBC driver name; "sqlite" = the embedded database
  std::string db_port;                // the driver's port attribute, where SERVER can't carry it
  std::string tracker_url;            // issue tracker address for workbook links
  // Users who may import temporary work (a built-in access right).
  std::vector<std::string> temp_work_importers{"用户丁", "用户己", "用户戊"};
  std::uintmax_t log_max_size = 52'428'800;  // bytes at which the log file rotates
  int db_max_open = 10;
  int db_max_idle = 3;
  int db_idle_grace_ms = 1000;     // before connections beyond db_max_idle close
  int db_cache_kib = 2000;         // embedded database: page cache per connection
  int db_memory_kib = 4096;        // embedded database: memory of all connections together
  int db_checkpoint_seconds = 60;  // embedded database: write-ahead log truncated (0: never)
  // argon2id cost of new password hashes (libsodium's interactive level)
  unsigned password_hash_passes = 2;
  std::size_t password_hash_memory_kib = 64 * 1024;
  int password_min_length = 8;  // characters of a new password
  // Login guessing: wrong logins allowed per account and per client address
  // within the window, then delays from the first, doubling up to the bound.
  int login_account_failures = 5;
  int login_address_failures = 20;
  int login_failure_window_seconds = 900;
  int login_first_delay_ms = 1000;
  int login_max_delay_seconds = 300;
  int login_tracked_entries = 10000;
  // The export store: files and bytes at most; an export beyond either is refused.
  int export_max_files = 1000;
  std::uint64_t export_max_bytes = 1ULL << 30;
  http::HttpOptions http;
  // The operations listener (/healthz, /readyz, /metrics); port 0 turns it off.
  std::string ops_address = "127.0.0.1";
  int ops_port = 8877;
  // After a stop signal: how long requests in progress may take to finish.
  int shutdown_grace_seconds = 30;
  // Audit rows older than this many days are removed daily; 0 keeps them all.
  int audit_retention_days = 0;
  // Warning notices by webhook and email.
  notify::Settings notify;
  // Several instances on one database: this instance's name (empty: host
  // name and port), where sessions are kept ("memory" or "database"), and the
  // export directory (empty: "file" beside the executable).
  std::string instance_name;
  std::string session_store = "memory";
  std::string export_dir;
};

// Reads the settings into a Config. False with `error` naming the setting when
// a number is malformed or out of range.
bool read_config(const Settings& settings, Config& out, std::string& error);

// Lines for --help: every setting with its default.
std::string settings_help();

}  // namespace zu::app
