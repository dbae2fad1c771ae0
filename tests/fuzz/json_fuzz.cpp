// The JSON decoder over every request record and every stored record: the
// first byte picks the record, the rest is the text. Whatever the text, the
// decoded record encodes to JSON that decodes back to the same encoding.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "fuzz_check.hpp"
#include "plans/records.hpp"
#include "reference/records.hpp"
#include "review/records.hpp"
#include "base/json.hpp"
#include "session/records.hpp"
#include "tempwork/records.hpp"

namespace {

using namespace zu;

// Every record a request body or a stored `data` text is decoded into.
using Records = std::tuple<
    session::LoginReq, session::LoginOutReq, session::RefreshUserReq, session::getUsersReq,
    session::PostUserReq, session::get_zu_username_req, session::GetMenuReq,
    reference::get_p_Req, reference::post_p_req, reference::del_p_req, reference::import_p_Req,
    reference::get_process_req, reference::import_process_req, reference::update_process_req,
    reference::del_process_req, reference::get_p_process_options_req, reference::get_p_id_options_req,
    reference::get_p_name_req, reference::get_rs_req, reference::post_rs_req,
    plans::import_zu_plan_Req, plans::remove_zu_plan_req, plans::update_zu_plan_req,
    plans::cal_completion_date_req, plans::zu_plan,
    review::get_zu_plan_req, review::approval_provesses_req,
    tempwork::import_zu_temp_plan_Req, tempwork::get_zu_temp_plan_req, tempwork::update_zu_temp_plan_req,
    tempwork::zu_temp_plan>;

template <class Record>
void round_trip(std::string_view text) {
  const Record request = json::decode<Record>(std::string(text));
  const std::string encoded = json::encode(request);
  // valid JSON and valid UTF-8, whatever bytes the stored text held
  simdjson::dom::element root;
  FUZZ_CHECK(json::parse(encoded, root));
  const std::string again = json::encode(json::decode<Record>(encoded));
  FUZZ_CHECK(again == encoded);

  // Stored text is decoded in place; what decodes must be what decode gives.
  Record stored{};
  json::decode_into(text, stored);
  FUZZ_CHECK(json::encode(stored) == encoded);
}

template <std::size_t... I>
void dispatch(std::size_t which, std::string_view text, std::index_sequence<I...>) {
  ((which == I ? round_trip<std::tuple_element_t<I, Records>>(text) : void()), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr std::size_t kCount = std::tuple_size_v<Records>;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  dispatch(data[0] % kCount, text, std::make_index_sequence<kCount>{});
  return 0;
}
