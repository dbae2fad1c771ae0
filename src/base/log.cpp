#include "base/log.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>

namespace zu::log {

using std::chrono::system_clock;

std::string_view level_mark(Level level) {
    switch (level) {
        case Level::Emergency: return "[M]";
        case Level::Alert: return "[A]";
        case Level::Critical: return "[C]";
        case Level::Error: return "[E]";
        case Level::Warning: return "[W]";
        case Level::Notice: return "[N]";
        case Level::Info: return "[I]";
        case Level::Debug: return "[D]";
    }
    return "[?]";
}

// ---------------------------------------------------------------------------
// Floating point text

namespace {

// The shortest round-trip digits d1d2d3... of a value d1.d2d3... × 10^exponent.
struct ShortestDecimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

template <class F>
ShortestDecimal shortest_decimal(F value) {
    char buffer[64];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    ShortestDecimal decimal;
    if (text.front() == '-') {
        decimal.negative = true;
        text.remove_prefix(1);
    }
    auto e = text.find('e');
    for (char c : text.substr(0, e))
        if (c != '.') decimal.digits += c;
    auto exponent = text.substr(e + 1);
    if (!exponent.empty() && exponent.front() == '+') exponent.remove_prefix(1);
    std::from_chars(exponent.data(), exponent.data() + exponent.size(), decimal.exponent);
    return decimal;
}

std::string exponent_suffix(int exponent, char mark) {
    std::string out(1, mark);
    out += exponent < 0 ? '-' : '+';
    int magnitude = std::abs(exponent);
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
    return out;
}

// Plain decimal for exponents -4..5, scientific otherwise, as Go's %v does.
std::string shortest_general(const ShortestDecimal& decimal, char exponent_mark) {
    std::string out = decimal.negative ? "-" : "";
    const auto& digits = decimal.digits;
    const int count = static_cast<int>(digits.size());
    if (decimal.exponent < -4 || decimal.exponent >= 6) {
        out += digits.front();
        if (count > 1) {
            out += '.';
            out.append(digits, 1);
        }
        return out + exponent_suffix(decimal.exponent, exponent_mark);
    }
    const int point = decimal.exponent + 1;
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= count) {
        out += digits;
        out.append(static_cast<std::size_t>(point - count), '0');
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point));
    }
    return out;
}

template <class F>
std::string float_text_of(F value, char exponent_mark = 'e') {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    return shortest_general(shortest_decimal(value), exponent_mark);
}

}  // namespace

std::string float_text(double value) { return float_text_of(value); }
std::string float_text(float value) { return float_text_of(value); }

// ---------------------------------------------------------------------------
// Message formatting

namespace {

bool is_continuation_byte(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at `at`, or 0 when the bytes there are not one.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if (!is_continuation_byte(static_cast<unsigned char>(text[at + i]))) return 0;
    return length;
}

std::size_t rune_count(std::string_view text) {
    std::size_t count = 0;
    for (char c : text)
        if (!is_continuation_byte(static_cast<unsigned char>(c))) ++count;
    return count;
}

std::string_view first_runes(std::string_view text, std::size_t runes) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_continuation_byte(static_cast<unsigned char>(text[i]))) continue;
        if (seen++ == runes) return text.substr(0, i);
    }
    return text;
}

struct Directive {
    bool minus = false, plus = false, space = false, zero = false, sharp = false;
    std::optional<int> width, precision;
    std::string_view verb;
};

// Fills to the width: blanks on the left, or on the right with '-', or
// zeros between `prefix` (sign, 0x) and `body` when zero padding applies.
std::string pad(const Directive& d, std::string_view prefix, std::string_view body, bool zero_allowed) {
    std::string out(prefix);
    const std::size_t length = rune_count(prefix) + rune_count(body);
    const std::size_t width = d.width ? static_cast<std::size_t>(*d.width) : 0;
    if (length >= width) return out.append(body);
    const std::size_t fill = width - length;
    if (d.minus) return out.append(body).append(fill, ' ');
    if (d.zero && zero_allowed) return out.append(fill, '0').append(body);
    return std::string(fill, ' ').append(out).append(body);
}

