// The two background tasks beside requests, in one process over a real SQLite
// file: warning passes and export expiry passes run in loops while request
// threads edit plans, export and download files, and check sessions. Under
// ThreadSanitizer (scripts/test-sanitizers thread) this is where a race
// between the tasks and the handlers would show.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "db/connection_string.hpp"
#include "db/pool.hpp"
#include "db/schema.hpp"
#include "exports/download.hpp"
#include "exports/expiry_task.hpp"
#include "handler/handler.hpp"
#include "plans/handlers.hpp"
#include "plans/warning_task.hpp"
#include "reference/handlers.hpp"
#include "session/authoriser.hpp"
#include "session/registry.hpp"

namespace {

using namespace zu;
namespace fs = std::filesystem;

constexpr const char* kOperator = "后台甲";
constexpr const char* kUuid = "0b6f1c2e-3d4a-4b5c-8d6e-7f8091a2b3c4";

// Builds a JSON request body around the fixed operator fields, so the fragment given must be one
// or more complete members; body(R"("p_id":"")") gives
// {"opuser":"后台甲","opuser_uuid":"…","p_id":""}.
std::string body(const std::string& fields) {
  return std::string(R"({"opuser":")") + kOperator + R"(","opuser_uuid":")" + kUuid + "\"," + fields + "}";
}

// Every request is sent as a POST with an empty third field, and start_call builds the handler's
// call context from the shared services.
http::Response call(const handler::Services& services, http::Response (*handler)(const handler::Call&),
                    const std::string& target, const std::string& request_body) {
  const http::Request request{"POST", target, "", request_body};
  return handler(handler::start_call(services, request));
}

class BackgroundTasks : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID in the directory name keeps parallel test processes apart, and remove_all
    // clears anything an earlier run left behind.
    dir_ = fs::temp_directory_path() / ("zu-background-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "file");
    const db::ConnectionSettings settings{.driver = "sqlite", .database = "test.db"};
    pool_ = std::make_unique<db::Pool>(db::Dialect::Sqlite, db::connection_string(settings, dir_.string()));
    // These setup calls return a false value on success, so ASSERT_FALSE stops the test on the
    // first error.
    ASSERT_FALSE(db::create_tables(*pool_));
    ASSERT_FALSE(
        pool_->exec("INSERT INTO [user] ([username], [password], [role_name], [role_id], [department], "
                    "[department_id], [state], [location]) VALUES (?, 'x', '管理员', 1, '', 0, '', '')",
                    {std::string(kOperator)}));
    // Seeds 200 plans with repair_id B-0 to B-199, and the request threads rely on row ID n
    // carrying repair_id B-(n-1).
    for (int i = 0; i < 200; ++i) {
      ASSERT_FALSE(
          pool_->exec("INSERT INTO [zu_plan] ([data], [repair_id], [if_warn], [location]) "
                      "VALUES ('{}', ?, 0, '澄屿维保')",
                      {"B-" + std::to_string(i)}));
    }
    services_.db = pool_.get();
    services_.export_dir = (dir_ / "file").string();
    services_.authoriser = &authoriser_;
  }
  // The pool is released before the directory is removed, so its database file is closed first.
  void TearDown() override {
    pool_.reset();
    fs::remove_all(dir_);
  }
  fs::path dir_;
  std::unique_ptr<db::Pool> pool_;
  // The authoriser reads the process-wide session registry, which is the same one the request
  // threads record their logins into.
  session::SessionAuthoriser authoriser_{session::sessions()};
  handler::Services services_;
};

TEST_F(BackgroundTasks, RunBesideRequestsWithoutDisturbingThem) {
  std::atomic<bool> stop{false};
  std::atomic<int> passes{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {  // the hourly warning pass, back to back
    while (!stop) {
      // Only completed passes are counted, and the check at the end needs at least one of them
      // within the two seconds.
      if (plans::run_warning_pass(*pool_, plans::today_local()).completed) ++passes;
    }
  });
  threads.emplace_back([&] {  // the expiry pass, with every file already old
    while (!stop) exports::expire_export_files(dir_ / "file", INT64_MAX / 2);
  });
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; !stop; ++n) {
        // The login is recorded again on every round, so the session check in each handler keeps
        // finding the operator.
        session::sessions().record_login(kOperator, kUuid, 1);
        // Spreads the four threads over different plans; for example t=1 and n=5 give (37+5)%200+1
        // = 43, which is edited with repair_id B-42.
        const std::string id = std::to_string(1 + (t * 37 + n) % 200);
        const std::string line = R"({"id":1,"produce_plan":"洗","produce_plan_use_t":"1","times":1})";
        const auto edited = call(services_, plans::update_zu_plan_ex, "/u_zu/update_zu_plan_ex",
                                 body(R"("data":{"id":)" + id + R"(,"repair_id":"B-)" +
                                      std::to_string(std::stoi(id) - 1) + R"(","plan_data":[)" + line + "]}"));
        // An edit counts as successful only when its response body is exactly this text.
        if (edited.body != R"({"r":0,"context":""})") ++failures;
        const auto exported = call(services_, reference::export_sap, "/u_zu/export_sap", body(R"("p_id":"")"));
        const std::size_t name = exported.body.find("\"fileId\":\"");
        if (name == std::string::npos) {
          ++failures;
          continue;
        }
        // The marker "fileId":" is 10 characters long, so the name runs from just after it up to
        // the next quote.
        const std::string file = exported.body.substr(name + 10, exported.body.find('"', name + 10) - name - 10);
        // expiry may have taken it already: an empty body then, never a failure
        call(services_, exports::download_file, "/u_zu/download_file?id=" + file, "");
      }
    });
  }
  // The tasks and requests overlap for two seconds, and then the shared flag stops every loop.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  stop = true;
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  EXPECT_GT(passes, 0);
  std::int32_t rebuilt = 0;
  // SetUp writes no rows to processes, so a positive count shows that the concurrent work wrote
  // some.
  ASSERT_FALSE(pool_->query_int("SELECT COUNT([ID]) FROM [processes]", {}, rebuilt));
  EXPECT_GT(rebuilt, 0);
}

}  // namespace
