#pragma once
// Statements on tables `sap`, `process` and `rs`, in neutral form (see
// db/dialect.hpp). Conditions built from request filters are appended by
// db::Filter; the lookups that pick "the row read last" order by [ID] so that
// the row they pick is the newest one on every database. Product numbers and
// process names are looked up exactly ("COLLATE BINARY").
#include <string_view>

namespace zu::reference::sql {

// ---- products
inline constexpr std::string_view kProductTable = "sap";
inline constexpr std::string_view kProductColumns = "[ID], [p_id], [p_name]";
inline constexpr std::string_view kProductListOrder = "[ID] DESC";

inline constexpr std::string_view kSelectProductIdsByNumber =
    "SELECT [ID] FROM [sap] WHERE [p_id] = ? COLLATE BINARY ORDER BY [ID]";
inline constexpr std::string_view kInsertProduct = "INSERT INTO [sap] ([p_id], [p_name]) VALUES (?, ?)";
inline constexpr std::string_view kUpdateProduct = "UPDATE [sap] SET [p_id] = ?, [p_name] = ? WHERE [ID] = ?";
inline constexpr std::string_view kDeleteProduct = "DELETE FROM [sap] WHERE [ID] = ?";
inline constexpr std::string_view kSelectProductById = "SELECT [ID], [p_id], [p_name] FROM [sap] WHERE [ID] = ?";
// + filter, in kExportProductsOrder
inline constexpr std::string_view kSelectProductsForExport = "SELECT [ID], [p_id], [p_name] FROM [sap]";
inline constexpr std::string_view kExportProductsOrder = "[ID] ASC";

// ---- standard processes
inline constexpr std::string_view kProcessTable = "process";
inline constexpr std::string_view kProcessColumns = "[ID], [p_id], [p_name], [process_name], [process_t]";
inline constexpr std::string_view kProcessListOrder = "[ID] DESC";

inline constexpr std::string_view kSelectProcessIdsByPair =
    "SELECT [ID] FROM [process] WHERE [p_id] = ? COLLATE BINARY AND [process_name] = ? COLLATE BINARY ORDER BY [ID]";
inline constexpr std::string_view kInsertProcess =
    "INSERT INTO [process] ([p_id], [p_name], [process_name], [process_t]) VALUES (?, ?, ?, ?)";
inline constexpr std::string_view kUpdateWholeProcess =
    "UPDATE [process] SET [p_id] = ?, [p_name] = ?, [process_name] = ?, [process_t] = ? WHERE [ID] = ?";
// A single edit changes the process and its hours, never the product.
inline constexpr std::string_view kUpdateProcessAndHours =
    "UPDATE [process] SET [process_name] = ?, [process_t] = ? WHERE [ID] = ?";
inline constexpr std::string_view kDeleteProcess = "DELETE FROM [process] WHERE [ID] = ?";
inline constexpr std::string_view kSelectProcessById =
    "SELECT [ID], [p_id], [p_name], [process_name], [process_t] FROM [process] WHERE [ID] = ?";
inline constexpr std::string_view kSelectProcessesOfProduct =
    "SELECT [ID], [p_id], [p_name], [process_name], [process_t] FROM [process] WHERE [p_id] = ? COLLATE BINARY ORDER "
    "BY [ID] DESC";
// + optional filter; no order
inline constexpr std::string_view kSelectProcessProductNumbers = "SELECT DISTINCT [p_id] FROM [process]";
inline constexpr std::string_view kSelectProcessProductNames =
    "SELECT DISTINCT [p_name] FROM [process] WHERE [p_id] = ? COLLATE BINARY";
// + filter, in kExportProcessesOrder
inline constexpr std::string_view kSelectProcessesForExport =
    "SELECT [ID], [p_id], [p_name], [process_name], [process_t] FROM [process]";
inline constexpr std::string_view kExportProcessesOrder = "[ID] DESC";

// ---- repair states
// + optional filter, in kRepairStatesOrder
inline constexpr std::string_view kSelectRepairStates = "SELECT [ID], [rs] FROM [rs]";
inline constexpr std::string_view kRepairStatesOrder = "[ID] DESC";
inline constexpr std::string_view kInsertRepairState = "INSERT INTO [rs] ([rs]) VALUES (?)";
inline constexpr std::string_view kUpdateRepairState = "UPDATE [rs] SET [rs] = ? WHERE [ID] = ?";
inline constexpr std::string_view kDeleteRepairState = "DELETE FROM [rs] WHERE [ID] = ?";
inline constexpr std::string_view kSelectRepairStateById = "SELECT [ID], [rs] FROM [rs] WHERE [ID] = ?";

}  // namespace zu::reference::sql