std::string bad_verb(std::string_view verb, std::string_view text) {
    return "%!" + std::string(verb) + "(string=" + std::string(text) + ")";
}

std::string sign_of(const Directive& d, bool negative) {
    if (negative) return "-";
    if (d.plus) return "+";
    if (d.space) return " ";
    return "";
}

template <class N>
bool parse_whole(std::string_view text, N& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Integer texts as signed or unsigned 64-bit: the magnitude and its sign.
bool parse_integer(std::string_view text, std::uint64_t& magnitude, bool& negative) {
    std::int64_t signed_value = 0;
    if (parse_whole(text, signed_value)) {
        negative = signed_value < 0;
        magnitude = negative ? std::uint64_t(0) - static_cast<std::uint64_t>(signed_value)
                             : static_cast<std::uint64_t>(signed_value);
        return true;
    }
    negative = false;
    return parse_whole(text, magnitude);
}

std::string render_integer(const Directive& d, std::uint64_t magnitude, bool negative, int base, bool upper) {
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, magnitude, base).ptr;
    std::string digits(buffer, end);
    if (upper)
        for (auto& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (d.precision) {
        if (*d.precision == 0 && magnitude == 0) digits.clear();
        if (digits.size() < static_cast<std::size_t>(*d.precision))
            digits.insert(0, static_cast<std::size_t>(*d.precision) - digits.size(), '0');
    }
    std::string prefix = sign_of(d, negative);
    if (base == 16 && d.sharp) prefix += upper ? "0X" : "0x";
    return pad(d, prefix, digits, !d.precision);
}

std::string render_hex_bytes(const Directive& d, std::string_view text, bool upper) {
    static constexpr char lower_digits[] = "0123456789abcdef";
    static constexpr char upper_digits[] = "0123456789ABCDEF";
    const char* digits = upper ? upper_digits : lower_digits;
    if (d.precision && static_cast<std::size_t>(*d.precision) < text.size()) text = text.substr(0, *d.precision);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (d.space && i > 0) out += ' ';
        if (d.sharp && (d.space || i == 0)) out += upper ? "0X" : "0x";
        const auto byte = static_cast<unsigned char>(text[i]);
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
    return pad(d, "", out, true);
}

std::string render_hex(const Directive& d, std::string_view text) {
    const bool upper = d.verb == "X";
    std::uint64_t magnitude = 0;
    bool negative = false;
    if (parse_integer(text, magnitude, negative)) return render_integer(d, magnitude, negative, 16, upper);
    return render_hex_bytes(d, text, upper);
}

std::string printf_double(const char* format, int precision, double value) {
    int length = std::snprintf(nullptr, 0, format, precision, value);
    if (length < 0) return {};
    std::string out(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, precision, value);
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string float_body(const Directive& d, double value) {
    const char verb = d.verb.front();
    switch (verb) {
        case 'f': case 'F': return printf_double("%.*f", d.precision.value_or(6), value);
        case 'e': return printf_double("%.*e", d.precision.value_or(6), value);
        case 'E': return printf_double("%.*E", d.precision.value_or(6), value);
        case 'g': case 'G':
            if (d.precision) return printf_double(verb == 'g' ? "%.*g" : "%.*G", *d.precision, value);
            return float_text_of(value, verb == 'g' ? 'e' : 'E');
    }
    return {};
}

std::string render_float(const Directive& d, std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);  // "+Inf"
    double value = 0;
    if (!parse_whole(digits, value)) return bad_verb(d.verb, text);
    if (!std::isfinite(value)) return pad(d, "", float_text_of(value), false);
    std::string body = float_body(d, value);
    const bool negative = !body.empty() && body.front() == '-';
    if (negative) body.erase(0, 1);
    return pad(d, sign_of(d, negative), body, true);
}

bool can_backquote(std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '`' || byte == 0x7F || (byte < 0x20 && c != '\t')) return false;
    }
    return true;
}

