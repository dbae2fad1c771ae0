// The handler skeleton: busy flags, operator refusals, reply encoding.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "handler/handler.hpp"
#include "handler/replies.hpp"
#include "session/authoriser.hpp"
#include "session/registry.hpp"

namespace {

using namespace zu;
using namespace zu::handler;
using zu::http::Request;
using zu::http::Response;

// Drives run_json_handler through start_call with small handler functions to check how a
// HandlerSpec's busy flag, operator check and administrator check shape the reply body. Before
// each test the fixture records a login for operator "op" with uuid "uuid-1" in the shared session
// registry and points the Services at a SessionAuthoriser over that registry, so a body passes
// only if its opuser and opuser_uuid match. blocking_import holds a call open: it signals
// g_entered on entry and then waits on g_release, so a second call can meet the flag while it is
// taken. ImportReq and ListResp are read and written through their json_fields tables.
struct ImportReq {
  std::string operator_name;
  std::string operator_uuid;
  std::int32_t rows = 0;
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &ImportReq::operator_name),
                      json::field("opuser_uuid", &ImportReq::operator_uuid), json::field("rows", &ImportReq::rows)};
  }
};

struct ListResp {
  json::List<std::string> data;
  std::int32_t total = 0;
  static constexpr auto json_fields() {
    return std::tuple{json::field("data", &ListResp::data), json::field("total", &ListResp::total)};
  }
};

// Set just before the first call and cleared once that call has signalled, so no later entry sets
// the same promise again.
std::promise<void>* g_entered = nullptr;
// Shared, so every blocked call can wait on the one release.
std::shared_future<void> g_release;

// Answers kDone with the row count as context, so a body with rows 5 gives context "5".
CommonReply blocking_import(const Call&, const ImportReq& request) {
  if (g_entered) g_entered->set_value();
  g_release.wait();
  return CommonReply{kDone, std::to_string(request.rows)};
}

// Answers kNotDone for every request, which shows that a reply of 1 from the work itself still
// clears the flag.
CommonReply forbidden_import(const Call&, const ImportReq&) { return CommonReply{kNotDone, "role"}; }

// Returns one entry and total 1; a refused call shows up instead as the zero ListResp, with data
// null.
ListResp listing(const Call&, const ImportReq&) { return ListResp{std::vector<std::string>{"a"}, 1}; }

class Skeleton : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every valid body below carries exactly this operator name and uuid.
    session::sessions().record_login("op", "uuid-1", 2);
    services_.authoriser = &authoriser_;
  }
  // Builds a POST to /x with an empty query, and hands work on to run_json_handler unchanged.
  Response call(const HandlerSpec& handler_spec, const std::string& body, auto work) {
    Request request{"POST", "/x", "", body};
    const Call c = start_call(services_, request);
    return run_json_handler(handler_spec, c, work);
  }
  session::SessionAuthoriser authoriser_{session::sessions()};
  Services services_;
  BusyFlag flag_;
};

TEST_F(Skeleton, OneImportOfAKindAtATimeAndTheFlagClearsAfterwards) {
  // busy points at the fixture's flag_, so both calls in this test share one flag.
  const HandlerSpec handler_spec{.log_name = "import", .channel = Channel::None, .busy = &flag_};
  std::promise<void> entered;
  std::promise<void> release;
  g_entered = &entered;
  g_release = release.get_future().share();
  // Runs on its own thread because this call blocks until release is set.
  auto first = std::async(std::launch::async, [&] {
    return call(handler_spec, R"({"opuser":"op","opuser_uuid":"uuid-1","rows":5})", blocking_import);
  });
  // Waiting here makes sure the first call holds the flag before the second one is made.
  entered.get_future().wait();
  g_entered = nullptr;
  // The busy reply comes at once, without reading the body.
  EXPECT_EQ(call(handler_spec, "garbage", blocking_import).body, R"({"r":1,"context":""})");
  // Released only after the busy check; releasing earlier would let the first call finish and free
  // the flag.
  release.set_value();
  EXPECT_EQ(first.get().body, R"({"r":0,"context":"5"})");
  EXPECT_FALSE(flag_.busy());
}

TEST_F(Skeleton, RefusedOperatorsGetMinusOneAndLeaveTheFlagIdle) {
  const HandlerSpec handler_spec{.log_name = "import", .channel = Channel::None, .busy = &flag_};
  // A wrong uuid, a body that is not JSON and an operator with no uuid all give r -1, and none of
  // them takes the flag.
  for (const char* body : {R"({"opuser":"op","opuser_uuid":"wrong"})", "not json", R"({"opuser":"x"})"}) {
    EXPECT_EQ(call(handler_spec, body, blocking_import).body, R"({"r":-1,"context":""})") << body;
    EXPECT_FALSE(flag_.busy());
  }
}

TEST_F(Skeleton, AnImportThatAnswersOneStillClearsItsFlag) {
  const HandlerSpec handler_spec{.log_name = "import", .channel = Channel::None, .busy = &flag_};
  EXPECT_EQ(call(handler_spec, R"({"opuser":"op","opuser_uuid":"uuid-1"})", forbidden_import).body,
            R"({"r":1,"context":"role"})");
  EXPECT_FALSE(flag_.busy());
}

TEST_F(Skeleton, AdministratorHandlersRefuseOrdinaryUsers) {
  const HandlerSpec admin{.log_name = "getUsers", .channel = Channel::None, .check = Check::Administrator};
  const HandlerSpec anyone{.log_name = "get_p", .channel = Channel::None};
  const std::string body = R"({"opuser":"op","opuser_uuid":"uuid-1"})";
  // The same logged-in operator is refused by the administrator spec, which answers the zero
  // ListResp, and is served by the plain one.
  EXPECT_EQ(call(admin, body, listing).body, R"({"data":null,"total":0})");
  EXPECT_EQ(call(anyone, body, listing).body, R"({"data":["a"],"total":1})");
}

TEST_F(Skeleton, RepliesAreCompactPlainText) {
  const HandlerSpec handler_spec{.log_name = "x", .channel = Channel::None};
  const Response response = call(handler_spec, R"({"opuser":"op","opuser_uuid":"uuid-1","rows":1})", listing);
  EXPECT_EQ(response.status, 200);
  EXPECT_FALSE(response.content_type);  // the HTTP layer labels it text/plain; charset=utf-8
}

}  // namespace
