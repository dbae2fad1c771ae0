#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "base/json.hpp"

namespace zu {

// Result codes of every reply that carries one.
enum : std::int32_t {
  kDone = 0,
  kRefused = -1,       // operator check failed, identifier missing, statement failed
  kNotDone = 1,        // busy import, role or ownership forbids, user still logged in
  kAlreadyExists = 2,  // an import stopped at a record that exists
};

// The generic reply.
struct CommonReply {
  std::int32_t result = 0;
  std::string context;
  static constexpr std::string_view kSchemaName = "CommonResp";
  static constexpr auto json_fields() {
    return std::tuple{json::field("r", &CommonReply::result), json::field("context", &CommonReply::context)};
  }
};

}  // namespace zu