std::string quoted(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        std::size_t length = utf8_sequence_length(text, i);
        if (length > 1) {
            out.append(text, i, length);
            i += length;
            continue;
        }
        ++i;
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\a': out += "\\a"; continue;
            case '\b': out += "\\b"; continue;
            case '\f': out += "\\f"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '\v': out += "\\v"; continue;
        }
        if (length == 1 && byte >= 0x20 && byte != 0x7F) {
            out += c;
        } else {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
    }
    return out + "\"";
}

std::string render_quoted(const Directive& d, std::string_view text) {
    if (d.sharp && can_backquote(text)) {
        std::string raw;
        raw.reserve(text.size() + 2);
        raw.append(1, '`').append(text).append(1, '`');
        return pad(d, "", raw, false);
    }
    return pad(d, "", quoted(text), false);
}

std::string render(const Directive& d, std::string_view text) {
    if (d.verb.size() != 1) return bad_verb(d.verb, text);
    switch (d.verb.front()) {
        case 'v':
        case 's':
            return pad(d, "", d.precision ? first_runes(text, static_cast<std::size_t>(*d.precision)) : text, true);
        case 'q':
            return render_quoted(d, text);
        case 't':
            if (text == "true" || text == "false") return pad(d, "", text, false);
            return bad_verb(d.verb, text);
        case 'd': {
            std::uint64_t magnitude = 0;
            bool negative = false;
            if (!parse_integer(text, magnitude, negative)) return bad_verb(d.verb, text);
            return render_integer(d, magnitude, negative, 10, false);
        }
        case 'x':
        case 'X':
            return render_hex(d, text);
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
            return render_float(d, text);
    }
    return bad_verb(d.verb, text);
}

constexpr int max_width = 1'000'000;

// Reads a decimal number at `at`; nullopt when absent or unreasonably large.
std::optional<int> read_number(std::string_view format, std::size_t& at, bool& too_large) {
    std::optional<int> number;
    while (at < format.size() && format[at] >= '0' && format[at] <= '9') {
        const int next = number.value_or(0) * 10 + (format[at] - '0');
        if (next > max_width) too_large = true;
        number = too_large ? max_width : next;
        ++at;
    }
    return number;
}

// Parses flags, width, precision and verb after a '%'; appends notes about a
// malformed width or precision to `out`. False when the format ends first.
bool read_directive(std::string_view format, std::size_t& at, Directive& d, std::string& out) {
    for (; at < format.size(); ++at) {
        const char c = format[at];
        if (c == '-') d.minus = true;
        else if (c == '+') d.plus = true;
        else if (c == ' ') d.space = true;
        else if (c == '0') d.zero = true;
        else if (c == '#') d.sharp = true;
        else break;
    }
    bool too_large = false;
    d.width = read_number(format, at, too_large);
    if (too_large) {
        out += "%!(BADWIDTH)";
        d.width.reset();
    }
    if (at < format.size() && format[at] == '.') {
        ++at;
        too_large = false;
        d.precision = read_number(format, at, too_large).value_or(0);
        if (too_large) {
            out += "%!(BADPREC)";
            d.precision.reset();
        }
    }
    if (at >= format.size()) return false;
    const std::size_t length = std::max<std::size_t>(1, utf8_sequence_length(format, at));
    d.verb = format.substr(at, length);
    at += length;
    return true;
}

std::string extra_values(const std::vector<std::string>& values, std::size_t first) {
    std::string out = "%!(EXTRA ";
    for (std::size_t i = first; i < values.size(); ++i) {
        if (i > first) out += ", ";
        out += "string=" + values[i];
    }
    return out + ")";
}

