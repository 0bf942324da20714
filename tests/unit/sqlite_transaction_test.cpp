// The write transaction of the SQLite layer: what it keeps, what it undoes, and when it takes the
// write lock.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include <unistd.h>

#include "base/sqlite.hpp"

namespace vrix::sqlite {
namespace {

namespace fs = std::filesystem;

// Test name and process id keep parallel runs apart, and the removal clears what an earlier
// process with the same id may have left.
fs::path fresh_dir() {
  auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  auto dir = fs::temp_directory_path() / (std::string("vrix-tx-") + info->name() + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Throws instead of returning the error because it initializes a fixture member, where no
// assertion can stop the test.
Connection open_file(const fs::path& p) {
  auto c = Connection::open(p);
  if (!c) throw std::runtime_error(c.error().text);
  return std::move(*c);
}

void must(const Result<void>& r) {
  if (!r) throw std::runtime_error(r.error().text);
}

class TransactionTest : public ::testing::Test {
 protected:
  TransactionTest() { must(db_.exec("PRAGMA journal_mode = 'WAL'; CREATE TABLE t (v INTEGER)")); }
  ~TransactionTest() override { fs::remove_all(dir_); }

  Connection open() { return open_file(dir_ / "t.db"); }
  // A failed query throws through value(), while a missing result becomes -1, which no expected
  // count equals.
  std::int64_t rows() { return db_.query_int("SELECT count(*) FROM t").value().value_or(-1); }

  // Must stay declared before db_: members are initialized in declaration order, and open() reads
  // dir_.
  fs::path dir_ = fresh_dir();
  Connection db_ = open();
};

TEST_F(TransactionTest, CommitKeepsTheWritesAndEndsTheTransaction) {
  {
    auto tx = Transaction::begin(db_);
    ASSERT_TRUE(tx) << tx.error();
    // SQLite switches autocommit off while a transaction is open, so this flag shows its state
    // throughout these tests.
    EXPECT_FALSE(db_.autocommit());
    must(db_.exec("INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)"));
    ASSERT_TRUE(tx->commit());
    EXPECT_TRUE(db_.autocommit());
    EXPECT_FALSE(tx->commit()) << "a second commit is refused";
  }
  EXPECT_EQ(rows(), 2);
}

TEST_F(TransactionTest, LeavingWithoutCommitRollsBackOnEveryPath) {
  {
    // The inner braces end the lifetime of tx, so its destructor has rolled back before the row
    // count is read.
    auto tx = Transaction::begin(db_);
    ASSERT_TRUE(tx);
    must(db_.exec("INSERT INTO t VALUES (1)"));
  }
  EXPECT_EQ(rows(), 0);
  EXPECT_TRUE(db_.autocommit());

  EXPECT_THROW(
      {
        auto tx = Transaction::begin(db_);
        must(db_.exec("INSERT INTO t VALUES (1)"));
        throw std::runtime_error("failed half-way");
      },
      std::runtime_error);
  EXPECT_EQ(rows(), 0);

  // A moved transaction is rolled back once, by its new owner.
  {
    auto tx = Transaction::begin(db_);
    ASSERT_TRUE(tx);
    must(db_.exec("INSERT INTO t VALUES (1)"));
    // On leaving the block, moved is destroyed first and rolls back; the emptied tx must then do
    // nothing.
    Transaction moved(std::move(*tx));
    EXPECT_FALSE(db_.autocommit());
  }
  EXPECT_EQ(rows(), 0);
  EXPECT_TRUE(db_.autocommit());
}

TEST_F(TransactionTest, AFailedCommitStaysOpenAndIsRolledBack) {
  must(db_.exec("PRAGMA foreign_keys = ON;"
                "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                "CREATE TABLE child (p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)"));
  {
    auto tx = Transaction::begin(db_);
    ASSERT_TRUE(tx);
    must(db_.exec("INSERT INTO t VALUES (1); INSERT INTO child VALUES (7)"));
    auto r = tx->commit();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "FOREIGN KEY constraint failed");
    // The refused commit leaves the transaction open, so the destructor still has to undo both
    // inserts, including the valid row in t.
    EXPECT_FALSE(db_.autocommit());
  }
  EXPECT_TRUE(db_.autocommit());
  EXPECT_EQ(rows(), 0);
}

TEST_F(TransactionTest, BeginTakesTheWriteLockAtOnceAndDoesNotNest) {
  auto other = open();
  // With no busy timeout the locked insert fails at once instead of waiting.
  must(other.exec("PRAGMA busy_timeout = 0"));
  auto tx = Transaction::begin(db_);
  ASSERT_TRUE(tx);
  // tx has written nothing yet, so the refusal shows that begin itself took the write lock.
  auto blocked = other.exec("INSERT INTO t VALUES (9)");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "database is locked");

  auto nested = Transaction::begin(db_);
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error(), "cannot start a transaction within a transaction");
  // The refused nested begin must not disturb the outer transaction, which still commits and frees
  // the lock for the other connection.
  ASSERT_TRUE(tx->commit());
  EXPECT_TRUE(other.exec("INSERT INTO t VALUES (9)"));
}

}  // namespace
}  // namespace vrix::sqlite
