#pragma once

// The service's settings file: an INI text with a default section and one
// section per run mode.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zu {

// The process environment's value of `name`, empty when unset.
std::string environment_variable(const std::string& name);

class Settings {
 public:
  using Environment = std::function<std::string(const std::string&)>;

  // Parses `text` into `out`. Rules: "key = value" lines (the value may hold
  // '='), blanks around key and value ignored, "[name]" opens a section,
  // keys before the first section belong to the default section, lines
  // starting with '#' or ';' are comments, a value starting with '"' loses
  // its enclosing quotes, names match without regard to case, a value
  // "${NAME}" is the environment variable NAME and "${NAME||text}" falls
  // back to text when that variable is empty. Any other non-empty line is
  // an error naming its line number; `out` is left unchanged then.
  static bool parse(std::string_view text, Settings& out, std::string& error,
                    Environment getenv = environment_variable);

  // The value in the run mode's section, else the default section's;
  // empty when neither has a non-empty one.
  std::string get(std::string_view key) const;

  // "prod" unless the default section's `runmode` names another.
  std::string run_mode() const;

  // True for settings read from a file, false for the empty stand-in.
  bool loaded() const { return loaded_; }

 private:
  using Section = std::map<std::string, std::string>;

  std::string value_in(const std::string& section, const std::string& key) const;

  std::map<std::string, Section> sections_;  // the default section is "", a named one "[name]"
  bool loaded_ = false;
};

// cwd/conf/app.conf if it exists, else exe_dir/conf/app.conf if it exists.
std::optional<std::filesystem::path> find_settings_file(const std::filesystem::path& cwd,
                                                        const std::filesystem::path& exe_dir);

// Reads and parses `file`; the error names the file and what went wrong.
bool load_settings_file(const std::filesystem::path& file, Settings& out, std::string& error);

}  // namespace zu
