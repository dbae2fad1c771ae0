/*
 * Exercises the session layer: a login registry with time windows, password hashes with a
 * plain-text fallback, random session identifiers, a slot queue that serves clients by turns, and
 * a login throttle. The registry and throttle fixtures give their object a lambda that reads the
 * fixture's now field. Tests therefore move time by assigning now instead of sleeping. The
 * concurrency tests use real threads and, for the registry, the real clock. One password hash is
 * computed once and shared by the password tests.
 */
#include "session/fair_slots.hpp"
#include "session/login_throttle.hpp"
#include "session/password.hpp"
#include "session/registry.hpp"
#include "session/uuid.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zu::session::Clock;
using zu::session::SessionRegistry;

// A registry on a hand-moved clock; t0 is the moment of the first login.
class RegistryTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so t0 and now exist before reg. reg's clock
  // reads now on each call, which is what lets at() move the registry's time.
  const Clock::time_point t0 = Clock::time_point{} + 1h;
  Clock::time_point now = t0;
  SessionRegistry reg{[this] { return now; }};

  // Sets time to an offset from t0, not from the current now, so at(27s) after at(20s) lands at t0
  // + 27 s.
  void at(Clock::duration since_t0) { now = t0 + since_t0; }
};

struct WindowCase {
  std::chrono::milliseconds elapsed;
  bool online;         // is_online passes
  bool login_refused;  // still_logged_in
  bool refresh_ok;     // refresh accepted
};

// Reading the table: a login is online for just under 7 s (6900 ms yes, 7000 ms no). It blocks a
// second login for just under 6 s and accepts a refresh until just before 25 s. A fresh registry
// per case keeps one case's refresh from restarting the windows of the next.
TEST_F(RegistryTest, WindowsAtTheirEdges) {
  const WindowCase cases[] = {
      {0ms, true, true, true},        {3000ms, true, true, true},    {5900ms, true, true, true},
      {6000ms, true, false, true},    {6900ms, true, false, true},   {7000ms, false, false, true},
      {20000ms, false, false, true},  {24999ms, false, false, true}, {25000ms, false, false, false},
      {60000ms, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.elapsed.count() << " ms after login");
    SessionRegistry fresh{[this] { return now; }};
    at(0s);
    fresh.record_login("op", "id-1", 2);
    at(c.elapsed);
    EXPECT_EQ(fresh.is_online("op", "id-1"), c.online);
    EXPECT_EQ(fresh.still_logged_in("op"), c.login_refused);
    // refresh changes the record, so it is asked last
    EXPECT_EQ(fresh.refresh("op", "id-1"), c.refresh_ok);
  }
}

// A login stores the current time as refresh_time and an expiry 25 s later, which is the refresh
// edge seen in the window table.
TEST_F(RegistryTest, PutFillsTheRecord) {
  reg.record_login("op", "id-1", 3);
  const auto rec = reg.lookup("op");
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->uuid, "id-1");
  EXPECT_EQ(rec->username, "op");
  EXPECT_EQ(rec->refresh_time, t0);
  EXPECT_EQ(rec->expire_time, t0 + 25s);
  EXPECT_EQ(rec->role, 3);
}

// The refresh at 20 s moves every window. The login stays online until just before 27 s, and a
// refresh at 44 s is accepted because expiry is now 45 s instead of 25 s.
TEST_F(RegistryTest, RefreshRestartsAllWindows) {
  reg.record_login("op", "id-1", 2);
  at(20s);
  ASSERT_FALSE(reg.is_online("op", "id-1"));
  ASSERT_TRUE(reg.refresh("op", "id-1"));
  EXPECT_TRUE(reg.is_online("op", "id-1"));
  EXPECT_TRUE(reg.still_logged_in("op"));

  at(20s + 6900ms);
  EXPECT_TRUE(reg.is_online("op", "id-1"));
  at(27s);
  EXPECT_FALSE(reg.is_online("op", "id-1"));
  at(44s);
  EXPECT_TRUE(reg.refresh("op", "id-1")) << "expiry counts from the refresh";
}

// Neither a wrong identifier at 2 s nor the right one at the 25 s expiry edge changes the stored
// times.
TEST_F(RegistryTest, RefusedRefreshLeavesRecordUnchanged) {
  reg.record_login("op", "id-1", 2);
  at(2s);
  EXPECT_FALSE(reg.refresh("op", "wrong"));
  at(25s);
  EXPECT_FALSE(reg.refresh("op", "id-1"));

  const auto rec = reg.lookup("op");
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->refresh_time, t0);
  EXPECT_EQ(rec->expire_time, t0 + 25s);
  EXPECT_FALSE(reg.is_online("op", "id-1"));
}

