#pragma once

// The service's one log file: line form, message formatting and the
// process-wide logger over a RotatingFile. Writes are synchronous and
// serialised.

#include <array>
#include <charconv>
#include <chrono>
#include <concepts>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "base/log_file.hpp"

namespace zu::log {

// Marked "[E]" and "[I]" in the lines.
enum class Level { Error, Info };

// Points the process-wide logger at `file`: creates its directory, opens it for
// appending and starts the midnight rotation check. A file that cannot be
// opened is not reported; log calls are then dropped, as they are before the
// first open(). `include_source` adds "[file:line] " of the caller to lines;
// `limits` say when the file rotates (a small size for soak tests).
void open(const std::filesystem::path& file, bool include_source, const RotationLimits& limits = {}) noexcept;

// Writes one finished message through the process-wide logger.
void write(Level level, std::source_location where, std::string_view message) noexcept;

// "YYYY/MM/DD HH:MM:SS.mmm [I] [file:123]  message\n" in local time, where
// `source` is "file:123"; the bracketed source and its blank are left out
// when `source` is empty.
std::string format_line(std::chrono::system_clock::time_point time, Level level, std::optional<std::string_view> source,
                        std::string_view message);

// A message with "%" but no "%%" is a format: its verbs %s, %v and %d each
// take the text of the next value. Any other message keeps its text, and the
// values follow it, each after a blank.
constexpr bool is_format(std::string_view message) {
  return message.find('%') != std::string_view::npos && message.find("%%") == std::string_view::npos;
}

// The message with the value texts put in, by the rule above. Log calls have
// their formats checked when compiled; here a "%" that is not a verb with a
// value left is kept as it is, and values left over are dropped.
std::string format_message(std::string_view message, std::span<const std::string> values);

// The plain text of one log value: strings as they are, integers in decimal,
// bool as true/false, error codes and exceptions as their message, and any
// other type through a `std::string to_log_text(const T&)` found by ADL.
template <class T>
std::string value_text(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, char>) {
    return std::string(1, value);
  } else if constexpr (std::is_pointer_v<T> && std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char>) {
    return value ? std::string(value) : std::string();
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string(std::string_view(value));
  } else if constexpr (std::is_convertible_v<const T&, std::string>) {
    return std::string(value);
  } else if constexpr (std::is_integral_v<T>) {
    char text[24];
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
  } else if constexpr (requires {
                         { to_log_text(value) } -> std::convertible_to<std::string>;
                       }) {
    return to_log_text(value);
  } else if constexpr (std::is_same_v<T, std::error_code>) {
    return value.message();
  } else if constexpr (std::is_base_of_v<std::exception, T>) {
    return value.what();
  } else if constexpr (std::is_enum_v<T>) {
    return value_text(static_cast<std::underlying_type_t<T>>(value));
  } else {
    static_assert(sizeof(T) == 0, "no log text for this type: provide std::string to_log_text(const T&)");
  }
}

// What %d accepts: the types whose value text is a decimal integer.
template <class T>
concept IntegerValue = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>;

namespace detail {

// Deliberately not constexpr: a format check that reaches one stops the build
// with the fault in the function's name.
void log_format_verb_is_not_s_v_or_d();
void log_format_needs_one_value_per_verb();
void log_format_d_takes_an_integer();

template <class... Ts>
consteval void check_format(std::string_view message) {
  if (!is_format(message)) return;
  constexpr std::array<bool, sizeof...(Ts)> integers{IntegerValue<Ts>...};
  std::size_t verbs = 0;
  for (auto at = message.find('%'); at != std::string_view::npos; at = message.find('%', at + 1)) {
    const char verb = at + 1 < message.size() ? message[at + 1] : '\0';
    if (verb != 's' && verb != 'v' && verb != 'd') log_format_verb_is_not_s_v_or_d();
    if (verb == 'd' && verbs < integers.size() && !integers[verbs]) log_format_d_takes_an_integer();
    ++verbs;
  }
  if (verbs != sizeof...(Ts)) log_format_needs_one_value_per_verb();
}

}  // namespace detail

// The message of a log call written as a string literal, checked against the
// types of the values when the call is compiled (as std::format_string is),
// with the caller's source position.
template <class... Ts>
class Format {
 public:
  template <std::size_t N>
  consteval Format(const char (&text)[N], std::source_location where = std::source_location::current())
      : text_(text), where_(where) {
    detail::check_format<Ts...>(text_);
  }

  std::string_view text() const { return text_; }
  std::source_location where() const { return where_; }

 private:
  std::string_view text_;
  std::source_location where_;
};

// A message made at run time, written as it is: log::info(line). It takes no
// values, so nothing in it is read as a verb. Arrays are left to Format, so a
// literal is always checked.
class Message {
 public:
  template <class Text>
  requires(!std::is_array_v<Text> && std::is_convertible_v<const Text&, std::string_view>)
      Message(const Text& text, std::source_location where = std::source_location::current())
      : text_(text), where_(where) {}

  std::string_view text() const { return text_; }
  std::source_location where() const { return where_; }

 private:
  std::string_view text_;
  std::source_location where_;
};

namespace detail {

bool enabled() noexcept;

template <class... Ts>
void log_call(Level level, const Format<Ts...>& format, const Ts&... values) noexcept {
  if (!enabled()) return;
  if constexpr (sizeof...(Ts) == 0) {
    write(level, format.where(), format.text());
  } else {
    try {
      const std::array<std::string, sizeof...(Ts)> texts{value_text(values)...};
      write(level, format.where(), format_message(format.text(), texts));
    } catch (...) {
      // A line that can't be made (out of memory) is dropped: logging never
      // turns into a failure of the caller.
    }
  }
}

}  // namespace detail

// Log calls: zu::log::info("connect success!"), zu::log::error("import_p Exec
// Error:", err), zu::log::info("%s rows in %d ms", n, ms), zu::log::info(line).
// Plain functions, so that `log::info(line);` is a call and never a
// declaration.
template <class... Ts>
void info(Format<std::type_identity_t<Ts>...> format, const Ts&... values) noexcept {
  detail::log_call<Ts...>(Level::Info, format, values...);
}

template <class... Ts>
void error(Format<std::type_identity_t<Ts>...> format, const Ts&... values) noexcept {
  detail::log_call<Ts...>(Level::Error, format, values...);
}

void info(Message message) noexcept;
void error(Message message) noexcept;

}  // namespace zu::log
