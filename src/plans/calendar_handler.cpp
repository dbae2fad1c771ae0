/*
 * Answers the completion-date request: from a start date text and a count of working days, it
 * replies with the date reached, written with slashes. If the count is missing, does not parse or
 * is not above zero, the reply is the start date itself. Otherwise it loads the holiday calendar
 * from the start date's key onward and advances the start by that many working days. On the way it
 * prints the month name, the holiday query with its key and the loaded declarations. An empty
 * start date gives a default reply, and a failed load or an unreachable date gives an empty date.
 */
#include <algorithm>
#include <string>

#include "base/console.hpp"
#include "base/log.hpp"
#include "plans/calendar.hpp"
#include "plans/handlers.hpp"
#include "plans/records.hpp"
#include "plans/sql.hpp"
#include "plans/storage.hpp"

namespace zu::plans {

namespace {

constexpr handler::HandlerSpec kCalCompletionDate{.log_name = "cal_completion_date"};

// The service's time layout at midnight: the form the reply is cut from.
std::string start_text_of(std::string bt) {
  // A start written YYYY/MM/DD becomes YYYY-MM-DD 00:00:00. This is the same layout date_time_text
  // produces, so reply_text cuts both paths the same way.
  std::replace(bt.begin(), bt.end(), '/', '-');
  return bt + " 00:00:00";
}

std::string month_name(Day day) {
  static constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
  // The civil month counts from 1, so month 3 indexes kMonths[2], "March".
  return kMonths[civil_from_day(day).month - 1];
}

std::string calendar_text(const Calendar& calendar) {
  std::string text = "map[";
  for (const Declaration& declaration : calendar.declarations()) {
    // The text is longer than the four characters of "map[" only after the first entry. Two
    // declarations therefore give "map[k1:t1 k2:t2]", with no leading space.
    if (text.size() > 4) text += ' ';
    text += std::to_string(declaration.key) + ":" + std::to_string(declaration.type);
  }
  return text + "]";
}

// The date-time text after `days` working days from `bt`; empty when the
// calendar can't be read or the date would lie after 9999-12-31.
std::string advanced_text(db::Pool& db, const std::string& bt, std::int64_t days) {
  const Day start = read_date(bt);
  print_line(month_name(start));
  const std::int32_t start_key = date_key(start);
  print_line(std::string(sql::kSelectHolidaysAfter) + " [" + std::to_string(start_key) + "]");
  Calendar calendar;
  if (db::Result error = load_calendar(db, start_key, calendar)) {
    log::error("cal_completion_date err:", *error);
    return "";
  }
  print_line(calendar_text(calendar));
  // An empty optional becomes an empty text, which reply_text passes through unchanged.
  const std::optional<Day> reached = calendar.advance(start, days);
  return reached ? date_time_text(*reached) : "";
}

// Replies carry the date only, with "/" between its parts.
std::string reply_text(std::string text) {
  // A full date-time of 19 characters or more is cut to its first 10, the date. Shorter text,
  // including an empty one, is kept whole.
  if (text.size() >= 19) text.resize(10);
  std::replace(text.begin(), text.end(), '-', '/');
  return text;
}

CompletionDateReply completion_work(const handler::Call& call, const CompletionDateRequest& request) {
  if (request.from_date.empty()) {
    log::info("cal_completion_date req bt 为空");
    return {};
  }
  // A days text that doesn't parse counts as 0, so it takes the zero-or-negative path: the start
  // date comes back unchanged.
  const std::int64_t days = parse_whole_number(request.days).value_or(0);
  const std::string text =
      days <= 0 ? start_text_of(request.from_date) : advanced_text(call.db(), request.from_date, days);
  return CompletionDateReply{reply_text(text)};
}

}  // namespace

http::Response cal_completion_date(const handler::Call& call) {
  return handler::run_json_handler(kCalCompletionDate, call, completion_work);
}

}  // namespace zu::plans