// Identifiers are compared byte for byte: empty, shorter, longer, upper-case and space-padded
// forms all fail each of the three checks.
TEST_F(RegistryTest, IdentifierMustMatchExactly) {
  reg.record_login("admin", "0a1b-id", 1);
  at(1s);
  for (const std::string wrong : {"", "0a1b-i", "0a1b-idx", "0A1B-ID", "0a1b-id "}) {
    SCOPED_TRACE("uuid '" + wrong + "'");
    EXPECT_FALSE(reg.is_online("admin", wrong));
    EXPECT_FALSE(reg.is_administrator_online("admin", wrong));
    EXPECT_FALSE(reg.refresh("admin", wrong));
  }
  EXPECT_TRUE(reg.is_administrator_online("admin", "0a1b-id"));
}

// A second login at 6 s, once still_logged_in has gone false, makes the first identifier fail at
// once, not when its own window ends.
TEST_F(RegistryTest, NewLoginReplacesIdentifierAtOnce) {
  reg.record_login("op", "first", 2);
  at(6s);
  ASSERT_FALSE(reg.still_logged_in("op"));
  reg.record_login("op", "second", 2);
  EXPECT_FALSE(reg.is_online("op", "first"));
  EXPECT_FALSE(reg.refresh("op", "first"));
  EXPECT_TRUE(reg.is_online("op", "second"));
  EXPECT_TRUE(reg.still_logged_in("op"));
}

// Roles 2 and 3 never count as administrator, while role 1 does, inside the same 7 s online
// window.
TEST_F(RegistryTest, AdministratorCheckNeedsRoleOne) {
  reg.record_login("user", "u", 2);
  reg.record_login("other", "o", 3);
  reg.record_login("admin", "a", 1);
  at(6900ms);
  EXPECT_TRUE(reg.is_online("user", "u"));
  EXPECT_FALSE(reg.is_administrator_online("user", "u"));
  EXPECT_FALSE(reg.is_administrator_online("other", "o"));
  EXPECT_TRUE(reg.is_administrator_online("admin", "a"));
  at(7s);
  EXPECT_FALSE(reg.is_administrator_online("admin", "a"));
}

TEST_F(RegistryTest, UserNamesAreCaseSensitive) {
  reg.record_login("Alice", "id-A", 1);
  EXPECT_FALSE(reg.is_online("alice", "id-A"));
  EXPECT_FALSE(reg.is_administrator_online("alice", "id-A"));
  EXPECT_FALSE(reg.still_logged_in("alice"));
  EXPECT_FALSE(reg.refresh("alice", "id-A"));

  reg.record_login("alice", "id-a", 2);
  EXPECT_TRUE(reg.is_online("Alice", "id-A"));
  EXPECT_TRUE(reg.is_online("alice", "id-a"));
}

TEST_F(RegistryTest, UnknownUserFailsEverything) {
  EXPECT_FALSE(reg.is_online("ghost", ""));
  EXPECT_FALSE(reg.is_administrator_online("ghost", ""));
  EXPECT_FALSE(reg.still_logged_in("ghost"));
  EXPECT_FALSE(reg.refresh("ghost", ""));
  EXPECT_FALSE(reg.lookup("ghost"));
}

// Four threads make 2000 mixed calls each on three shared names. The test only requires that the
// calls finish and that every name still has a record afterwards. successes is summed so the
// results are used, but its value is not checked.
TEST(SessionRegistryConcurrency, MixedCallsFromSeveralThreads) {
  SessionRegistry reg;  // real clock
  const std::vector<std::string> names = {"a", "b", "c"};
  for (const auto& n : names) reg.record_login(n, n + "-0", 1);

  std::atomic<int> successes{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const auto& name = names[(i + t) % names.size()];
        const std::string uuid = name + "-" + std::to_string(i % 3);
        switch ((i + t) % 4) {
          case 0: reg.record_login(name, uuid, 1 + i % 3); break;
          case 1: successes += reg.refresh(name, uuid); break;
          case 2: successes += reg.is_online(name, uuid); break;
          default: successes += reg.is_administrator_online(name, uuid); break;
        }
        reg.still_logged_in(name);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& n : names) EXPECT_TRUE(reg.lookup(n)) << n;
}

// sessions() returns one object for the whole process, so what is recorded here stays for any
// later test; "global-op" is used by no other test here.
TEST(SessionRegistryGlobal, TheProcessRegistryIsOne) {
  auto& reg = zu::session::sessions();
  EXPECT_EQ(&reg, &zu::session::sessions());
  reg.record_login("global-op", "g-id", 1);
  EXPECT_TRUE(zu::session::sessions().is_online("global-op", "g-id"));
  EXPECT_TRUE(zu::session::sessions().is_administrator_online("global-op", "g-id"));
  EXPECT_FALSE(zu::session::sessions().is_online("global-op", "other"));
}

