#pragma once
// Rules over one temporary work task that need no database: what the import
// stores, who may edit a task, what an edit and an approval make of it, how a
// listing shows it and the row the task list workbook writes for it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exports/fee_statement.hpp"
#include "tempwork/records.hpp"

namespace zu::tempwork {

inline constexpr std::string_view kDayWork = "天工";
inline constexpr std::string_view kReturnToStock = "退库";
inline constexpr std::string_view kApproved = "已审核";
inline constexpr std::string_view kNotApproved = "未审核";
inline constexpr std::string_view kYes = "是";
inline constexpr std::string_view kNo = "否";

// ---- import -------------------------------------------------------------------

// Byte-for-byte membership of the importer list.
bool is_importer(const std::vector<std::string>& importers, std::string_view user);

// An existing task with the same return task, product number and serial stops
// the import, except for day work, of which one product may see many days.
bool blocked_by_existing(const TemporaryTask& task);

// "维修任务（return_task,p_id,p_serial）已存在": full-width parentheses, plain commas.
std::string already_exists_text(const TemporaryTask& task);

// The record as the import stores it: recv_date normalised, if_e1 true when
// if_e1_str is "是" (otherwise left as sent). Returns the if_e1 column value,
// which follows the text alone.
std::int32_t prepare_for_import(TemporaryTask& task);

// ---- edit and approval ----------------------------------------------------------

// The task's repairer or the user of one of its lines, byte for byte.
bool is_participant(const TemporaryTask& task, std::string_view user);

enum class EditVerdict { Allowed, NotParticipant, AlreadyApproved };

// Judged on the stored task: administrators may always edit; everybody else
// only a task they take part in that is not approved yet.
EditVerdict edit_verdict(const TemporaryTask& stored, std::string_view user, bool administrator);

// The sent record as the edit stores it: total_work_time recomputed, and a
// completion date marks it done (and approves day work at once).
TemporaryTask edited_task(TemporaryTask sent);

// The stored task with the sent lines, each approved, its total recomputed
// and its state approved; nothing else of `sent` is used.
TemporaryTask approved_task(const TemporaryTask& stored, const TemporaryTask& sent);

// 1 or 0, the column form of a flag.
std::int32_t column_flag(bool value);

// ---- listings and the task list ------------------------------------------------

enum class Listing { Open, Finished };

// A stored date without its first two bytes ("2023/05/01" → "23/05/01");
// two bytes or fewer stay as they are.
std::string shortened_date(std::string_view stored);

// The display form of a page row: dates shortened, no null line list, and
// if_e1_str (open listing) or "未审核" for an empty state (finished listing).
void prepare_for_listing(TemporaryTask& task, Listing listing);

// tracker + "/redmine/issues/" + number; empty for an empty number.
std::string issue_link(std::string_view tracker_url, std::string_view number);

// The 17 headings of the task list workbook.
const std::vector<std::string>& task_list_headings();

// The cells of one task (already prepared for the open listing) in the task list.
std::vector<std::string> task_list_row(const TemporaryTask& task, std::string_view tracker_url);

// ---- the fee statement ---------------------------------------------------------

// One process line of a return-to-stock task on the first sheet; its person
// is the line's user.
exports::FeeLine return_to_stock_line(const TemporaryTask& task, const PlanLine& line);

// A day-work task on the second sheet, paid by its hours; its person is the
// task's repairer.
exports::FeeLine day_work_line(const TemporaryTask& task);

}  // namespace zu::tempwork
