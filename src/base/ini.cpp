/*
 * Parses the settings text into a map of sections, each a map of lower-cased keys to values, and
 * serves lookups from it. get reads the run mode's section before the default one. parse works
 * line by line and tracks the current section's map key. Values are trimmed, unquoted and passed
 * through environment substitution as they are stored. find_settings_file and load_settings_file
 * locate and read the file, then hand its text to parse.
 */
#include "base/ini.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace zu {

namespace {

// The empty view is the default section's key in sections_. No section line can produce it,
// because named keys keep their brackets.
constexpr std::string_view default_section;
constexpr std::string_view blanks = " \t\r\f\v";

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  // Both ends are found in the same text, so last is at least first here.
  return text.substr(first, last - first + 1);
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view without_enclosing_quotes(std::string_view value) {
  if (value.empty() || value.front() != '"') return value;
  value.remove_prefix(1);
  // An unmatched opening quote is dropped on its own: "\"abc" gives abc.
  if (!value.empty() && value.back() == '"') value.remove_suffix(1);
  return value;
}

// "${NAME}" or "${NAME||fallback}" as the whole value; anything else is kept.
std::string substitute_environment(std::string_view value, const Settings::Environment& getenv) {
  if (!value.starts_with("${") || !value.ends_with("}")) return std::string(value);
  // Subtracting 3 drops "${" and "}": "${HOME}" gives the inner text HOME.
  const auto inner = value.substr(2, value.size() - 3);
  const auto bars = inner.find("||");
  // With no "||", substr(0, npos) takes the whole inner text as the name.
  const std::string name(trim(inner.substr(0, bars)));
  std::string found = getenv ? getenv(name) : std::string();
  // The fallback applies only when the variable is empty or unset, and is taken untrimmed: "${X||
  // a}" falls back to " a".
  if (found.empty() && bars != std::string_view::npos) return std::string(inner.substr(bars + 2));
  return found;
}

bool is_section_line(std::string_view line) { return line.size() >= 2 && line.front() == '[' && line.back() == ']'; }

// Callers pass only trimmed, non-empty lines, so front() always has a character to read.
bool is_comment_line(std::string_view line) { return line.front() == '#' || line.front() == ';'; }

// The key of a named section in the map; the default section's key is empty,
// so a section line with an empty name ("[]") opens a section of its own.
std::string section_key(std::string_view name) {
  std::string key(1, '[');
  key += lower(name);
  key += ']';
  return key;
}

}  // namespace

std::string environment_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::string(value) : std::string();
}

bool Settings::parse(std::string_view text, Settings& out, std::string& error, Environment getenv) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // editors on other systems add a BOM
  Settings parsed;
  // loaded_ is set on the new object, so any text that parses counts as loaded, even an empty one.
  parsed.loaded_ = true;
  // The default section exists even when the text has no keys before its first section line.
  parsed.sections_[std::string(default_section)];
  std::string section(default_section);
  std::size_t line_number = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    // A last line without '\n' is still read, and a trailing '\n' ends the loop without an extra
    // empty line.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++line_number;
    const auto line = trim(raw);
    if (line.empty() || is_comment_line(line)) continue;
    if (is_section_line(line)) {
      // A repeated section line reopens the same map, so keys from both parts merge and the later
      // value wins.
      section = section_key(trim(line.substr(1, line.size() - 2)));
      parsed.sections_[section];
      continue;
    }
    const auto equals = line.find('=');
    // A line without '=', or with nothing before it, gets an empty key and is refused.
    const auto key = equals == std::string_view::npos ? std::string_view() : trim(line.substr(0, equals));
    if (key.empty()) {
      error = "settings line " + std::to_string(line_number) + " is not a key = value pair: " + std::string(line);
      return false;
    }
    // Trimming comes before unquoting, so blanks inside the quotes are kept: key = " a " stores "
    // a ".
    const auto value = without_enclosing_quotes(trim(line.substr(equals + 1)));
    // A repeated key in the same section overwrites the earlier value.
    parsed.sections_[section][lower(key)] = substitute_environment(value, getenv);
  }
  // out is assigned only after every line has parsed, so a failure leaves it unchanged.
  out = std::move(parsed);
  return true;
}

std::string Settings::value_in(const std::string& section, const std::string& key) const {
  const auto found_section = sections_.find(section);
  if (found_section == sections_.end()) return {};
  const auto found = found_section->second.find(key);
  return found == found_section->second.end() ? std::string() : found->second;
}

std::string Settings::run_mode() const {
  auto mode = value_in(std::string(default_section), "runmode");
  // An empty runmode and a missing one both give "prod".
  return mode.empty() ? std::string("prod") : mode;
}

std::string Settings::get(std::string_view key) const {
  const auto wanted = lower(key);
  // Run mode "Test" looks in "[test]", since section_key lower-cases it. A key set to empty in
  // that section falls through to the default section's value.
  auto value = value_in(section_key(run_mode()), wanted);
  if (!value.empty()) return value;
  return value_in(std::string(default_section), wanted);
}

std::optional<std::filesystem::path> find_settings_file(const std::filesystem::path& cwd,
                                                        const std::filesystem::path& exe_dir) {
  for (const auto& base : {cwd, exe_dir}) {
    auto candidate = base / "conf" / "app.conf";
    std::error_code ec;
    // Filesystem errors land in ec and are not thrown, so an unreadable path counts as absent.
    if (std::filesystem::exists(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

bool load_settings_file(const std::filesystem::path& file, Settings& out, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = "cannot read settings file " + file.string() + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream content;
  content << in.rdbuf();
  // A read failure partway through the file sets badbit on in.
  if (in.bad()) {
    error = "cannot read settings file " + file.string();
    return false;
  }
  std::string parse_error;
  if (!Settings::parse(content.str(), out, parse_error)) {
    error = file.string() + ": " + parse_error;
    return false;
  }
  return true;
}

}  // namespace zu