// ---- passwords ----

class PasswordTest : public ::testing::Test {
 protected:
  // Hashing costs tens of milliseconds; share one hash across the tests.
  static std::string& stored() {
    // A function-local static is built on the first call only, so hash_password runs once for all
    // PasswordTest cases.
    static std::string hash = zu::session::hash_password("s3cret pässword");
    return hash;
  }
};

// Only the exact password verifies: dropping the umlaut fails, and so does an empty string.
TEST_F(PasswordTest, HashVerifiesOnlyTheSamePassword) {
  ASSERT_FALSE(stored().empty());
  EXPECT_TRUE(zu::session::is_password_hash(stored()));
  EXPECT_TRUE(zu::session::verify_password(stored(), "s3cret pässword"));
  EXPECT_FALSE(zu::session::verify_password(stored(), "s3cret password"));
  EXPECT_FALSE(zu::session::verify_password(stored(), ""));
  EXPECT_FALSE(zu::session::verify_password(stored(), stored())) << "a hash-form value is never compared as text";
}

TEST_F(PasswordTest, HashesAreSalted) {
  const auto again = zu::session::hash_password("s3cret pässword");
  EXPECT_NE(again, stored());
  EXPECT_TRUE(zu::session::verify_password(again, "s3cret pässword"));
}

// The default hash form names m=65536, t=2, p=1. The pair {1, 8} yields t=1 and m=8, so its first
// member is the time cost and its second the memory cost. {} restores the default at once. The
// older hash still verifies afterwards, since an argon2id hash string carries its own parameters.
TEST_F(PasswordTest, CostSettingAppliesToNewHashesOnly) {
  EXPECT_TRUE(stored().starts_with("$argon2id$v=19$m=65536,t=2,p=1$")) << stored();
  zu::session::set_password_hash_cost({1, 8});
  const auto cheap = zu::session::hash_password("s3cret pässword");
  zu::session::set_password_hash_cost({});
  EXPECT_TRUE(cheap.starts_with("$argon2id$v=19$m=8,t=1,p=1$")) << cheap;
  EXPECT_TRUE(zu::session::verify_password(cheap, "s3cret pässword"));
  EXPECT_TRUE(zu::session::verify_password(stored(), "s3cret pässword"));
}

TEST_F(PasswordTest, EmbeddedNulIsPartOfThePassword) {
  using namespace std::string_view_literals;
  // The sv literals keep the bytes after the NUL. A plain "ab" literal stops at its end, and that
  // shorter password fails.
  const auto hash = zu::session::hash_password("ab\0cd"sv);
  EXPECT_TRUE(zu::session::verify_password(hash, "ab\0cd"sv));
  EXPECT_FALSE(zu::session::verify_password(hash, "ab"));
}

// Any stored value not in the "$argon2id$" form, "$argon2i$" included, is compared to the password
// as exact text, with case and length counted. An empty stored value accepts only an empty
// password.
TEST(PasswordPlain, LegacyValuesCompareExactly) {
  struct Case {
    const char* stored;
    const char* plain;
    bool ok;
  };
  const Case cases[] = {
      {"secret", "secret", true},
      {"secret", "Secret", false},
      {"secret", "secre", false},
      {"secret", "secret!", false},
      {"", "", true},
      {"", "x", false},
      {"$argon2i$v=19$x", "$argon2i$v=19$x", true},  // not our hash form
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " vs " + c.plain);
    EXPECT_FALSE(zu::session::is_password_hash(c.stored));
    EXPECT_EQ(zu::session::verify_password(c.stored, c.plain), c.ok);
  }
}

// The "$argon2id$" prefix alone marks a value as a hash. A hash that cannot be parsed fails rather
// than being compared as text.
TEST(PasswordPlain, MalformedHashFormFails) {
  EXPECT_TRUE(zu::session::is_password_hash("$argon2id$garbage"));
  EXPECT_FALSE(zu::session::verify_password("$argon2id$garbage", "$argon2id$garbage"));
}

// ---- identifiers ----

