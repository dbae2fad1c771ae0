// Start-up: settings, log, database pool, sessions, background tasks, routes,
// then HTTP until the process is stopped from outside.
#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/config.hpp"
#include "app/operations.hpp"
#include "app/request_metrics.hpp"
#include "app/routes.hpp"
#include "audit/retention_task.hpp"
#include "audit/trail.hpp"
#include "base/console.hpp"
#include "base/ini.hpp"
#include "base/log.hpp"
#include "base/module_path.hpp"
#include "db/connection_string.hpp"
#include "db/pool.hpp"
#include "db/schema.hpp"
#include "db/sqlite_upkeep.hpp"
#include "db/task_turns.hpp"
#include "exports/expiry_task.hpp"
#include "exports/file_store.hpp"
#include "http/server.hpp"
#include "notify/delivery_task.hpp"
#include "plans/holiday_file.hpp"
#include "plans/warning_task.hpp"
#include "session/authoriser.hpp"
#include "session/database_sessions.hpp"
#include "session/login_throttle.hpp"
#include "session/password.hpp"
#include "session/registry.hpp"
#include "session/users.hpp"
#include "session/uuid.hpp"

namespace {

using namespace zu;

// Printed by --version and sent as the version label of zu_build_info on /metrics.
constexpr const char* kVersion = "0.1.0";
// How late a buffered line of standard output (one per /test) may appear.
constexpr std::chrono::milliseconds kStdoutFlushInterval{50};

// What the command line asked for. Several commands may be set at once, but main acts on only the
// first in its own order: --init-db, --add-user, --holidays-import, --holidays-export, --backup,
// --audit-verify. role and location matter only to --add-user.
struct Options {
  bool help = false;
  bool version = false;
  bool init_db = false;
  // A set optional means the command was given; its string is the name or file that followed it.
  std::optional<std::string> add_user;
  std::optional<std::string> holidays_import;
  std::optional<std::string> holidays_export;  // "" = standard output
  std::optional<std::string> backup;
  bool audit_verify = false;
  std::string role;
  std::string location;
};

// Printed after a parse error (exit 2), and by --help ahead of the settings list.
constexpr const char* kUsage = R"(Usage: zu-server [option]
  (no option)               serve HTTP
  --init-db                 create the tables on the configured database and exit
  --add-user NAME --role ROLE [--location LOCATION]
                            add an account; its password is read from standard input
  --holidays-import FILE    add or replace the declared days of the holiday
                            calendar from FILE (lines "date,type": dates
                            YYYY-MM-DD or YYYY/MM/DD, type 1 day off or 2 working
                            day), all or nothing, and report the changes
  --holidays-export [FILE]  write the declared days in the same form (standard
                            output without FILE)
  --backup FILE             embedded database: write a consistent copy of it to
                            the new file FILE while the service runs
  --audit-verify            check the audit trail's hash chain: prints the number
                            of rows checked (exit 0) or the first row that
                            doesn't match (exit 1)
  --help                    this text
  --version                 the version
)";

// One pass over the arguments; a repeated option overwrites its earlier value. An option whose
// value is missing makes its condition false and falls into the final branch, so it is reported as
// unknown or incomplete. The value is taken whatever it looks like: "--add-user --role x" makes
// "--role" the user name and then fails on "x".
bool parse_options(int argc, char** argv, Options& options, std::string& error) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Consumes the next argument by advancing i, so the loop's own ++i moves past it; false at the
    // end of the list.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    // Scratch buffer for the options whose value is copied into an optional.
    std::string name;
    if (arg == "--help")
      options.help = true;
    else if (arg == "--version")
      options.version = true;
    else if (arg == "--init-db")
      options.init_db = true;
    else if (arg == "--add-user" && value(name))
      options.add_user = name;
    else if (arg == "--holidays-import" && value(name))
      options.holidays_import = name;
    else if (arg == "--backup" && value(name))
      options.backup = name;
    else if (arg == "--audit-verify")
      options.audit_verify = true;
    else if (arg == "--holidays-export") {
      // The file is optional: the next argument is taken only when it doesn't begin with "--". So
      // "--holidays-export --role x" exports to standard output and still reads --role. A file
      // whose name begins with "--" can't be given here.
      options.holidays_export = "";
      if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) options.holidays_export = args[++i];
    } else if (arg == "--role" && value(options.role))
      continue;
    else if (arg == "--location" && value(options.location))
      continue;
    else {
      error = "unknown or incomplete option: " + arg;
      return false;
    }
  }
  // Checked after the loop, so --role may come before or after --add-user.
  if (options.add_user && options.role.empty()) {
    error = "--add-user needs --role";
    return false;
  }
  return true;
}

