// Black-box runs of `vrix --headless`: requests on standard input, answers and events on standard output.
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Run {
  int status = -1;
  std::string out;
};

std::string temp_dir() {
  char dir[] = "/tmp/vrix-headless-XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  return dir;
}

Run run_headless(const std::string& input, const std::string& env = "") {
  std::string dir = temp_dir();
  std::string in = dir + "/in";
  std::ofstream(in) << input;
  std::string exe = std::string(VRIX_BINARY_DIR) + "/src/vrix";
  std::string run = dir + "/run";
  mkdir(run.c_str(), 0700);
  std::string cmd = "env XDG_DATA_HOME=" + dir + "/data XDG_STATE_HOME=" + dir + "/state XDG_RUNTIME_DIR=" + run + " " + env + " " + exe +
                    " --headless < " + in + " 2>" + dir + "/err";
  Run r;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  r.status = pclose(p);
  return r;
}

TEST(HeadlessMode, AnswersOneLinePerRequest) {
  auto r = run_headless("{\"id\":1,\"cmd\":\"get_app_info\",\"args\":{}}\n");
  EXPECT_EQ(r.out, "{\"id\":1,\"ok\":{\"arch\":\"x86_64\",\"platform\":\"linux\",\"version\":\"1.3.4\"}}\n");
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
}

TEST(HeadlessMode, ErrorsAndIdsAndOptionalMembers) {
  auto r = run_headless(
      "{\"id\":\"a\",\"cmd\":\"nope\"}\n"
      "\n"
      "not json\n"
      "{\"id\":3,\"cmd\":\"get_version\",\"window\":\"input\"}\n");
  std::istringstream lines(r.out);
  std::string l1, l2, l3;
  std::getline(lines, l1);
  std::getline(lines, l2);
  std::getline(lines, l3);
  EXPECT_EQ(l1, "{\"id\":\"a\",\"err\":\"Command nope not found\"}");
  EXPECT_EQ(l2.rfind("{\"id\":null,\"err\":\"invalid request line: ", 0), 0u) << l2;
  EXPECT_EQ(l3, "{\"id\":3,\"ok\":\"1.3.4\"}");
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
}

TEST(HeadlessMode, QuitEndsWithStatusZero) {
  auto r = run_headless("{\"id\":1,\"cmd\":\"quit\"}\n{\"id\":2,\"cmd\":\"get_version\"}\n");
  EXPECT_EQ(r.out.rfind("{\"id\":1,\"ok\":null}\n", 0), 0u) << r.out;
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
}

TEST(HeadlessMode, OpenExternalGoesToTheDevelopmentOpener) {
  std::string dir = temp_dir();
  auto r = run_headless(
      "{\"id\":1,\"cmd\":\"open_external\",\"args\":{\"url\":\"https://example.com/x\"}}\n"
      "{\"id\":2,\"cmd\":\"open_external\",\"args\":{\"url\":\"file:///etc/passwd\"}}\n",
      "VRIX_DEV_OPENER_LOG=" + dir + "/opened");
  EXPECT_NE(r.out.find("{\"id\":1,\"ok\":null}"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("{\"id\":2,\"err\":"), std::string::npos) << r.out;
  std::ifstream opened(dir + "/opened");
  std::stringstream s;
  s << opened.rdbuf();
  EXPECT_EQ(s.str(), "https://example.com/x\n");
}

}  // namespace
