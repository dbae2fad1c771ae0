#pragma once
#include "handler/handler.hpp"

namespace zu::exports {

// /u_zu/download_file: the bytes of an export file named by the form value `id`.
http::Response download_file(const handler::Call& call);

}  // namespace zu::exports
