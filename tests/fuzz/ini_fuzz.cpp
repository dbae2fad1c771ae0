// The settings file reader. Beside not crashing: it refuses exactly the texts
// that hold a line which is neither blank, a comment, a section nor a key
// with "=", and a plain key of the default section reads back as written.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/ini.hpp"
#include "fuzz_check.hpp"

namespace {

constexpr std::string_view kBlanks = " \t\r\f\v";

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string folded(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

struct Expectation {
  bool parses = true;
  bool keys_checkable = true;                // no run mode and no section of it in play
  std::map<std::string, std::string> plain;  // default-section keys with plain values, last one wins
};

Expectation expected_of(std::string_view text) {
  Expectation out;
  bool in_default = true;
  for (std::string_view raw : lines_of(text)) {
    const std::string_view line = trim(raw);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      in_default = false;
      if (folded(trim(line.substr(1, line.size() - 2))) == "prod") out.keys_checkable = false;
      continue;
    }
    const auto equals = line.find('=');
    if (equals == std::string_view::npos || trim(line.substr(0, equals)).empty()) {
      out.parses = false;
      return out;
    }
    const std::string key = folded(trim(line.substr(0, equals)));
    std::string_view value = trim(line.substr(equals + 1));
    if (key == "runmode") out.keys_checkable = false;
    if (!in_default) continue;
    if (value.starts_with("\"")) {
      value.remove_prefix(1);
      if (value.ends_with("\"")) value.remove_suffix(1);
    }
    if (value.starts_with("${") && value.ends_with("}")) {
      out.plain.erase(key);  // the environment decides; not checked here
      continue;
    }
    out.plain[key] = std::string(value);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto environment = [](const std::string& name) { return name.size() % 2 ? std::string() : "env:" + name; };
  zu::Settings settings;
  std::string error;
  const bool parsed = zu::Settings::parse(text, settings, error, environment);
  const Expectation expected = expected_of(text);
  FUZZ_CHECK(parsed == expected.parses);
  FUZZ_CHECK(parsed || !error.empty());
  if (!parsed || !expected.keys_checkable) return 0;
  for (const auto& [key, value] : expected.plain) {
    FUZZ_CHECK(settings.get(key) == value);
  }
  return 0;
}
