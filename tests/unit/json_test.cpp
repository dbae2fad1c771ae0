/*
 * Tests json::decode, decode_into and encode on records that describe themselves with a static
 * json_fields tuple of key names and member pointers. Decoding is lenient: a body that is not a
 * complete JSON object gives a zero record, unknown keys are skipped, keys match with or without
 * case with an exact match preferred, and a value of the wrong kind zeroes only its own field.
 * Encoding writes every field compactly in declaration order and writes an empty json::List as
 * null. Further tests decode large bodies on several threads, refuse very deep nesting, and check
 * that encoding and decoding round-trip.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"

namespace {

using namespace zu;

// Element type of Sample::lines, used to check how nested records decode.
struct Line {
  std::int32_t id = 0;
  std::string name;
  static constexpr auto json_fields() {
    return std::tuple{json::field("id", &Line::id), json::field("name", &Line::name)};
  }
};

// The key "Location" is capitalised so that exact and case-folded matches can be told apart;
// json::List is tested with bool and ->, like an optional vector.
struct Sample {
  std::string operator_name;
  std::int32_t index = 0;
  std::int64_t big = 0;
  bool flag = false;
  double hours = 0;
  json::List<Line> lines;
  std::string location;
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &Sample::operator_name),
                      json::field("index", &Sample::index),
                      json::field("big", &Sample::big),
                      json::field("flag", &Sample::flag),
                      json::field("hours", &Sample::hours),
                      json::field("lines", &Sample::lines),
                      json::field("Location", &Sample::location)};
  }
};

struct DecodeCase {
  const char* body;
  std::string opuser;
  std::int32_t index;
  bool flag;
  std::size_t lines;  // 0 = null list
  std::string location;
};

// Parameterised over the DecodeCase table below.
class Decoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, FollowsTheRequestRules) {
  const DecodeCase& c = GetParam();
  const Sample s = json::decode<Sample>(c.body);
  EXPECT_EQ(s.operator_name, c.opuser);
  EXPECT_EQ(s.index, c.index);
  EXPECT_EQ(s.flag, c.flag);
  // An absent or null list counts as 0 elements here.
  EXPECT_EQ(s.lines ? s.lines->size() : 0u, c.lines);
  EXPECT_EQ(s.location, c.location);
}

// A body cut short before its closing brace fills nothing, not even the fields read before the
// break. -2147483648 is the lowest 32-bit value and is accepted, while 2147483648 is one past the
// highest and leaves index 0.
INSTANTIATE_TEST_SUITE_P(
    Table, Decoding,
    ::testing::Values(
        // not JSON at all, or cut short: every field zero
        DecodeCase{"opuser=a", "", 0, false, 0, ""}, DecodeCase{R"({"opuser":"a","index":3)", "", 0, false, 0, ""},
        DecodeCase{"", "", 0, false, 0, ""}, DecodeCase{"[1,2]", "", 0, false, 0, ""},
        // ordinary body
        DecodeCase{R"({"opuser":"a","index":3,"flag":true,"lines":[{"id":1},{"id":2}]})", "a", 3, true, 2, ""},
        // keys match without regard to case; unknown keys are ignored
        DecodeCase{R"({"OPUSER":"a","Index":4,"whatever":{"x":[1]},"location":"L"})", "a", 4, false, 0, "L"},
        // an exact key wins over a case-folded one, whatever the order
        DecodeCase{R"({"location":"folded","Location":"exact"})", "", 0, false, 0, "exact"},
        // a value of the wrong kind leaves that field zero and fills the others
        DecodeCase{R"({"opuser":5,"index":"3","flag":1,"Location":"x"})", "", 0, false, 0, "x"},
        // 32-bit fields refuse fractions, exponents and out-of-range numbers
        DecodeCase{R"({"index":1.5,"opuser":"a"})", "a", 0, false, 0, ""},
        DecodeCase{R"({"index":1e2,"opuser":"a"})", "a", 0, false, 0, ""},
        DecodeCase{R"({"index":2147483648,"opuser":"a"})", "a", 0, false, 0, ""},
        DecodeCase{R"({"index":-2147483648,"opuser":"a"})", "a", -2147483648, false, 0, ""},
        // null leaves a field as it is; a list element of the wrong kind is zero
        DecodeCase{R"({"opuser":null,"lines":null,"index":7})", "", 7, false, 0, ""},
        DecodeCase{R"({"lines":[{"id":"x","name":"n"},null,3]})", "", 0, false, 3, ""}));

TEST(Decoding, NestedRecordsKeepTheirOtherFields) {
  // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so the 64-bit field must be
  // read as an integer; the bad id is zeroed and name is still filled.
  const Sample s = json::decode<Sample>(R"({"lines":[{"id":"bad","name":"工序"}],"big":9007199254740993})");
  ASSERT_TRUE(s.lines);
  EXPECT_EQ((*s.lines)[0].id, 0);
  EXPECT_EQ((*s.lines)[0].name, "工序");
  EXPECT_EQ(s.big, 9007199254740993);
}

// Large documents share the parser kept for them; threads decoding at once
// must each get a parser of their own.
TEST(Decoding, LargeDocumentsOnSeveralThreadsAtOnceEachReadTheirOwn) {
  // Each body has 8000 elements, which the assertion below keeps well over 64 KiB.
  constexpr int kThreads = 4;
  std::vector<std::string> bodies;
  for (int t = 0; t < kThreads; ++t) {
    std::string body = R"({"opuser":"t)" + std::to_string(t) + R"(","lines":[)";
    // Ids are t * 10000 + i, so each thread's ids are disjoint: thread 1 runs from 10000 to 17999.
    for (int i = 0; i < 8000; ++i) body += (i ? "," : "") + (R"({"id":)" + std::to_string(t * 10000 + i) + "}");
    bodies.push_back(body + "]}");
  }
  ASSERT_GT(bodies[0].size(), 64u * 1024);
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        const Sample s = json::decode<Sample>(bodies[t]);
        // Checking the name and both end ids is enough to catch a result built from another
        // thread's body.
        const bool own = s.operator_name == "t" + std::to_string(t) && s.lines && s.lines->size() == 8000 &&
                         s.lines->front().id == t * 10000 && s.lines->back().id == t * 10000 + 7999;
        // Each thread writes only its own slot, so the counters need no lock.
        if (!own) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

TEST(Decoding, DeepNestingIsRefusedNotCrashed) {
  // 100000 nested arrays inside an unknown key; the empty opuser shows that the whole body was
  // refused.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const Sample s = json::decode<Sample>(R"({"opuser":"a","x":)" + deep + "}");
  EXPECT_EQ(s.operator_name, "");
}

TEST(Decoding, StoredTextReportsWhetherItDecoded) {
  Line line;
  // decode_into reports success only when every present field decoded.
  EXPECT_TRUE(json::decode_into(R"({"id":4,"name":"a"})", line));
  // The id of the wrong kind makes it report false, yet name is still filled with b.
  EXPECT_FALSE(json::decode_into(R"({"id":"4","name":"b"})", line));
  EXPECT_EQ(line.name, "b");
  EXPECT_FALSE(json::decode_into("not json", line));
}

// The quote, newline and backslash are escaped, % is written as is, and lines is written as null
// while empty.
TEST(Encoding, CompactInDeclarationOrderWithNullLists) {
  Sample s;
  s.operator_name = "50% \"done\"\n\\";
  s.index = -3;
  s.flag = true;
  s.hours = 7.5;
  EXPECT_EQ(json::encode(s), R"({"opuser":"50% \"done\"\n\\","index":-3,"big":0,"flag":true,"hours":7.5,)"
                             R"("lines":null,"Location":""})");
  // An emplaced but empty list is written as [] rather than null.
  s.lines.emplace();
  EXPECT_NE(json::encode(s).find(R"("lines":[])"), std::string::npos);
  s.lines->push_back(Line{1, "甲"});
  EXPECT_NE(json::encode(s).find(R"("lines":[{"id":1,"name":"甲"}])"), std::string::npos);
}

TEST(Encoding, ControlCharactersAndBrokenUtf8StayValidJson) {
  Line line{0, std::string("a\x01") + "\xff" + "b"};
  EXPECT_EQ(json::encode(line),
            "{\"id\":0,\"name\":\"a\\u0001\xEF\xBF\xBD"
            "b\"}");
  // a sequence cut short at the end of the text, after valid text and an escape
  line.name = std::string("甲\"") + "\xe7\x94";
  EXPECT_EQ(json::encode(line), "{\"id\":0,\"name\":\"甲\\\"\xEF\xBF\xBD\xEF\xBF\xBD\"}");
}

TEST(Encoding, RoundTripsThroughTheDecoder) {
  Sample s;
  // Quotes, tab and non-ASCII text exercise escaping in both directions; index is the highest
  // 32-bit value and big lies past 2^53.
  s.operator_name = "用户 \"q\" \t tab";
  s.index = 2147483647;
  s.big = -9007199254740993;
  s.hours = 0.1;
  s.lines = std::vector<Line>{{1, "x"}, {2, ""}};
  const Sample back = json::decode<Sample>(json::encode(s));
  // Compared through their encodings, as Sample defines no equality operator.
  EXPECT_EQ(json::encode(back), json::encode(s));
}

}  // namespace