// Start-up lines go to standard error when a command's own output (an export
// on standard output, say) must stay clean.
bool g_diagnostics_to_stderr = false;

// Flushes every line so start-up messages appear at once, in order with anything written to the
// other stream.
void diagnostic(const std::string& line) {
  std::FILE* out = g_diagnostics_to_stderr ? stderr : stdout;
  std::fwrite(line.data(), 1, line.size(), out);
  std::fputc('\n', out);
  std::fflush(out);
}

// Command results always go to standard output, whatever g_diagnostics_to_stderr says.
void print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// No settings file at all is fine: the defaults in Config stand. A file that is found but doesn't
// parse stops start-up.
bool load_settings(Settings& settings, const std::string& module_dir) {
  const auto file = find_settings_file(std::filesystem::current_path(), module_dir);
  if (!file) return true;
  std::string error;
  if (load_settings_file(*file, settings, error)) return true;
  std::cerr << "settings file " << file->string() << ": " << error << std::endl;
  return false;
}

// An empty hash means hashing failed, and nothing is written. The role id is derived from the role
// name. operator_name and action go to session::add_user along with the account.
db::Result add_account(db::Pool& db, const std::string& name, const std::string& role, const std::string& location,
                       const std::string& password, const std::string& operator_name, const std::string& action) {
  session::UserAccount user;
  user.username = name;
  user.password = session::hash_password(password);
  if (user.password.empty()) return db::Error{"cannot hash the password", ""};
  user.role_name = role;
  user.role_id = session::role_id_for(role);
  user.location = location;
  return session::add_user(db, user, operator_name, action);
}

// All or nothing: every parse error is listed first, and any error means the database isn't
// touched. The import itself either applies every day or reports its failure. Exit code 0 or 1.
int run_holidays_import(db::Pool& db, const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << file << std::endl;
    return 1;
  }
  // The extra parentheses make this a variable with an iterator range rather than a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> errors;
  const auto days = plans::parse_holiday_file(text, errors);
  for (const auto& error : errors) std::cerr << file << ": " << error << "\n";
  if (!errors.empty()) {
    std::cerr << "nothing written" << std::endl;
    return 1;
  }
  // Filled by import_holidays with how many days were new, changed or already equal.
  plans::HolidayChanges changes;
  if (db::Result error = plans::import_holidays(db, days, changes)) {
    std::cerr << "holiday import failed, nothing written: " << error->text << std::endl;
    return 1;
  }
  print("holidays: " + std::to_string(changes.added) + " added, " + std::to_string(changes.replaced) + " replaced, " +
        std::to_string(changes.unchanged) + " unchanged");
  return 0;
}

// An empty file means standard output. main has already sent diagnostics to standard error for
// this command, so the output holds only the calendar lines.
int run_holidays_export(db::Pool& db, const std::string& file) {
  std::vector<plans::HolidayLine> days;
  if (db::Result error = plans::export_holidays(db, days)) {
    std::cerr << "holiday export failed: " << error->text << std::endl;
    return 1;
  }
  const std::string text = plans::format_holiday_file(days);
  if (file.empty()) {
    std::cout << text << std::flush;
    return 0;
  }
  // An existing file is replaced. A failed write and a failed flush are both reported as "cannot
  // write".
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!(out << text) || !out.flush()) {
    std::cerr << "cannot write " << file << std::endl;
    return 1;
  }
  return 0;
}

// Only the embedded database can be copied this way. With any other dialect it refuses, with exit
// 1.
int run_backup(db::Pool& db, bool embedded, const std::string& file) {
  if (!embedded) {
    std::cerr << "--backup copies the embedded database; back up a database server with its own tools "
                 "(README.md, Backup and restore)"
              << std::endl;
    return 1;
  }
  if (db::Result error = db::embedded::backup_to(db, file)) {
    std::cerr << "backup failed: " << error->text << std::endl;
    return 1;
  }
  print("backup written to " + file);
  return 0;
}

