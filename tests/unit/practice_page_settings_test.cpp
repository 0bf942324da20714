// What the pages learn from native code for spoken practice: the realtime origin in the page
// settings script, and in development the stand-in's certificate with the one host it is trusted for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "realtime/session_commands.hpp"
#include "shell/page_bridge.hpp"

namespace vrix {
namespace {

TEST(PracticePageSettings, TheScriptDefinesAFrozenReadOnlyGlobal) {
  EXPECT_EQ(shell::page_settings_script(json::Value{{"realtimeOrigin", "wss://127.0.0.1:4443"}, {"note", "\"</script>\""}}),
            R"(Object.defineProperty(window,"__vrix_settings__",{value:Object.freeze({"note":"\"</script>\"","realtimeOrigin":"wss://127.0.0.1:4443"}),)"
            R"(configurable:false,enumerable:false,writable:false});)");
}

TEST(PracticePageSettings, TheStandInsCertificateIsTrustedForItsHostOnlyWhenBothVariablesAreSet) {
  struct Case {
    const char* name;
    const char* url;
    const char* ca;
    std::optional<realtime::DevRealtimeCertificate> expected;
  };
  const Case cases[] = {
      {"both set", "wss://127.0.0.1:4443", "/tmp/standin.pem", realtime::DevRealtimeCertificate{"/tmp/standin.pem", "127.0.0.1"}},
      {"a named host on the default port", "wss://realtime.test", "/tmp/standin.pem",
       realtime::DevRealtimeCertificate{"/tmp/standin.pem", "realtime.test"}},
      {"no certificate", "wss://127.0.0.1:4443", nullptr, std::nullopt},
      {"an empty certificate", "wss://127.0.0.1:4443", "", std::nullopt},
      {"no origin", nullptr, "/tmp/standin.pem", std::nullopt},
      {"not a wss origin", "ws://127.0.0.1:4443", "/tmp/standin.pem", std::nullopt},
  };
  for (const auto& c : cases) {
    Config config;
    if (c.url) config.realtime_url = c.url;
    if (c.ca) config.ca_file = c.ca;
    EXPECT_EQ(realtime::dev_realtime_certificate(config), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vrix
