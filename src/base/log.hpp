#pragma once

// The service's one log file: line form, message formatting and the
// process-wide logger over a RotatingFile. Writes are synchronous and
// serialised.

#include <charconv>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/log_file.hpp"

namespace zu::log {

// Most severe first; the service itself writes only Info and Error.
enum class Level { Emergency, Alert, Critical, Error, Warning, Notice, Info, Debug };

// "[M]", "[A]", "[C]", "[E]", "[W]", "[N]", "[I]", "[D]".
std::string_view level_mark(Level level);

// Points the process-wide logger at `file`: creates its directory, opens it for
// appending and starts the midnight rotation check. A file that cannot be
// opened is not reported; log calls are then dropped, as they are before the
// first open(). `include_source` adds "[file:line] " of the caller to lines.
void open(const std::filesystem::path& file, bool include_source);

// Writes one finished message through the process-wide logger.
void write(Level level, std::source_location where, std::string_view message);

// Without values the message is kept; a message with "%" but no "%%" is a
// printf-like format over the value texts (Go fmt conventions for bad,
// missing and extra operands); otherwise each value follows after a blank.
std::string format_message(std::string_view message, const std::vector<std::string>& values);

// "YYYY/MM/DD HH:MM:SS.mmm [I] [file:123]  message\n" in local time, where
// `source` is "file:123"; the bracketed source and its blank are left out
// when `source` is empty.
std::string format_line(std::chrono::system_clock::time_point time, Level level,
                        std::optional<std::string_view> source, std::string_view message);

// Shortest text that reads back to the same value, plain decimal for
// exponents -4..5 and d.ddde±XX otherwise ("1e+06", "0.0001", "+Inf").
std::string float_text(double value);
std::string float_text(float value);

// The plain text of one log value: strings as they are, numbers in decimal,
// bool as true/false, error codes and exceptions as their message, and any
// other type through a `std::string to_log_text(const T&)` found by ADL.
template <class T>
std::string value_text(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_same_v<T, char>) {
        return std::string(1, value);
    } else if constexpr (std::is_pointer_v<T> &&
                         std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char>) {
        return value ? std::string(value) : std::string();
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return std::string(std::string_view(value));
    } else if constexpr (std::is_convertible_v<const T&, std::string>) {
        return std::string(value);
    } else if constexpr (std::is_integral_v<T>) {
        char text[24];
        auto end = std::to_chars(text, text + sizeof text, value).ptr;
        return std::string(text, end);
    } else if constexpr (std::is_floating_point_v<T>) {
        return float_text(static_cast<std::conditional_t<std::is_same_v<T, float>, float, double>>(value));
    } else if constexpr (requires { { to_log_text(value) } -> std::convertible_to<std::string>; }) {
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

// As open() above, with other rotation limits (a small size for soak tests).
void open(const std::filesystem::path& file, bool include_source, const RotationLimits& limits);

namespace detail {

bool enabled();

template <Level level, class... Ts>
void log_call(std::source_location where, std::string_view message, const Ts&... values) {
    if (!enabled()) return;
    if constexpr (sizeof...(Ts) == 0) {
        write(level, where, message);
    } else {
        write(level, where, format_message(message, std::vector<std::string>{value_text(values)...}));
    }
}

}  // namespace detail

// The message of a log call, with the caller's source position captured where
// the call is written.
struct Message {
    template <class Text>
        requires std::is_convertible_v<const Text&, std::string_view>
    Message(const Text& text, std::source_location where = std::source_location::current())
        : text(text), where(where) {}
    std::string_view text;
    std::source_location where;
};

// Log calls: zu::log::info("connect success!"), zu::log::error("import_p Exec
// Error:", err), zu::log::info("%s rows in %d ms", n, ms). Plain functions, so
// that `log::info(line);` is a call and never a declaration.
#define ZU_LOG_CALL(name, level)                                   \
    template <class... Ts>                                        \
    void name(Message message, const Ts&... values) {             \
        detail::log_call<level>(message.where, message.text, values...); \
    }

ZU_LOG_CALL(emergency, Level::Emergency)
ZU_LOG_CALL(alert, Level::Alert)
ZU_LOG_CALL(critical, Level::Critical)
ZU_LOG_CALL(error, Level::Error)
ZU_LOG_CALL(warning, Level::Warning)
ZU_LOG_CALL(notice, Level::Notice)
ZU_LOG_CALL(info, Level::Info)
ZU_LOG_CALL(debug, Level::Debug)

#undef ZU_LOG_CALL

}  // namespace zu::log
