/*
 * Tests Settings::parse, which reads key = value text with run-mode sections and ${} environment
 * references, together with find_settings_file and load_settings_file. Lookup cases each parse one
 * text into new Settings, passing fake_environment as the lookup so that results never depend on
 * the process environment. Error cases first parse a valid text, which shows that a failed parse
 * leaves the earlier values in place. The SettingsFile fixture builds a temporary tree with cwd
 * and exe directories, each with a conf folder, and removes it afterwards.
 */
#include "base/ini.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <map>

namespace {

// Unknown names and ZU_EMPTY both give "", so the cases below get a default for both unset and
// empty variables; the map is built once.
std::string fake_environment(const std::string& name) {
  static const std::map<std::string, std::string> variables{{"ZU_PW", "secret"}, {"ZU_EMPTY", ""}};
  auto found = variables.find(name);
  return found == variables.end() ? std::string() : found->second;
}

// name is shown through SCOPED_TRACE, so a failure names its case.
struct LookupCase {
  const char* name;
  const char* text;
  const char* key;
  const char* expected;
};

// The run mode is prod unless runmode says otherwise, so a [prod] value overrides the top level,
// while runmode = dev selects [DEV] whatever its case. A ${} reference is expanded only when it is
// the whole value, quoted or not; inside a longer value it is kept literally.
const LookupCase lookup_cases[] = {
    {"top-level key", "server = db1\n", "server", "db1"},
    {"blanks around key and value", "  user\t=  sa  \n", "user", "sa"},
    {"equals signs inside the value", "password = a=b==c\n", "password", "a=b==c"},
    {"enclosing quotes removed", "password = \"  p w \"\n", "password", "  p w "},
    {"inner quotes kept", "password = a\"b\"\n", "password", "a\"b\""},
    {"comment lines skipped", "# server = no\n; server = no\n   # server = no\nserver = yes\n", "server", "yes"},
    {"keys match without case", "SERVER = db1\n", "Server", "db1"},
    {"run-mode section wins over top level", "server = top\n[prod]\nserver = section\n", "server", "section"},
    {"empty run-mode value falls back to top level", "server = top\n[prod]\nserver =\n", "server", "top"},
    {"other sections are not consulted", "server = top\n[dev]\nserver = dev\n", "server", "top"},
    {"runmode names the section, any case", "runmode = dev\nserver = top\n[DEV]\nServer = dev\n[prod]\nserver = p\n",
     "server", "dev"},
    {"key only in the run-mode section", "[prod]\ndatabase = d\n", "database", "d"},
    {"missing key is empty", "server = a\n", "user", ""},
    {"CRLF line ends", "server = a\r\nuser = b\r\n", "user", "b"},
    {"later duplicate wins", "server = a\nserver = b\n", "server", "b"},
    {"environment variable", "password = ${ZU_PW}\n", "password", "secret"},
    {"environment default unused when set", "password = ${ZU_PW||fallback}\n", "password", "secret"},
    {"environment default when unset", "password = ${ZU_UNSET||fall back}\n", "password", "fall back"},
    {"environment default when empty", "password = ${ZU_EMPTY||fallback}\n", "password", "fallback"},
    {"unset variable without default", "password = ${ZU_UNSET}\n", "password", ""},
    {"quoted environment reference", "password = \"${ZU_PW}\"\n", "password", "secret"},
    {"reference inside a longer value kept", "password = x${ZU_PW}\n", "password", "x${ZU_PW}"},
};

// A new Settings for each case, so no value carries over from one case to the next.
TEST(Settings, LookupRules) {
  for (const auto& c : lookup_cases) {
    SCOPED_TRACE(c.name);
    zu::Settings settings;
    std::string error;
    // The fourth argument replaces the real environment lookup; on failure error holds the message
    // that is printed.
    ASSERT_TRUE(zu::Settings::parse(c.text, settings, error, fake_environment)) << error;
    EXPECT_TRUE(settings.loaded());
    EXPECT_EQ(settings.get(c.key), c.expected);
  }
}

TEST(Settings, RunModeDefaultsToProd) {
  zu::Settings settings;
  std::string error;
  ASSERT_TRUE(zu::Settings::parse("server = a\n", settings, error, fake_environment));
  EXPECT_EQ(settings.run_mode(), "prod");
  // Parsing again into the same Settings replaces the run mode, and the RunMode key matches
  // whatever its case.
  ASSERT_TRUE(zu::Settings::parse("RunMode = test\n", settings, error, fake_environment));
  EXPECT_EQ(settings.run_mode(), "test");
}

TEST(Settings, EmptyStandInIsNotLoaded) {
  // A default-constructed Settings is not loaded, answers "" for every key and still reports prod.
  zu::Settings settings;
  EXPECT_FALSE(settings.loaded());
  EXPECT_EQ(settings.get("server"), "");
  EXPECT_EQ(settings.run_mode(), "prod");
}

TEST(Settings, RealEnvironmentByDefault) {
  ::setenv("ZU_INI_TEST_VARIABLE", "from-env", 1);
  zu::Settings settings;
  std::string error;
  // With no lookup argument parse reads the process environment, where setenv has just put the
  // variable, overwriting any earlier value.
  ASSERT_TRUE(zu::Settings::parse("user = ${ZU_INI_TEST_VARIABLE}\n", settings, error));
  EXPECT_EQ(settings.get("user"), "from-env");
}

struct ErrorCase {
  const char* name;
  const char* text;
  // Only a substring of the error text is checked, not the whole message.
  const char* expected_in_message;
};

const ErrorCase error_cases[] = {
    {"line without equals sign", "server = a\n\nthis is not valid\n", "line 3"},
    {"line text named", "server = a\nthis is not valid\n", "this is not valid"},
    {"equals sign without key", "= value\n", "line 1"},
    {"unclosed section", "[prod\n", "[prod"},
};

TEST(Settings, ParseErrorsNameLineAndLeaveSettingsUnchanged) {
  for (const auto& c : error_cases) {
    SCOPED_TRACE(c.name);
    zu::Settings settings;
    std::string error;
    // server = before is set first, so a failing parse can be shown to leave it untouched.
    ASSERT_TRUE(zu::Settings::parse("server = before\n", settings, error, fake_environment));
    EXPECT_FALSE(zu::Settings::parse(c.text, settings, error, fake_environment));
    EXPECT_NE(error.find(c.expected_in_message), std::string::npos) << error;
    EXPECT_EQ(settings.get("server"), "before");
  }
}

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so pattern then holds the path of the created
    // directory.
    char pattern[] = "/tmp/zu_ini_test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    cwd = root / "cwd";
    exe = root / "exe";
    // create_directories also creates cwd and exe themselves.
    std::filesystem::create_directories(cwd / "conf");
    std::filesystem::create_directories(exe / "conf");
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  static void write_file(const std::filesystem::path& file, const std::string& text) {
    // Binary mode writes exactly the given bytes.
    std::ofstream(file, std::ios::binary) << text;
  }

