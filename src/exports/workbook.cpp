/*
 * Wraps libxlsxwriter to write .xlsx workbooks row by row. A Workbook owns the library handle and
 * one centred cell format used for every cell. add_sheet hands out Sheets that track their own
 * next row, and append_row or append_cells write one row there and advance it. Only the first
 * library failure is kept. Writes to a closed workbook, or to a sheet that could not be added, are
 * skipped. close, or the destructor, finishes the file and reports that first error.
 */
#include "exports/workbook.hpp"

#include <type_traits>
#include <utility>

#include <xlsxwriter.h>

namespace zu::exports {
namespace {

constexpr const char* kFontName = "宋体";
constexpr double kFontSize = 11;

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string library_error(std::string_view what, lxw_error code) {
  return std::string(what) + ": " + lxw_strerror(code);
}

}  // namespace

// Cuts text to kMaxCellCharacters UTF-8 characters by counting only bytes that are not
// continuation bytes. Once the count reaches the limit, the text is cut just before the next
// character starts, so no multi-byte character is split.
std::string_view clip_cell_text(std::string_view text) {
  if (text.size() <= kMaxCellCharacters) {
    return text;  // fewer bytes than the limit means fewer characters
  }
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation_byte(text[i])) {
      continue;
    }
    if (characters == kMaxCellCharacters) {
      return text.substr(0, i);
    }
    ++characters;
  }
  return text;
}

Workbook::Workbook(const std::filesystem::path& path, WorkbookMemory memory) : path_(path.string()) {
  lxw_workbook_options options{};
  // In Streamed mode the library's constant_memory option keeps memory low but needs rows written
  // in order. append_row's ever-increasing row meets that need.
  options.constant_memory = memory == WorkbookMemory::Streamed ? LXW_TRUE : LXW_FALSE;
  workbook_ = workbook_new_opt(path_.c_str(), &options);
  if (workbook_ == nullptr) {
    fail("workbook " + path_ + ": cannot create");
    return;
  }
  format_ = workbook_add_format(workbook_);
  if (format_ == nullptr) {
    fail("workbook " + path_ + ": cannot create cell format");
    return;
  }
  format_set_font_name(format_, kFontName);
  format_set_font_size(format_, kFontSize);
  format_set_align(format_, LXW_ALIGN_CENTER);
  format_set_align(format_, LXW_ALIGN_VERTICAL_CENTER);
}

Workbook::Workbook(Workbook&& other) noexcept
    : path_(std::move(other.path_)),
      workbook_(std::exchange(other.workbook_, nullptr)),
      format_(std::exchange(other.format_, nullptr)),
      sheets_(std::move(other.sheets_)),
      closed_(std::exchange(other.closed_, true)),
      error_(std::move(other.error_)) {}

Workbook& Workbook::operator=(Workbook&& other) noexcept {
  if (this != &other) {
    // The workbook held until now is closed first, and any error from that close is discarded.
    release();
    path_ = std::move(other.path_);
    workbook_ = std::exchange(other.workbook_, nullptr);
    format_ = std::exchange(other.format_, nullptr);
    sheets_ = std::move(other.sheets_);
    closed_ = std::exchange(other.closed_, true);
    error_ = std::move(other.error_);
  }
  return *this;
}

Workbook::~Workbook() { release(); }

void Workbook::release() noexcept {
  if (!closed_) {
    std::string ignored;
    close(ignored);
  }
}

Sheet& Workbook::add_sheet(std::string_view name) {
  // A Sheet is returned even when the worksheet cannot be added; its null worksheet makes later
  // row writes do nothing. Sheets are held by unique_ptr, so references stay valid as more sheets
  // are added.
  sheets_.push_back(std::make_unique<Sheet>());
  Sheet& sheet = *sheets_.back();
  if (workbook_ == nullptr || closed_) {
    return sheet;
  }
  std::string sheet_name(name);
  lxw_error invalid = workbook_validate_sheet_name(workbook_, sheet_name.c_str());
  if (invalid != LXW_NO_ERROR) {
    fail(library_error("sheet \"" + sheet_name + "\"", invalid));
    return sheet;
  }
  sheet.worksheet_ = workbook_add_worksheet(workbook_, sheet_name.c_str());
  if (sheet.worksheet_ == nullptr) {
    fail("sheet \"" + sheet_name + "\": cannot add");
  }
  return sheet;
}

