#pragma once
#include <cstdint>
#include <string>
#include <tuple>

#include "base/json.hpp"

namespace zu {

// Result codes of every reply that carries one.
enum : std::int32_t {
  kDone = 0,
  kRefused = -1,      // operator check failed, identifier missing, statement failed
  kNotDone = 1,       // busy import, role or ownership forbids, user still logged in
  kAlreadyExists = 2, // an import stopped at a record that exists
};

// The generic reply.
struct CommonResp {
  std::int32_t Ret = 0;
  std::string Context;
  static constexpr auto json_fields() {
    return std::tuple{json::field("r", &CommonResp::Ret), json::field("context", &CommonResp::Context)};
  }
};

}  // namespace zu
