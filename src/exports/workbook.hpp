#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Kept out of this header so that callers do not see the C library.
struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace zu::exports {

// A cell of a row written by Workbook::append_cells: a blank (formatted)
// cell, text, or a number a chart can plot.
using Cell = std::variant<std::monostate, std::string, double>;

// A chart drawn from the cells of a sheet: each series names its cells as
// formulas ("=sheet1!$B$2:$B$13"), so a person can change and re-plot them.
enum class ChartKind { Line, Column };
struct ChartSeries {
  std::string name;        // a formula naming the cell of the series' name
  std::string categories;  // the x axis' cells
  std::string values;
};
struct Chart {
  ChartKind kind = ChartKind::Line;
  std::string title;
  std::string y_axis_title;
  std::vector<ChartSeries> series;
};

// How a Workbook holds its cells: streamed row by row (memory flat in the
// rows), or all until the file is written, which small workbooks with charts
// need: only then are the charts' values stored beside their cell ranges, as
// readers that don't recalculate (LibreOffice) show them.
enum class WorkbookMemory { Streamed, Whole };

// One worksheet of a Workbook, filled top to bottom by Workbook::append_row.
class Sheet {
 public:
  std::uint32_t rows_written() const { return next_row_; }

 private:
  friend class Workbook;
  lxw_worksheet* worksheet_ = nullptr;
  std::uint32_t next_row_ = 0;
};

// An .xlsx file in the style every export shares: each cell holds text in
// one format (font "宋体" size 11, centred both ways, nothing else set).
// Streamed (the default), the library runs in constant-memory mode, so each
// row goes to a temporary file as soon as the next one starts; memory does
// not grow with the row count, and rows can only be appended, never revisited.
//
// Problems (a bad sheet name, a library error on a cell) are remembered and
// reported by close(); the calls before it never fail loudly.
class Workbook {
 public:
  explicit Workbook(const std::filesystem::path& path, WorkbookMemory memory = WorkbookMemory::Streamed);
  Workbook(Workbook&& other) noexcept;
  Workbook& operator=(Workbook&& other) noexcept;
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;
  // Closes the workbook (writing the file) when close() was not called.
  ~Workbook();

  // Adds a sheet after the existing ones. The reference stays valid for
  // the life of the Workbook.
  Sheet& add_sheet(std::string_view name);

  // Writes the cells as text on the sheet's next row, from column A.
  // An empty string becomes a blank cell that still carries the format.
  void append_row(Sheet& sheet, std::span<const std::string> cells);
  void append_row(Sheet& sheet, std::initializer_list<std::string_view> cells);
  // The same with numbers and blanks among the texts, every cell in the one format.
  void append_cells(Sheet& sheet, std::span<const Cell> cells);

  // Places `chart` on `sheet` with its top left corner at (row, column), both
  // from 0. A chart without series is left out.
  void insert_chart(Sheet& sheet, std::uint32_t row, std::uint16_t column, const Chart& chart);

  // Writes the file. false with a message when anything failed, now or
  // in an earlier call. Further calls return the same result.
  bool close(std::string& error);

 private:
  template <typename Range>
  void write_row(Sheet& sheet, const Range& cells);
  void write_cell(Sheet& sheet, std::uint16_t column, std::string_view text);
  void write_cell_value(Sheet& sheet, std::uint16_t column, const Cell& cell);
  void fail(std::string message);
  void release() noexcept;

  std::string path_;
  lxw_workbook* workbook_ = nullptr;
  lxw_format* format_ = nullptr;
  std::vector<std::unique_ptr<Sheet>> sheets_;
  bool closed_ = false;
  std::string error_;
};

// Excel keeps at most this many characters in a cell.
inline constexpr std::size_t kMaxCellCharacters = 32767;

// text cut after kMaxCellCharacters code points (at a UTF-8 boundary);
// shorter text is returned unchanged.
std::string_view clip_cell_text(std::string_view text);

}  // namespace zu::exports