std::string apply_format(std::string_view format, const std::vector<std::string>& values) {
    std::string out;
    std::size_t next_value = 0;
    std::size_t at = 0;
    while (at < format.size()) {
        const auto percent = format.find('%', at);
        out.append(format.substr(at, percent - at));
        if (percent == std::string_view::npos) break;
        at = percent + 1;
        Directive d;
        if (!read_directive(format, at, d, out)) {
            out += "%!(NOVERB)";
            break;
        }
        if (d.verb == "%") {
            out += '%';
        } else if (next_value >= values.size()) {
            out += "%!" + std::string(d.verb) + "(MISSING)";
        } else {
            out += render(d, values[next_value++]);
        }
    }
    if (next_value < values.size()) out += extra_values(values, next_value);
    return out;
}

}  // namespace

std::string format_message(std::string_view message, const std::vector<std::string>& values) {
    if (values.empty()) return std::string(message);
    if (message.find('%') != std::string_view::npos && message.find("%%") == std::string_view::npos)
        return apply_format(message, values);
    std::string out(message);
    for (const auto& value : values) {
        out += ' ';
        out += value;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Line form

namespace {

std::string base_name(std::string_view file) {
    const auto slash = file.find_last_of('/');
    return std::string(slash == std::string_view::npos ? file : file.substr(slash + 1));
}

}  // namespace

std::string format_line(system_clock::time_point time, Level level, std::optional<std::string_view> source,
                        std::string_view message) {
    const auto whole_seconds = std::chrono::floor<std::chrono::seconds>(time);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time - whole_seconds).count();
    const std::tm local = local_time(time);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d.%03d ", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    std::string line = stamp;
    line += level_mark(level);
    line += ' ';
    if (source) {
        line += '[';
        line += *source;
        line += "] ";
    }
    line += ' ';
    line += message;
    line += '\n';
    return line;
}

// ---------------------------------------------------------------------------
// Process-wide logger

namespace {

struct ProcessLog {
    std::mutex mutex;
    std::unique_ptr<RotatingFile> file;
    bool include_source = false;
    std::atomic<bool> enabled{false};
};

// Never destroyed: the midnight thread and late log calls may outlive main().
ProcessLog& process_log() {
    static auto* log = new ProcessLog;
    return *log;
}

system_clock::time_point next_local_midnight(system_clock::time_point now) {
    std::tm local = local_time(now);
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    local.tm_mday += 1;
    local.tm_isdst = -1;
    const std::time_t midnight = std::mktime(&local);
    if (midnight == std::time_t(-1)) return now + std::chrono::hours(1);
    return system_clock::from_time_t(midnight);
}

[[noreturn]] void watch_midnights() {
    for (;;) {
        const auto midnight = next_local_midnight(system_clock::now());
        while (system_clock::now() < midnight) std::this_thread::sleep_until(midnight);
        auto& log = process_log();
        std::lock_guard lock(log.mutex);
        if (log.file) log.file->rotate_if_new_day();
    }
}

void start_midnight_watch() {
    static std::once_flag started;
    std::call_once(started, [] {
        try {
            std::thread(watch_midnights).detach();
        } catch (const std::system_error& e) {
            std::fprintf(stderr, "log midnight rotation not started: %s\n", e.what());
        }
    });
}

}  // namespace

bool detail::enabled() { return process_log().enabled.load(std::memory_order_acquire); }

void open(const std::filesystem::path& file, bool include_source) {
    open(file, include_source, RotationLimits{});
}

void open(const std::filesystem::path& file, bool include_source, const RotationLimits& limits) {
    auto opened = std::make_unique<RotatingFile>(file, limits);
    if (!opened->is_open()) opened.reset();
    auto& log = process_log();
    {
        std::lock_guard lock(log.mutex);
        log.file = std::move(opened);
        log.include_source = include_source;
        log.enabled.store(log.file != nullptr, std::memory_order_release);
    }
    start_midnight_watch();
}

void write(Level level, std::source_location where, std::string_view message) {
    auto& log = process_log();
    std::lock_guard lock(log.mutex);
    if (!log.file) return;
    std::optional<std::string_view> source;
    std::string position;
    if (log.include_source) {
        position = base_name(where.file_name()) + ":" + std::to_string(where.line());
        source = position;
    }
    log.file->write(format_line(log.file->now(), level, source, message));
}

}  // namespace zu::log
