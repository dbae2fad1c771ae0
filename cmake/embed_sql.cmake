# Turns the schema files into a C++ source so the executable carries them.
# Usage: cmake -DSQL_DIR=... -DOUT=... -P embed_sql.cmake
set(body "// Generated from sql/*.sql at build time.\n#include <string_view>\nnamespace zu::db::schema_text {\n")
foreach(name sqlite postgresql sqlserver)
  file(READ "${SQL_DIR}/${name}.sql" text)
  string(APPEND body "extern const std::string_view ${name};\nconst std::string_view ${name} = R\"zusql(${text})zusql\";\n")
endforeach()
string(APPEND body "}\n")
file(WRITE "${OUT}.tmp" "${body}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUT}.tmp" "${OUT}")
