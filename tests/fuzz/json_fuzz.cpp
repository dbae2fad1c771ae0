// The JSON decoder over every request record and every stored record: the
// first byte picks the record, the rest is the text. Whatever the text, the
// decoded record encodes to JSON that decodes back to the same encoding.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "base/json.hpp"
#include "fuzz_check.hpp"
#include "plans/records.hpp"
#include "reference/records.hpp"
#include "review/records.hpp"
#include "session/records.hpp"
#include "tempwork/records.hpp"

namespace {

using namespace zu;

// Every record a request body or a stored `data` text is decoded into.
using Records =
    std::tuple<session::LoginRequest, session::LogoutRequest, session::RefreshRequest, session::UserListRequest,
               session::UserWriteRequest, session::StaffNamesRequest, session::MenuRequest,
               reference::ProductListRequest, reference::ProductWriteRequest, reference::ProductDeleteRequest,
               reference::ProductImportRequest, reference::ProcessListRequest, reference::ProcessImportRequest,
               reference::ProcessUpdateRequest, reference::ProcessDeleteRequest, reference::ProcessOptionsRequest,
               reference::ProductNumberOptionsRequest, reference::ProductNameRequest, reference::RepairStateListRequest,
               reference::RepairStateWriteRequest, plans::PlanImportRequest, plans::RemoveRequest,
               plans::PlanUpdateRequest, plans::CompletionDateRequest, plans::RepairPlan, review::PlanListRequest,
               review::LineApprovalRequest, tempwork::TaskImportRequest, tempwork::TaskListRequest,
               tempwork::TaskUpdateRequest, tempwork::TemporaryTask>;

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