  std::filesystem::path root, cwd, exe;
};

TEST_F(SettingsFile, FoundBelowWorkingDirectoryFirstThenExecutable) {
  // Returns nullopt while neither conf/app.conf exists; the exe copy is used only while the cwd
  // copy is missing.
  EXPECT_EQ(zu::find_settings_file(cwd, exe), std::nullopt);
  write_file(exe / "conf" / "app.conf", "server = exe\n");
  EXPECT_EQ(zu::find_settings_file(cwd, exe), exe / "conf" / "app.conf");
  write_file(cwd / "conf" / "app.conf", "server = cwd\n");
  EXPECT_EQ(zu::find_settings_file(cwd, exe), cwd / "conf" / "app.conf");
}

TEST_F(SettingsFile, LoadReadsAndParses) {
  const auto file = cwd / "conf" / "app.conf";
  // The three leading bytes come before the first key, and the test expects server to be found all
  // the same.
  write_file(file, "\xEF\xBB\xBFserver = 10.0.0.5\n[prod]\ndatabase = repairs\n");
  zu::Settings settings;
  std::string error;
  ASSERT_TRUE(zu::load_settings_file(file, settings, error)) << error;
  EXPECT_TRUE(settings.loaded());
  EXPECT_EQ(settings.get("server"), "10.0.0.5");
  EXPECT_EQ(settings.get("database"), "repairs");
}

TEST_F(SettingsFile, LoadErrorsNameTheFile) {
  const auto file = cwd / "conf" / "app.conf";
  zu::Settings settings;
  std::string error;
  // The file does not exist yet, so the load fails, and the error must name the path.
  EXPECT_FALSE(zu::load_settings_file(file, settings, error));
  EXPECT_NE(error.find(file.string()), std::string::npos) << error;

  write_file(file, "server = a\nbroken\n");
  EXPECT_FALSE(zu::load_settings_file(file, settings, error));
  EXPECT_NE(error.find(file.string()), std::string::npos) << error;
  EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  // A load that fails does not mark a new Settings as loaded.
  EXPECT_FALSE(settings.loaded());
}

}  // namespace
