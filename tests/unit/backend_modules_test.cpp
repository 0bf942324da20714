// The backends' modules: where a module is looked for, what a missing or broken one answers, and the
// backends that load theirs on their first call.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <latch>
#include <thread>
#include <vector>

#include "displays/x11_displays.hpp"
#include "keychain/keychain_module.hpp"
#include "modules/module_backends.hpp"
#include "base/module_loader.hpp"
#include "temp_dirs.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vrix;
using namespace vrix::platform;

// Where the build writes the modules.
const fs::path kModules = fs::path(VRIX_BINARY_DIR) / "resources";

// The second folder is a sibling of the program's own folder, not a child: /opt/vrix/bin/vrix
// gives /opt/vrix/bin, then /opt/vrix/resources. The order matters because the lookup takes the
// first folder that holds the module.
TEST(ModuleFolders, AreTheProgramsFolderThenTheResourceFolderBesideIt) {
  struct Case {
    const char* program;
    std::vector<fs::path> folders;
  };
  const Case cases[] = {
      {"/opt/vrix/bin/vrix", {"/opt/vrix/bin", "/opt/vrix/resources"}},
      {"/home/u/build/src/vrix", {"/home/u/build/src", "/home/u/build/resources"}},
      {"/home/u/build/tests/vrix_startup_probe", {"/home/u/build/tests", "/home/u/build/resources"}},
  };
  for (const auto& c : cases) EXPECT_EQ(module_folders(c.program), c.folders) << c.program;
}

