/*
 * Keeps the process's Settings in a function-local static that configure overwrites and settings
 * reads; before configure runs, settings() returns the defaults.
 */
#include "notify/settings.hpp"

namespace zu::notify {

namespace {

Settings& process_settings() {
  static Settings settings;
  return settings;
}

}  // namespace

void configure(const Settings& settings) { process_settings() = settings; }

const Settings& settings() { return process_settings(); }

}  // namespace zu::notify