// Three outcomes. broken_at names a row that didn't match. Otherwise intact() false means the
// chain ended wrongly after last_id. Only an intact chain gives exit 0; a database error also
// gives exit 1.
int run_audit_verify(db::Pool& db) {
  audit::Verification verification;
  if (db::Result error = audit::verify(db, verification)) {
    std::cerr << "audit verify failed: " << error->text << std::endl;
    return 1;
  }
  if (verification.broken_at) {
    print("audit chain broken at row " + std::to_string(*verification.broken_at) + ": " + verification.why);
    return 1;
  }
  if (!verification.intact()) {
    print("audit chain broken after row " + std::to_string(verification.last_id) + ": " + verification.why);
    return 1;
  }
  print("audit chain intact: " + std::to_string(verification.checked) + " rows checked");
  return 0;
}

// Only the first line of standard input is read; getline drops its newline. The length rule is the
// one main set from password_min_length before any command runs.
int run_add_user(db::Pool& db, const Options& options) {
  std::string password;
  std::getline(std::cin, password);
  if (password.empty()) {
    std::cerr << "no password on standard input" << std::endl;
    return 1;
  }
  if (!session::long_enough_for_new_password(password)) {
    std::cerr << "the password is too short: password_min_length is the fewest characters" << std::endl;
    return 1;
  }
  if (db::Result error =
          add_account(db, *options.add_user, options.role, options.location, password, "cli", "--add-user")) {
    std::cerr << "add user: " << error->text << std::endl;
    return 1;
  }
  print("user " + *options.add_user + " added");
  return 0;
}

// A new embedded installation gets an administrator whose random password is
// left in a file only the service's user can read.
void create_first_administrator(db::Pool& db, const std::string& database_file) {
  // Runs only while the account table is empty, so it acts once per installation. If the count
  // fails, nothing is created.
  std::int32_t users = 0;
  if (db::Result error = session::count_users(db, users)) {
    print("count users: " + error->text);
    return;
  }
  if (users > 0) return;
  // The random password is a new session id with its '-' characters removed.
  std::string password = session::new_session_id();
  std::erase(password, '-');
  const std::string path = database_file + ".admin-password";
  // Mode 0600, together with the umask 077 set in main. O_TRUNC replaces a file left by an earlier
  // attempt.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) {
    print("cannot write " + path);
    return;
  }
  const std::string content = "admin " + password + "\n";
  // A short write counts as failure. The file is written before the account is added, so an
  // administrator never exists without its password on disk. After a failed write no account is
  // added, and the next start tries again.
  const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  ::close(fd);
  if (!written) return;
  if (db::Result error = add_account(db, "admin", "管理员", "", password, "system", "first_administrator")) {
    print("add administrator: " + error->text);
    return;
  }
  print("administrator admin created; its password is in " + path);
}

// The setting instance_name, or the host's name and the HTTP port: unique
// among instances on one database and the same after a restart.
std::string instance_name(const app::Config& config) {
  if (!config.instance_name.empty()) return config.instance_name;
  std::array<char, 256> host{};
  // host is zero-filled and at most size-1 bytes are written, so the name stays terminated. When
  // gethostname fails the result is ":port".
  if (::gethostname(host.data(), host.size() - 1) != 0) host[0] = '\0';
  return std::string(host.data()) + ":" + std::to_string(config.http.port);
}

}  // namespace