// Folders are tried in order and a missing one is simply passed over. Once a file with the
// module's name is found the search ends, so a file that cannot be loaded is an error even when a
// good module lies in a later folder.
TEST(ModuleSymbol, FindsTheEntryInTheFirstFolderThatHoldsTheModuleAndSaysWhyElse) {
  const fs::path empty = test::make_temp_dir("vrix-modules-empty-");
  const fs::path broken = test::make_temp_dir("vrix-modules-broken-");
  // A plain text file under the module's name: the lookup finds it, but the dynamic loader refuses
  // it.
  std::ofstream(broken / kKeychainModule) << "not a shared object";
  // Without the built module the cases that expect it would fail for a misleading reason, so stop
  // here first.
  ASSERT_TRUE(fs::exists(kModules / kKeychainModule)) << "the build writes the modules to " << kModules;

  struct Case {
    const char* what;
    std::vector<fs::path> folders;
    const char* symbol;
    std::string error;  // empty: found
  };
  const Case cases[] = {
      {"found after an empty folder", {empty, kModules}, kMakeKeychain, ""},
      {"missing everywhere", {empty, empty / "nothing"}, kMakeKeychain,
       "the module libvrix-keychain.so is missing (looked in " + empty.string() + ", " + (empty / "nothing").string() + ")"},
      {"the first one found is taken, broken", {broken, kModules}, kMakeKeychain,
       "cannot load the module " + (broken / kKeychainModule).string() + ": "},
      {"without the entry point", {kModules}, "vrix_no_such_entry",
       "the module " + (kModules / kKeychainModule).string() + " has no entry point vrix_no_such_entry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto address = module_symbol(kKeychainModule, c.symbol, c.folders);
    if (c.error.empty()) {
      ASSERT_TRUE(address) << address.error().text;
      EXPECT_NE(*address, nullptr);
    } else {
      ASSERT_FALSE(address);
      // Only the beginning is compared, since after "cannot load the module ...: " comes the
      // loader's own wording, which varies with the system. The full text is printed on a
      // mismatch.
      EXPECT_EQ(address.error().text.substr(0, c.error.size()), c.error) << address.error().text;
    }
  }
}

TEST(ModuleSymbol, TheKeychainModuleMakesAWorkingBackend) {
  auto make = module_symbol(kKeychainModule, kMakeKeychain, {kModules});
  ASSERT_TRUE(make) << make.error().text;
  std::shared_ptr<Keychain> keychain;
  // The symbol comes back as an untyped address, so it has to be cast to the entry point's
  // function type before the call. The entry point hands over its backend by filling the shared
  // pointer passed to it.
  reinterpret_cast<MakeKeychain*>(*make)(keychain);
  EXPECT_NE(keychain, nullptr);
}

// The factory runs on the first call, not in the constructor, and exactly once even when several
// threads make that first call together. Its backend then serves each later call, which the test
// sees by looking into the memory keychain directly.
TEST(LazyBackends, TheFirstCallersShareOneBackendMadeOnce) {
  std::atomic<int> made{0};
  auto memory = std::make_shared<MemoryKeychain>();
  ASSERT_TRUE(memory->store({"svc", "acct"}, "secret"));
  LazyKeychain keychain([&]() -> Result<std::shared_ptr<Keychain>> {
    ++made;
    return memory;
  });
  EXPECT_EQ(made, 0) << "nothing is made before the first call";
  constexpr int kCallers = 8;
  // Each thread waits here until all eight have arrived, so that their first reads overlap as
  // closely as possible.
  std::latch start(kCallers);
  std::vector<std::jthread> callers;
  std::atomic<int> read_back{0};
  for (int i = 0; i < kCallers; ++i)
    callers.emplace_back([&] {
      start.arrive_and_wait();
      auto r = keychain.read({"svc", "acct"});
      if (r && *r == "secret") ++read_back;
    });
  // Destroying the jthreads joins them. The counters may be compared only after this, when no
  // caller is still running.
  callers.clear();
  EXPECT_EQ(made, 1);
  EXPECT_EQ(read_back, kCallers);
  ASSERT_TRUE(keychain.store({"svc", "other"}, "two"));
  EXPECT_EQ(memory->secret({"svc", "other"}), "two");
  ASSERT_TRUE(keychain.remove({"svc", "other"}));
  EXPECT_EQ(memory->secret({"svc", "other"}), std::nullopt);
}

// A failed attempt is remembered along with its reason, so later calls repeat the reason without
// trying the module again. Calls whose return type has no room for an error answer with an empty
// value instead.
TEST(LazyBackends, AnUnmadeBackendFailsEveryCallWithTheReasonAndIsNotRetried) {
  int made = 0;
  const std::string reason = "the module libvrix-x.so is missing (looked in /nowhere)";
  // Makes a failing factory for whichever backend type is asked for. The type travels in a
  // std::type_identity argument, because naming a lambda's template argument explicitly needs an
  // awkward operator() call. The three factories share one counter.
  auto failing = [&]<class T>(std::type_identity<T>) {
    return [&]() -> Result<std::shared_ptr<T>> {
      ++made;
      return fail(reason);
    };
  };
  LazyKeychain keychain(failing(std::type_identity<Keychain>{}));
  LazyAudioInput audio(failing(std::type_identity<audio::AudioInput>{}));
  LazyDisplays displays(failing(std::type_identity<Displays>{}));

  // The second round shows that the stored failure gives the same answers as the first attempt.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(keychain.read({"s", "a"}).error().text, reason);
    EXPECT_EQ(keychain.store({"s", "a"}, "x").error().text, reason);
    EXPECT_EQ(keychain.remove({"s", "a"}).error().text, reason);

    EXPECT_EQ(audio.default_input_device().error().text, reason);
    // Access is a plain enum with no error text, so an unmade backend reports that there is no
    // input.
    EXPECT_EQ(audio.input_access(), audio::InputAccess::absent);
    EXPECT_EQ(audio.default_input_config({"mic"}).error().text, reason);
    EXPECT_EQ(audio.build_input_stream({"mic"}, 48000, 1, [](auto) {}, [](auto&) {}).error().text, reason);

    // Display queries carry a code as well as a reason, and both must be filled in from the
    // failure.
    auto listed = displays.active_displays(kMaxActiveDisplays);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().code, kDisplayQueryFailure);
    EXPECT_EQ(listed.error().reason, reason);
    // No error can be returned by these three, so they answer that the display is not the main
    // one, has no width, and that there are no screens.
    EXPECT_FALSE(displays.is_main(1));
    EXPECT_EQ(displays.bounds(1).width, 0);
    EXPECT_TRUE(displays.screens().empty());
    EXPECT_EQ(displays.grab(1, {0, 0, 10, 10}).error().text, reason);
    EXPECT_EQ(displays.grab_frame(1, {0, 0, 10, 10}).error().text, reason);
  }
  EXPECT_EQ(made, 3) << "each backend tried its module once";
}

// A factory can succeed and still hand over a null pointer. That must become an error here, or the
// first forwarded call would go through the null pointer.
TEST(LazyBackends, AModuleThatMadeNothingIsAFailure) {
  LazyKeychain keychain([]() -> Result<std::shared_ptr<Keychain>> { return std::shared_ptr<Keychain>(); });
  auto r = keychain.read({"s", "a"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "the backend's module made no backend");
}

}  // namespace
