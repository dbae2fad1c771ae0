#pragma once
// Every setting the service reads, with its default, in one place.
#include <string>

#include "server/http_server.hpp"
#include "server/ini.hpp"

namespace zu::server {

struct Config {
  // The four database settings.
  std::string server;
  std::string user;
  std::string password;
  std::string database;
  std::string driver = "SQL Server";  // ODBC driver name; "sqlite" = the embedded database
  std::string db_port;                // the driver's port attribute, where SERVER can't carry it
  std::string tracker_url;            // issue tracker address for workbook links
  int db_max_open = 10;
  int db_max_idle = 3;
  HttpOptions http;
};

// Reads the settings into a Config. False with `error` naming the setting when
// a number is malformed or out of range.
bool read_config(const Settings& settings, Config& out, std::string& error);

// Lines for --help: every setting with its default.
std::string settings_help();

}  // namespace zu::server
