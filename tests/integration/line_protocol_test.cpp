// The line protocol's reader in-process, fed through a pipe: it answers every line, ends at the
// input's end, and ends when stopped while its input stays open.
#include "headless/line_protocol.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "capture_record.hpp"
#include "test_app.hpp"

namespace vrix::headless {
namespace {

using namespace std::chrono_literals;

struct Pipe {
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    close_write();
    ::close(fds[0]);
  }
  void write(const std::string& text) const { ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size())); }
  void close_write() {
    if (fds[1] >= 0) ::close(fds[1]);
    fds[1] = -1;
  }
  int read_end() const { return fds[0]; }
  int fds[2] = {-1, -1};
};

// Where the protocol writes its answers: a temporary file behind the writer's own thread.
struct Output {
  Output() : file(std::tmpfile()), writer(std::make_shared<LineWriter>(file)) {}
  ~Output() {
    writer.reset();
    std::fclose(file);
  }
  // The answer lines written so far, once the writer has drained.
  std::string answers() const {
    writer->flush();
    std::fflush(file);
    std::rewind(file);
    std::string all, kept;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;) all.append(buf, n);
    for (std::size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1)
      if (all.compare(at, 6, "{\"id\":") == 0) kept += all.substr(at, end - at + 1);
    return kept;
  }
  std::FILE* file;
  std::shared_ptr<LineWriter> writer;
};

class LineProtocolTest : public ::testing::Test {
 protected:
  test::TestApp t;
  Pipe input;
};

TEST_F(LineProtocolTest, AnswersEveryLineThenAsksForTheExitAtTheEndOfItsInput) {
  Output out;
  LineProtocol protocol(t.handle(), out.writer);
  protocol.start(input.read_end());
  // Split writes, a blank line and a last line without its line feed.
  input.write("{\"id\":1,\"cmd\":\"get_ver");
  input.write("sion\"}\n  \n{\"id\":2,\"cmd\":\"no_such_command\"}\n{\"id\":\"x\",\"cmd\":\"get_version\"}");
  input.close_write();
  ASSERT_EQ(t.wait_exit(), 0) << "the reader asks for the exit once the answers are out";
  protocol.finish(1s);
  auto lines = out.answers();
  EXPECT_EQ(lines.find("{\"id\":1,\"ok\":\"1.3.4\"}\n"), 0u) << lines;
  EXPECT_NE(lines.find("{\"id\":2,\"err\":"), std::string::npos) << lines;
  EXPECT_NE(lines.find("{\"id\":\"x\",\"ok\":\"1.3.4\"}\n"), std::string::npos) << lines;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << lines;
}

TEST_F(LineProtocolTest, StoppingEndsTheReaderWhileItsInputStaysOpen) {
  for (bool through_destructor : {false, true}) {
    Output out;
    {
      LineProtocol protocol(t.handle(), out.writer);
      protocol.start(input.read_end());
      input.write("{\"id\":1,\"cmd\":\"get_version\"}\n");
      ASSERT_TRUE(test::wait_until([&] { return out.answers().find("{\"id\":1,") != std::string::npos; }));
      // The write end stays open: only the stop can end the reader's wait.
      if (!through_destructor) protocol.stop();
    }
    // The reader has been joined: a line written now is read by nobody.
    input.write("{\"id\":2,\"cmd\":\"get_version\"}\n");
    EXPECT_EQ(out.answers(), "{\"id\":1,\"ok\":\"1.3.4\"}\n") << through_destructor;
    EXPECT_FALSE(t.wait_exit(0ms)) << "a stopped reader does not ask for the exit";
    // Take the unread line out of the pipe before the next round.
    char sink[256];
    EXPECT_GT(::read(input.read_end(), sink, sizeof sink), 0);
  }
}

}  // namespace
}  // namespace vrix::headless
