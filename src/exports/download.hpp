#pragma once
#include "server/handler.hpp"

namespace zu::exports {

// /u_zu/download_file: the bytes of an export file named by the form value `id`.
server::Response download_file(const server::Call& call);

}  // namespace zu::exports
