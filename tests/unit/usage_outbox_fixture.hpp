/*
 * Gives each test its own on-disk SQLite outbox in a randomly named temporary directory, run by a
 * clock that the test moves by hand. The constructor creates the directory and opens the outbox;
 * the destructor lets go of the outbox first and then deletes the directory. The SQL helpers take
 * the outbox's own lock and read or change the table directly, so a test compares stored columns
 * and not just what the outbox functions return.
 */
#pragma once
// A real usage-outbox.db in a fresh temporary directory, a manual clock, and a way to read a row back
// exactly as stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "databases.hpp"
#include "usage_outbox/outbox_rows.hpp"

namespace vrix::test {

// The fields follow the order of the SELECT list in row(), which fills them by column position, so
// the two have to change together.
struct StoredUsageRow {
  std::string owner;
  std::string model;
  std::int64_t total = 0;
  std::int64_t acknowledged = 0;
  std::int64_t attempts = 0;
  std::int64_t next_attempt = 0;
  std::int64_t blocked = 0;
  std::int64_t updated_at = 0;
};

class UsageOutboxFixture : public ::testing::Test {
 protected:
  // The origin half of the row key; the helpers below use it when a test names no other.
  static constexpr const char* kOrigin = "http://127.0.0.1:9";

  UsageOutboxFixture() {
    dir_ = std::filesystem::temp_directory_path() / ("vrix-usage-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir_);
    outbox = open();
  }
  ~UsageOutboxFixture() override {
    // Releases the database before its directory goes. The error_code overload keeps a failed
    // removal from throwing out of a destructor, which would end the test program.
    outbox.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Reports failure by throwing, because gtest's ASSERT macros work only in functions returning
  // void and not in constructors.
  std::shared_ptr<usage_outbox::UsageOutbox> open() {
    auto db = sqlite::Connection::open(dir_ / "usage-outbox.db");
    if (!db) throw std::runtime_error(db.error().text);
    if (auto r = usage_outbox::prepare_usage_outbox_db(*db); !r) throw std::runtime_error(r.error().text);
    return std::make_shared<usage_outbox::UsageOutbox>(std::move(*db), clock);
  }

  // Takes the pending wake as the worker's next wait would (true when there was one).
  bool take_wake() {
    asio::io_context io;
    auto woken = asio::co_spawn(io, outbox->wake().take_for(std::chrono::milliseconds(0)), asio::use_future);
    // Drives the coroutine to its end, so the future is ready when get() is called.
    io.run();
    return woken.get();
  }

  std::int64_t now() const { return clock->unix_seconds(); }

  void exec(const std::string& sql) {
    auto lock = outbox->lock();
    ASSERT_TRUE(lock);
    auto r = (*lock)->exec(sql);
    ASSERT_TRUE(r) << r.error();
  }

  std::int64_t count_rows() {
    auto lock = outbox->lock();
    return (*lock)->query_int("SELECT COUNT(*) FROM listen_usage_outbox")->value_or(-1);
  }

  std::optional<StoredUsageRow> row(const std::string& reservation, const std::string& origin = kOrigin) {
    auto lock = outbox->lock();
    auto st = (*lock)->prepare(
        "SELECT owner,model,total,acknowledged,attempts,next_attempt,blocked,updated_at FROM listen_usage_outbox "
        "WHERE origin=?1 AND reservation=?2");
    if (!st) throw std::runtime_error(st.error().text);
    (void)st->bind(1, std::string_view(origin));
    (void)st->bind(2, std::string_view(reservation));
    auto more = st->step();
    // A failed step and a missing row both come back as nullopt.
    if (!more || !*more) return std::nullopt;
    return StoredUsageRow{*st->column_text(0), *st->column_text(1), st->column_int(2), st->column_int(3),
                          st->column_int(4),   st->column_int(5),   st->column_int(6), st->column_int(7)};
  }

  // A reservation of `owner` with `total` recorded.
  void reserved_with_total(const std::string& reservation, std::uint64_t total, const std::string& owner = "user-1",
                           const std::string& origin = kOrigin) {
    // The reservation has to come first, since recording refuses an unknown one.
    auto r = reserve_usage(*outbox, origin, owner, reservation);
    ASSERT_TRUE(r) << r.error();
    auto t = record_usage_total(*outbox, origin, reservation, total);
    ASSERT_TRUE(t) << t.error();
  }

  // Initialized before the constructor body runs, where open() hands it to the outbox.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<usage_outbox::UsageOutbox> outbox;

 private:
  std::filesystem::path dir_;
};

}  // namespace vrix::test