void Workbook::append_row(Sheet& sheet, std::span<const std::string> cells) { write_row(sheet, cells); }

void Workbook::append_row(Sheet& sheet, std::initializer_list<std::string_view> cells) { write_row(sheet, cells); }

template <typename Range>
void Workbook::write_row(Sheet& sheet, const Range& cells) {
  if (sheet.worksheet_ == nullptr || closed_) {
    return;
  }
  // Columns count from 0 in the order of the cells. Cell elements go through write_cell_value, and
  // plain text goes through write_cell.
  std::uint16_t column = 0;
  for (const auto& cell : cells) {
    if constexpr (std::is_same_v<std::decay_t<decltype(cell)>, Cell>) {
      write_cell_value(sheet, column, cell);
    } else {
      write_cell(sheet, column, cell);
    }
    ++column;
  }
  ++sheet.next_row_;
}

void Workbook::write_cell(Sheet& sheet, std::uint16_t column, std::string_view text) {
  // worksheet_write_string turns an empty string into a formatted blank
  // cell itself; the format is passed either way so every cell matches.
  std::string value(clip_cell_text(text));
  lxw_error result = worksheet_write_string(sheet.worksheet_, sheet.next_row_, column, value.c_str(), format_);
  if (result != LXW_NO_ERROR) {
    fail(library_error("cell write", result));
  }
}

void Workbook::append_cells(Sheet& sheet, std::span<const Cell> cells) { write_row(sheet, cells); }

void Workbook::write_cell_value(Sheet& sheet, std::uint16_t column, const Cell& cell) {
  lxw_error result = LXW_NO_ERROR;
  // A Cell holding text is clipped like plain text. A number is written as a number, and any other
  // alternative becomes a formatted blank cell.
  if (const auto* text = std::get_if<std::string>(&cell)) {
    write_cell(sheet, column, *text);
    return;
  }
  if (const auto* number = std::get_if<double>(&cell)) {
    result = worksheet_write_number(sheet.worksheet_, sheet.next_row_, column, *number, format_);
  } else {
    result = worksheet_write_blank(sheet.worksheet_, sheet.next_row_, column, format_);
  }
  if (result != LXW_NO_ERROR) {
    fail(library_error("cell write", result));
  }
}

void Workbook::insert_chart(Sheet& sheet, std::uint32_t row, std::uint16_t column, const Chart& chart) {
  // A chart with no series is never added.
  if (sheet.worksheet_ == nullptr || closed_ || workbook_ == nullptr || chart.series.empty()) {
    return;
  }
  lxw_chart* drawn = workbook_add_chart(workbook_, chart.kind == ChartKind::Line ? LXW_CHART_LINE : LXW_CHART_COLUMN);
  if (drawn == nullptr) {
    fail("chart \"" + chart.title + "\": cannot add");
    return;
  }
  chart_title_set_name(drawn, chart.title.c_str());
  // An undefined figure is an empty cell: a gap in the line, not a zero.
  chart_show_blanks_as(drawn, LXW_CHART_BLANKS_AS_GAP);
  if (!chart.y_axis_title.empty()) chart_axis_set_name(drawn->y_axis, chart.y_axis_title.c_str());
  for (const ChartSeries& series : chart.series) {
    lxw_chart_series* added = chart_add_series(drawn, series.categories.c_str(), series.values.c_str());
    if (added == nullptr) {
      fail("chart \"" + chart.title + "\": cannot add a series");
      return;
    }
    chart_series_set_name(added, series.name.c_str());
  }
  const lxw_error result = worksheet_insert_chart(sheet.worksheet_, row, column, drawn);
  if (result != LXW_NO_ERROR) {
    fail(library_error("chart \"" + chart.title + "\"", result));
  }
}

void Workbook::fail(std::string message) {
  if (error_.empty()) {
    error_ = std::move(message);
  }
}

bool Workbook::close(std::string& error) {
  // closed_ is set before closing, so a second call or the destructor never closes the library
  // handle again. Every call still returns the first stored error.
  if (!closed_) {
    closed_ = true;
    if (workbook_ != nullptr) {
      lxw_error result = workbook_close(workbook_);
      workbook_ = nullptr;
      format_ = nullptr;
      if (result != LXW_NO_ERROR) {
        fail(library_error("workbook " + path_, result));
      }
    }
  }
  if (!error_.empty()) {
    error = error_;
    return false;
  }
  return true;
}

}  // namespace zu::exports
