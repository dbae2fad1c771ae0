#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "db/pool.hpp"

namespace zu::db {

// The CREATE statements of every table for a dialect, one per element.
std::vector<std::string> schema_statements(Dialect dialect);

// Creates whatever tables and indexes are missing; existing ones are kept.
Result create_tables(Pool& pool);

}  // namespace zu::db