TEST(Uuid, CanonicalVersion4AndDistinct) {
  // version nibble 4; variant bits 10xx make the 17th digit one of 8 9 a b
  const std::regex canonical("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const auto id = zu::session::new_session_id();
    ASSERT_EQ(id.size(), 36u) << id;
    ASSERT_TRUE(std::regex_match(id, canonical)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace

namespace {

using zu::session::FairSlots;
using zu::session::LoginThrottle;
using zu::session::ThrottleSettings;

// With one slot taken, three waiters of one client and then one of another:
// the other client's waiter is let in second, not last.
TEST(FairSlots, FreedSlotsGoByTurnsOfClient) {
  FairSlots slots(1);
  auto first = std::make_unique<FairSlots::Hold>(slots, "guesser");
  std::mutex order_lock;
  std::vector<std::string> order;
  std::vector<std::thread> waiters;
  // Each waiter is a thread that blocks in the Hold constructor. The loop spins until waiting()
  // counts it, so the four waiters are queued strictly in call order. The first hold is a
  // unique_ptr so that it can be released at a chosen moment.
  auto wait_as = [&](std::string client, std::size_t queued_before) {
    waiters.emplace_back([&, client] {
      const FairSlots::Hold hold(slots, client);
      std::lock_guard lock(order_lock);
      order.push_back(client);
    });
    while (slots.waiting() < queued_before + 1) std::this_thread::yield();
  };
  for (std::size_t i = 0; i < 3; ++i) wait_as("guesser", i);
  wait_as("user", 3);
  // Freeing the slot starts the chain: each waiter's hold ends with its thread body and lets the
  // next one in.
  first.reset();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(order, (std::vector<std::string>{"guesser", "user", "guesser", "guesser"}));
}

class ThrottleTest : public ::testing::Test {
 protected:
  // Three failures of one account, or five of one address, within 60 s start a delay of 1 s that
  // doubles up to 4 s. At most three entries are kept.
  const Clock::time_point t0 = Clock::time_point{} + 1h;
  Clock::time_point now = t0;
  ThrottleSettings settings{.account_failures = 3,
                            .address_failures = 5,
                            .window = 60s,
                            .first_delay = 1000ms,
                            .max_delay = 4s,
                            .max_entries = 3};
  LoginThrottle throttle{settings, [this] { return now; }};

  // Failures come from address "a" and checks from "b", so in these tests only the account's count
  // can cause a delay.
  void fail(int times, const char* account = "amy", const char* address = "a") {
    for (int i = 0; i < times; ++i) throttle.failed(account, address);
  }
  bool delayed(const char* account = "amy", const char* address = "b") {
    return throttle.check(account, address).delayed;
  }
};

// Trace: failure 3 gives 1000 ms, so the check 999 ms later is delayed and the one 1 ms after that
// is not. Failures 4, 5 and 6 give 2000 ms, 4000 ms and, at the bound, 4000 ms again, each timed
// from the latest failure.
TEST_F(ThrottleTest, DelaysDoubleUpToTheBoundAndALoginClearsTheAccount) {
  fail(2);
  EXPECT_FALSE(delayed());
  // the third failure brings 1 s, each one after it twice the last, up to 4 s
  const std::chrono::milliseconds expected[] = {1000ms, 2000ms, 4000ms, 4000ms};
  for (const auto delay : expected) {
    fail(1);
    now += delay - 1ms;
    EXPECT_TRUE(delayed()) << delay.count();
    now += 1ms;
    EXPECT_FALSE(delayed()) << delay.count();
  }
  fail(1);
  throttle.succeeded("amy");
  EXPECT_FALSE(delayed());
}

// The first two failures are 61 s old when the third arrives, outside the 60 s window, so only one
// counts.
TEST_F(ThrottleTest, FailuresOutsideTheWindowDoNotCount) {
  fail(2);
  now += 61s;
  fail(1);
  EXPECT_FALSE(delayed());
}

// Five accounts fail once each from one address, so no account reaches 3 but the address reaches
// 5, and any account trying from it is delayed. first_of_delay is set only on the first check of
// that delay, and another address is not affected.
TEST_F(ThrottleTest, AnAddressIsDelayedForEveryAccountAndReportedOncePerEpisode) {
  for (const char* account : {"a1", "a2", "a3", "a4", "a5"}) throttle.failed(account, "10.0.0.1");
  const auto first = throttle.check("someone", "10.0.0.1");
  EXPECT_TRUE(first.delayed && first.first_of_delay);
  EXPECT_FALSE(throttle.check("other", "10.0.0.1").first_of_delay);
  EXPECT_FALSE(delayed("someone", "10.0.0.2"));
}

// amy's three failures would delay her, but three later failures fill the three-entry table and
// her entry, the oldest, is gone.
TEST_F(ThrottleTest, TheOldestEntryIsDroppedWhenTheTableIsFull) {
  fail(3, "amy");
  for (const char* account : {"b", "c", "d"}) throttle.failed(account, "x");
  EXPECT_FALSE(delayed("amy"));
}

}  // namespace
