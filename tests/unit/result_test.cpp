// Failures with codes: which texts are their own code, how a failed step leaves its function with its
// error untouched, and SQLite's failures matched by their result code rather than their words.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/async/runtime.hpp"
#include "base/database_file.hpp"
#include "base/result.hpp"
#include "base/sqlite.hpp"

namespace vrix {
namespace {

namespace fs = std::filesystem;

// A code is a lowercase letter followed by lowercase letters, digits or underscores, so "http2" is
// its own code while "2fa_required" and "_private" are not. One capital, space or colon is enough
// to leave the code empty; the text is kept as given either way.
TEST(Error, ASnakeCaseTextIsItsOwnCodeAndASentenceHasNone) {
  struct Case {
    const char* text;
    const char* code;
  };
  const Case cases[] = {
      {"not_found", "not_found"},
      {"writer_send_timeout", "writer_send_timeout"},
      {"http2", "http2"},
      {"the event loop has ended", ""},
      {"websocket_connect_failed: tcp connect: refused", ""},
      {"Not_found", ""},
      {"_private", ""},
      {"2fa_required", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    Error e(c.text);
    EXPECT_EQ(e.text, c.text);
    EXPECT_EQ(e.code, c.code) << c.text;
    // An error without a code must not match the empty string, or two unrelated sentence errors
    // would look alike to a caller that compares codes.
    EXPECT_EQ(e.is(c.code), *c.code != '\0') << c.text;
  }
  // With two arguments the code is given apart from the text. Matching looks at the code and
  // formatting prints the text, so the wording can carry details without disturbing callers that
  // branch on the code.
  Error coded("websocket_connect_failed", "websocket_connect_failed: refused");
  EXPECT_TRUE(coded.is("websocket_connect_failed"));
  EXPECT_FALSE(coded.is("websocket_connect_failed: refused"));
  EXPECT_EQ(fmt::format("[{}]", coded), "[websocket_connect_failed: refused]");
}

// The count is the length of the text, not a number read from it: "abc" gives 3. The two failures
// cover both forms of fail, one text serving as code and text, and a code with its own sentence.
Result<int> parse_count(std::string_view text) {
  if (text.empty()) return fail("empty_count");
  if (text == "many") return fail("count_too_large", "more than we can count");
  return static_cast<int>(text.size());
}

Result<void> check_even(int n) {
  // The text contains spaces, so this failure has no code: 3 gives "3 is odd" with an empty code,
  // and tests have to match it by text.
  if (n % 2) return fail(fmt::format("{} is odd", n));
  return {};
}

// Each step's failure leaves with its code and text; later steps never run.
Result<std::string> describe(std::string_view text, std::vector<std::string>& ran) {
  // The macro is used as an expression: it yields the int on success and otherwise returns from
  // describe, turning the error of a Result<int> into that of a Result<std::string>.
  int n = VRIX_TRY(parse_count(text));
  ran.push_back("parsed");
  VRIX_TRY(check_even(n));
  ran.push_back("checked");
  return std::string(static_cast<std::size_t>(n), '*');
}

TEST(Result, TryYieldsTheValueOrLeavesWithTheStepsError) {
  struct Case {
    const char* input;
    const char* value;  // null when it fails
    const char* code;
    const char* text;
    // The names pushed before the failure show where describe left: "abc" parses to 3 and fails
    // the even check, so "parsed" is there and "checked" is not.
    std::vector<std::string> ran;
  };
  const Case cases[] = {
      {"ab", "**", "", "", {"parsed", "checked"}},
      {"", nullptr, "empty_count", "empty_count", {}},
      {"many", nullptr, "count_too_large", "more than we can count", {}},
      {"abc", nullptr, "", "3 is odd", {"parsed"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> ran;
    auto r = describe(c.input, ran);
    EXPECT_EQ(ran, c.ran) << c.input;
    if (c.value) {
      // The ASSERT stops the test before the dereference below, since a failed result has no value
      // to read.
      ASSERT_TRUE(r) << c.input << ": " << r.error();
      EXPECT_EQ(*r, c.value);
    } else {
      ASSERT_FALSE(r) << c.input;
      EXPECT_EQ(r.error().code, c.code) << c.input;
      EXPECT_EQ(r.error().text, c.text) << c.input;
    }
  }
}

// A unique_ptr has no copy constructor, so this test would not compile if the macro copied the
// value out of the result instead of moving it.
TEST(Result, TryMovesAValueThatCannotBeCopied) {
  auto make = [](bool ok) -> Result<std::unique_ptr<int>> {
    if (!ok) return fail("no_value");
    return std::make_unique<int>(7);
  };
  auto twice = [&](bool ok) -> Result<int> {
    auto p = VRIX_TRY(make(ok));
    return *p * 2;
  };
  EXPECT_EQ(twice(true).value(), 14);
  EXPECT_TRUE(twice(false).error().is("no_value"));
}

// The coroutine keeps a view, not a copy, of the text, so the characters must outlive the await.
// The callers here pass string literals, which do.
asio::awaitable<Result<int>> later_count(std::string_view text) { co_return parse_count(text); }
asio::awaitable<Result<void>> later_even(int n) { co_return check_even(n); }

asio::awaitable<Result<int>> later_half(std::string_view text) {
  // A coroutine cannot use a plain return, so these macros leave with co_return. The value form
  // takes the declaration as its first argument, and a step without a value has a macro of its
  // own.
  VRIX_CO_TRY(int n, co_await later_count(text));
  VRIX_CO_TRY_VOID(co_await later_even(n));
  co_return n / 2;
}

// A tried step whose argument is a lambda that tries steps of its own (a reader handed to a sequence
// reader): the inner failure leaves both levels with its code and text.
TEST(Result, TryNestsInsideALambdaThatIsItselfTried) {
  auto each = [](const std::vector<std::string_view>& texts, auto&& read) -> Result<int> {
    int total = 0;
    for (auto t : texts) total += VRIX_TRY(read(t));
    return total;
  };
  auto sum = [&](const std::vector<std::string_view>& texts) -> Result<int> {
    // The inner macro returns from the lambda, the one in each returns from each, and the outer
    // one returns from sum. For "a" and "bcd" the lambda gives 10 and 30, each adds them to 40,
    // and sum returns 41.
    return VRIX_TRY(each(texts, [](std::string_view t) -> Result<int> { return VRIX_TRY(parse_count(t)) * 10; })) + 1;
  };
  EXPECT_EQ(sum({"a", "bcd"}).value(), 41);
  // The loop stops at "many", so the error is count_too_large and not the empty_count that the
  // last text would have given.
  auto failed = sum({"a", "many", ""});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is("count_too_large"));
  EXPECT_EQ(failed.error().text, "more than we can count");
}

TEST(Result, CoroutineTryLeavesWithTheStepsError) {
  async::Runtime rt(1, 1);
  EXPECT_EQ(rt.block_on(later_half("abcd")).value(), 2);
  auto missing = rt.block_on(later_half(""));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is("empty_count"));
  auto odd = rt.block_on(later_half("abc"));
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().text, "3 is odd");
}

// The thrown text holds the expression as it is spelled in the source, quotes included, followed
// by the error's text. Changing the argument in the call below therefore means changing the
// expected string too.
TEST(Result, MustThrowsABugWithTheExpressionAndTheText) {
  EXPECT_EQ(VRIX_MUST(parse_count("abc")), 3);
  try {
    VRIX_MUST(parse_count("many"));
    FAIL() << "a failed VRIX_MUST returned";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "parse_count(\"many\") failed: more than we can count");
  }
}

class SqliteErrorTest : public ::testing::Test {
 protected:
  SqliteErrorTest() {
    auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's name and the process id keep test processes that run at the same time out of each
    // other's directory. It is removed first because an earlier process may have had the same id
    // and left files behind.
    dir_ = fs::temp_directory_path() / (std::string("vrix-error-") + info->name() + "-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~SqliteErrorTest() override { fs::remove_all(dir_); }

  fs::path dir_;
};

// SQLite only reads the header on the first statement, so that is where a foreign file fails.
TEST_F(SqliteErrorTest, AFileThatIsNotADatabaseFailsWithItsCode) {
  const auto path = dir_ / "notes.db";
  // The temporary stream is destroyed at the end of the statement, so the bytes are on file before
  // SQLite opens it. The content must not be empty: SQLite takes an empty file for a new database.
  std::ofstream(path) << std::string(8192, 'x');
  auto db = sqlite::Connection::open(path);
  ASSERT_TRUE(db) << db.error();
  auto r = db->exec("PRAGMA journal_mode = WAL");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(sqlite::kNotADatabase)) << r.error().code;
  EXPECT_EQ(r.error().text, "file is not a database");

  // Naming the file rewrites the text and keeps the code, so callers can still match the error
  // afterwards. The last argument completes the sentence "to start with ...".
  auto named = sqlite::with_file_named("notes.db", r.error(), "empty notes");
  EXPECT_TRUE(named.is(sqlite::kNotADatabase));
  EXPECT_EQ(named.text, "notes.db is damaged (file is not a database); move it aside to start with empty notes");
}

TEST_F(SqliteErrorTest, OnlyADamagedFileIsToldToBeMovedAside) {
  auto db = sqlite::Connection::open(dir_ / "t.db");
  ASSERT_TRUE(db) << db.error();
  // The UNIQUE column makes the second insert of 1 fail while it runs. The unknown column further
  // down fails earlier, when the statement is prepared, so both paths to an error are covered.
  ASSERT_TRUE(db->exec("CREATE TABLE t (v INTEGER UNIQUE); INSERT INTO t VALUES (1)"));
  auto twice = db->exec("INSERT INTO t VALUES (1)");
  ASSERT_FALSE(twice);
  EXPECT_TRUE(twice.error().is("sqlite_constraint")) << twice.error().code;
  auto missing = db->prepare("SELECT absent FROM t");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is("sqlite_error")) << missing.error().code;

  struct Case {
    Error error;
    const char* text;
  };
  // The first three errors must pass through word for word. The last is built by hand with the
  // corrupt code, and that code is what brings in the file name and the advice.
  const Case cases[] = {
      {twice.error(), "UNIQUE constraint failed: t.v"},
      {missing.error(), "no such column: absent"},
      // The words alone do not make a damaged file: a peer's message may quote them.
      {Error("the server said: file is not a database"), "the server said: file is not a database"},
      {Error(std::string(sqlite::kCorrupt), "database disk image is malformed"),
       "t.db is damaged (database disk image is malformed); move it aside to start with nothing"},
  };
  for (const auto& c : cases) {
    auto named = sqlite::with_file_named("t.db", c.error, "nothing");
    EXPECT_EQ(named.text, c.text);
    EXPECT_EQ(named.code, c.error.code);
  }
}

}  // namespace
}  // namespace vrix
