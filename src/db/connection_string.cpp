#include "db/connection_string.hpp"

#include <filesystem>

namespace zu::db {

namespace {

// The registered name of the SQLite ODBC driver.
constexpr const char* kSqliteDriver = "SQLite3";

// Values go in unchanged, unless they hold a character that would end the
// attribute early: then they are braced, as ODBC allows.
std::string attribute_value(const std::string& value) {
  const bool plain = value.find_first_of(";{}") == std::string::npos &&
                     (value.empty() || (value.front() != ' ' && value.back() != ' '));
  if (plain) return value;
  std::string braced = "{";
  for (char c : value) {
    braced.push_back(c);
    if (c == '}') braced.push_back('}');
  }
  return braced + "}";
}

}  // namespace

bool is_embedded(const ConnectionSettings& settings) { return settings.driver == "sqlite"; }

Dialect dialect_of(const ConnectionSettings& settings) {
  return is_embedded(settings) ? Dialect::Sqlite : dialect_for_driver(settings.driver);
}

std::string embedded_database_file(const ConnectionSettings& settings, const std::string& base_dir) {
  std::filesystem::path file(settings.database.empty() ? "zu.db" : settings.database);
  if (file.is_relative()) file = std::filesystem::path(base_dir) / file;
  return file.string();
}

std::string connection_string(const ConnectionSettings& settings, const std::string& base_dir) {
  if (is_embedded(settings)) {
    // WAL lets readers go on beside a writer; Timeout waits out a busy
    // database; StepAPI streams rows instead of loading a whole result.
    return std::string("driver={") + kSqliteDriver +
           "};Database=" + attribute_value(embedded_database_file(settings, base_dir)) +
           ";JournalMode=WAL;Timeout=" + std::to_string(kEmbeddedBusyTimeoutMs) + ";StepAPI=1;SyncPragma=NORMAL";
  }
  std::string text = "driver={" + settings.driver + "};SERVER=" + attribute_value(settings.server) +
                     ";UID=" + attribute_value(settings.user) + ";PWD=" + attribute_value(settings.password) +
                     ";DATABASE=" + attribute_value(settings.database);
  if (!settings.port.empty()) text += ";Port=" + attribute_value(settings.port);
  // psqlODBC reads a whole result at execute unless told to fetch in batches.
  if (dialect_of(settings) == Dialect::PostgreSql) text += ";UseDeclareFetch=1;Fetch=1000";
  return text;
}

std::string masked(const std::string& connection_string) {
  const std::size_t start = connection_string.find("PWD=");
  if (start == std::string::npos) return connection_string;
  const std::size_t value = start + 4;
  std::size_t end = value;
  if (end < connection_string.size() && connection_string[end] == '{') {
    end = connection_string.find('}', end);
    end = end == std::string::npos ? connection_string.size() : end + 1;
  } else {
    end = connection_string.find(';', value);
    if (end == std::string::npos) end = connection_string.size();
  }
  return connection_string.substr(0, value) + "******" + connection_string.substr(end);
}

}  // namespace zu::db