int main(int argc, char** argv) {
  // Memory that a large request took goes back to the system afterwards:
  // blocks from 128 KiB up (bodies, replies, parser buffers) are mapped on
  // their own, as glibc would otherwise raise that threshold after each such
  // block and keep the next ones; and one arena for all threads, because
  // malloc_trim (see give_back_memory_after) can't shrink the top of the
  // per-thread arenas, where every worker would keep the peak of the largest
  // import it decoded. The workers mostly wait on the database, and the
  // per-thread caches still serve small blocks without the arena's lock.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_ARENA_MAX, 1);
  // Everything the service creates (the embedded database and its journals,
  // logs, export files, the first administrator's password) is its user's
  // alone: files 0600, directories 0700.
  ::umask(077);
  // The only failure here is a bad command line. Nothing has touched settings or the database yet.
  Options options;
  std::string error;
  if (!parse_options(argc, argv, options, error)) {
    std::cerr << error << "\n" << kUsage;
    return 2;
  }
  // Answered before the settings and the database, so --help and --version work without either.
  if (options.help) {
    std::cout << kUsage << "\n" << app::settings_help();
    return 0;
  }
  if (options.version) {
    std::cout << "zu-server " << kVersion << std::endl;
    return 0;
  }

  // Any command sends the start-up lines to standard error. Only serving HTTP leaves them on
  // standard output.
  g_diagnostics_to_stderr = options.init_db || options.add_user || options.holidays_import || options.holidays_export ||
                            options.backup || options.audit_verify;
  std::string module_dir;
  std::string module_error;
  // A missing module directory doesn't stop start-up. module_dir stays empty and is still used to
  // find the settings file and build the connection string.
  const bool module_found = modulepath::find_module_directory(module_dir, module_error);

  Settings settings;
  // The return value is whether start-up may continue.
  if (!load_settings(settings, module_dir)) return 1;

  app::Config config;
  if (!app::read_config(settings, config, error)) {
    std::cerr << error << std::endl;
    return 1;
  }
  // These process-wide settings are applied before any command runs. That way --add-user hashes
  // with the configured cost and checks the configured length, just as logins over HTTP do.
  session::set_password_hash_cost({config.password_hash_passes, config.password_hash_memory_kib});
  session::set_minimum_password_length(static_cast<std::size_t>(config.password_min_length));
  session::login_throttle().set_settings(
      session::ThrottleSettings{.account_failures = config.login_account_failures,
                                .address_failures = config.login_address_failures,
                                .window = std::chrono::seconds(config.login_failure_window_seconds),
                                .first_delay = std::chrono::milliseconds(config.login_first_delay_ms),
                                .max_delay = std::chrono::seconds(config.login_max_delay_seconds),
                                .max_entries = static_cast<std::size_t>(config.login_tracked_entries)});

  // The log file is opened only under a known module directory; otherwise log calls have no file
  // of their own.
  if (module_found) {
    diagnostic("modelePath: " + module_dir);
    log::RotationLimits log_limits;
    log_limits.max_size = config.log_max_size;
    log::open(std::filesystem::path(module_dir) / "logs" / "zu.log", settings.loaded(), log_limits);
  } else {
    diagnostic("ModulePath.GetModuleCurrentPath() failed err: " + module_error);
  }

  const db::ConnectionSettings connection{config.driver,   config.server,   config.user,
                                          config.password, config.database, config.db_port};
  // FreeTDS otherwise probes protocol versions and can hang on a server that
  // accepts but never answers; the connection string keeps its usual form.
  if (db::dialect_of(connection) == db::Dialect::SqlServer) ::setenv("TDSVER", "7.4", 0);
  const std::string connection_text = db::connection_string(connection, module_dir);
  // Shown with its secrets masked.
  diagnostic(db::masked(connection_text));
  db::Pool pool(db::dialect_of(connection), connection_text,
                db::PoolLimits{.max_open = config.db_max_open,
                               .max_idle = config.db_max_idle,
                               .idle_grace = std::chrono::milliseconds(config.db_idle_grace_ms),
                               .page_cache_kib = config.db_cache_kib,
                               .memory_limit_kib = config.db_memory_kib,
                               .checkpoint_period = std::chrono::seconds(config.db_checkpoint_seconds)});
  // Start-up ends here when the pool has no ODBC environment.
  if (!pool.ready()) {
    diagnostic("sql open: cannot allocate the ODBC environment");
    return 0;
  }
  log::info("connect success!");

  // Tables are created on every start with the embedded database, and on any database for
  // --init-db. A failure ends the process only for --init-db; otherwise start-up goes on with what
  // exists.
  if (options.init_db || db::is_embedded(connection)) {
    if (db::Result failure = db::create_tables(pool)) {
      diagnostic("create tables: " + failure->text);
      if (options.init_db) return 1;
    } else if (options.init_db) {
      print("tables ready");
      return 0;
    }
  }
  // Each command returns its own exit code without serving HTTP. The order of these tests decides
  // which one runs when several were given.
  if (options.add_user) return run_add_user(pool, options);
  if (options.holidays_import) return run_holidays_import(pool, *options.holidays_import);
  if (options.holidays_export) return run_holidays_export(pool, *options.holidays_export);
  if (options.backup) return run_backup(pool, db::is_embedded(connection), *options.backup);
  if (options.audit_verify) return run_audit_verify(pool);
  // Only when serving, and only for the embedded database.
  if (db::is_embedded(connection)) {
    create_first_administrator(pool, db::embedded_database_file(connection, module_dir));
  }

  // Turns of the background tasks and imports among the instances on this
  // database; what an earlier run of this instance held is free again.
  db::TaskTurns turns(pool, instance_name(config));
  turns.give_back_all();
  log::info("instance:", turns.holder());
  session::DatabaseSessions database_sessions(pool);
  // Any value other than "database" leaves sessions in memory. database_sessions lives until main
  // returns, so it outlasts every request that uses it.
  if (config.session_store == "database") session::use_store(database_sessions);
  // An empty export_dir setting means the store's own directory under the module directory.
  const std::filesystem::path export_dir =
      config.export_dir.empty() ? exports::export_dir(module_dir) : std::filesystem::path(config.export_dir);

  // Before the warning task, whose passes queue notices as the settings say.
  notify::configure(config.notify);
  // Before the delivery task, which hands notices to this transport.
  notify::start_transport();
  // Each task gets the turns so that, with several instances on one database, only the holder of a
  // turn runs that pass.
  std::jthread export_expiry = exports::start_export_expiry(export_dir, &turns);
  std::jthread warning_task = plans::start_warning_task(pool, &turns);
  std::jthread audit_retention = audit::start_retention_task(pool, config.audit_retention_days, &turns);
  // Stays empty when notices are disabled. That is why it is joined only when joinable.
  std::jthread notice_delivery;
  if (config.notify.enabled) notice_delivery = notify::start_delivery_task(pool, config.notify, &turns);

  // services holds pointers to objects local to main. They stay valid because serve_http returns,
  // and its requests finish, before main ends.
  const session::SessionAuthoriser authoriser(session::sessions());
  handler::Services services;
  services.authoriser = &authoriser;
  services.db = &pool;
  services.turns = &turns;
  services.export_dir = export_dir.string();
  services.tracker_url = config.tracker_url;
  services.temp_work_importers = config.temp_work_importers;
  services.export_max_files = static_cast<std::size_t>(config.export_max_files);
  services.export_max_bytes = config.export_max_bytes;

  app::RequestMetrics request_metrics;
  // The application's routes, plus its rules for which requests never block and how large a body
  // each target may have.
  http::Dispatch dispatch{[&services](const http::Request& request) { return app::dispatch(services, request); },
                          app::never_blocks, app::body_class};
  // Each reply's target, status and duration feed the request metrics shown on /metrics.
  dispatch.on_reply = [&request_metrics](std::string_view target, int status, double seconds) {
    request_metrics.observe(target, status, seconds);
  };
  dispatch.in_flight = &request_metrics.in_flight();

  const app::OperationsContext operations{&pool, &request_metrics, export_dir.string(), kVersion};
  app::DatabaseProbe probe(pool, &turns);
  std::vector<http::ExtraListener> extra;
  // The operations listener runs beside the main one only when ops_port isn't 0.
  if (config.ops_port != 0) {
    extra.push_back(http::ExtraListener{config.ops_address, static_cast<unsigned short>(config.ops_port),
                                        app::operations_dispatch(operations, probe)});
  }
  http::StopHooks hooks;
  hooks.grace = std::chrono::seconds(config.shutdown_grace_seconds);
  // Runs at the stop signal while requests drain. Stopping the tasks now lets the joins after
  // serve_http return quickly.
  hooks.on_stop_requested = [&] {
    log::info("shutdown: stop signal; finishing the requests in progress");
    export_expiry.request_stop();
    warning_task.request_stop();
    audit_retention.request_stop();
    notice_delivery.request_stop();
  };

  print("listen server ...");
  // Flushes buffered standard output every kStdoutFlushInterval for as long as the server runs.
  const StdoutFlusher stdout_flusher(kStdoutFlushInterval);
  // Blocks until the process is stopped. A listener that fails logs its reason and ends main.
  if (!http::serve_http(config.http, dispatch, extra, hooks, error)) {
    print("服务器错误");
    log::error("serve http:", error);
    return 0;
  }
  // Each task was asked to stop in on_stop_requested; these joins wait for their passes to end
  // before the turns are given back.
  warning_task.join();
  export_expiry.join();
  if (audit_retention.joinable()) audit_retention.join();
  if (notice_delivery.joinable()) notice_delivery.join();
  // The other instances on the database take them at their next look.
  turns.give_back_all();
  log::info("shutdown: done; requests finished, background tasks stopped");
  return 0;
}
