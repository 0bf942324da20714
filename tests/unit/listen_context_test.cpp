/*
 * Checks the JSON form of ListenContext, the merging of two contexts and the store that holds the
 * current one. The tests rest on one distinction: an absent field is written as null and leaves a
 * stored value alone in a merge, while an empty text or list is a real value that can overwrite.
 * The parser returns a result around an optional, so a failure, a JSON null and a decoded context
 * are three separate outcomes. The store puts these operations behind a lock, and a holder that
 * throws makes later calls fail.
 */
#include "realtime/listen_context.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

namespace vrix::realtime {
namespace {

// A key is written even when its field is absent, and the order is fixed, so the text can be
// compared whole.
constexpr const char* kAllNull =
    R"({"description":null,"language":null,"spokenLanguages":null,"mode":null,"keywords":null,)"
    R"("responseStyle":null,"vocabularyLevel":null,"responseLength":null,"screenContext":null})";

TEST(ListenContextJson, NineKeysInTableOrder) {
  EXPECT_EQ(json::write(to_json(ListenContext{})), kAllNull);
  ListenContext c;
  c.keywords = std::vector<std::string>{};
  c.description = "";
  c.spoken_languages = std::vector<std::string>{"fr", "en"};
  c.screen_context = "é\n";
  EXPECT_EQ(json::write(to_json(c)),
            R"({"description":"","language":null,"spokenLanguages":["fr","en"],"mode":null,"keywords":[],)"
            R"("responseStyle":null,"vocabularyLevel":null,"responseLength":null,"screenContext":"é\n"})");
  EXPECT_EQ(listen_context_json(std::nullopt), "null");
  EXPECT_EQ(listen_context_json(c), json::write(to_json(c)));
}

TEST(ListenContextJson, DecodesWhatItWrites) {
  ListenContext c;
  c.description = "I am a developer";
  c.language = "fr";
  // The empty text in the list and the empty response_length must survive the round trip without
  // becoming absent.
  c.spoken_languages = std::vector<std::string>{"en", ""};
  c.mode = "Interview";
  c.keywords = std::vector<std::string>{};
  c.response_style = "natural";
  c.vocabulary_level = "x";
  c.response_length = "";
  c.screen_context = "code";
  auto back = parse_listen_context_json(listen_context_json(c));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, c);
}

TEST(ListenContextJson, DecodingTable) {
  struct Case {
    const char* text;
    bool ok;
    const char* written;  // the JSON form of the result, when decoded
  };
  // The array rows give the fields by position, so they need exactly nine elements: eight and ten
  // are both refused.
  const Case cases[] = {
      {"{}", true, kAllNull},
      {R"({"keywords":[]})", true, nullptr},
      {R"({"mode":"meeting","other":{"a":[1]},"more":5})", true, nullptr},  // unknown keys ignored
      {R"({"mode":null,"language":null})", true, kAllNull},                  // null is absent
      {R"({"mode":"a","mode":"b"})", false, nullptr},
      {R"({"mode":"a","x":{"y":1,"y":2}})", false, nullptr},                  // repeated anywhere inside
      {R"([null,null,null,null,null,null,null,null,null])", true, kAllNull},
      {R"(["d","fr",["fr"],"interview",["k"],"auto","simple","short","s"])", true,
       R"({"description":"d","language":"fr","spokenLanguages":["fr"],"mode":"interview","keywords":["k"],)"
       R"("responseStyle":"auto","vocabularyLevel":"simple","responseLength":"short","screenContext":"s"})"},
      {R"([null,null,null,null,null,null,null,null])", false, nullptr},
      {R"([null,null,null,null,null,null,null,null,null,null])", false, nullptr},
      {R"([null,null,"fr",null,null,null,null,null,null])", false, nullptr},  // a text where a list goes
      {R"([null,null,null,null,null,null,null,null,["s"]])", false, nullptr},
      {R"("x")", false, nullptr},
      {"5", false, nullptr},
      {"true", false, nullptr},
      {R"({"keywords":["a",1]})", false, nullptr},
      {R"({"keywords":"a"})", false, nullptr},
      {R"({"mode":5})", false, nullptr},
      {R"({"mode":["interview"]})", false, nullptr},
      {"{", false, nullptr},
  };
  for (const auto& c : cases) {
    auto r = parse_listen_context_json(c.text);
    ASSERT_EQ(r.has_value(), c.ok) << c.text;
    if (!r) {
      EXPECT_FALSE(r.error().text.empty());
      continue;
    }
    // Success alone is not enough: the outer result could hold an empty optional, which is what
    // the text null gives.
    ASSERT_TRUE(r->has_value()) << c.text;
    if (c.written) {
      EXPECT_EQ(listen_context_json(*r), c.written) << c.text;
    }
  }
  // Compared as a value here, because the table leaves this row's written form unchecked.
  auto keywords = parse_listen_context_json(R"({"keywords":[]})");
  EXPECT_EQ((*keywords)->keywords, std::vector<std::string>{});
  auto none = parse_listen_context_json("null");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

TEST(ListenContextJson, CommandArgumentSeesRepeatedKeys) {
  // The decoder gets the whole parsed document as well as the context value. A repeated key counts
  // only inside context: the repeated k under other passes, the repeated mode fails.
  auto decode = [](const char* arguments) {
    auto parsed = json::parse(arguments);
    return ArgDecoder<ListenContext>::decode(parsed->value["context"], ArgSite{"set_listen_context", "context", &*parsed});
  };
  EXPECT_TRUE(decode(R"({"context":{"mode":"a"},"other":{"k":1,"k":2}})"));
  EXPECT_FALSE(decode(R"({"context":{"mode":"a","mode":"b"}})"));
  auto bad = decode(R"({"context":{"keywords":["a",1]}})");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().text.find("keywords"), std::string::npos);
}

TEST(ListenContextMerge, PresentReplacesAbsentKeeps) {
  ListenContext stored;
  stored.mode = "interview";
  stored.keywords = std::vector<std::string>{"C++", "SQL"};
  stored.language = "fr";
  stored.description = "old";

  // Only description is set, so mode, keywords and language must come through from stored.
  ListenContext update;
  update.description = "x";
  ListenContext merged = merge_listen_context(stored, update);
  ListenContext expected = stored;
  expected.description = "x";
  EXPECT_EQ(merged, expected);

  ListenContext clearing;
  clearing.description = "";
  clearing.keywords = std::vector<std::string>{};
  merged = merge_listen_context(stored, clearing);
  EXPECT_EQ(merged.description, "");
  EXPECT_EQ(merged.keywords, std::vector<std::string>{});
  EXPECT_EQ(merged.mode, "interview");

  // null decodes to an absent field, so the merge keeps "fr"; null cannot clear a stored value.
  // The two dereferences below open the result and then the optional.
  auto nulls = parse_listen_context_json(R"({"language":null})");
  EXPECT_EQ(merge_listen_context(stored, **nulls), stored);
}

TEST(ListenContextStoreOps, CopyReplaceMergeClear) {
  ListenContextStore store;
  EXPECT_FALSE(store.copy()->has_value());

  ListenContext first;
  first.mode = "meeting";
  first.keywords = std::vector<std::string>{"a"};
  auto merged = store.merge(first);
  ASSERT_TRUE(merged);
  EXPECT_EQ(*merged, first);  // an empty store takes the context unchanged

  ListenContext change;
  change.description = "x";
  merged = store.merge(change);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->description, "x");
  EXPECT_EQ(merged->mode, "meeting");
  EXPECT_EQ(store.copy()->value(), *merged);

  // replace swaps the whole context: description, mode and keywords from the merges must be gone
  // afterwards.
  ListenContext only_language;
  only_language.language = "fr";
  ASSERT_TRUE(store.replace(only_language));
  EXPECT_EQ(store.copy()->value(), only_language);

  ASSERT_TRUE(store.clear());
  EXPECT_FALSE(store.copy()->has_value());
}

TEST(ListenContextStoreOps, PoisonedLockFailsEveryOperation) {
  ListenContextStore store;
  ListenContext c;
  c.mode = "interview";
  ASSERT_TRUE(store.replace(c));
  // The lock must be taken inside the try block, so that its destructor runs while the exception
  // unwinds; that is what poisons the store. The state outlasts the lock, and even replace and
  // clear do not lift it.
  try {
    auto held = store.lock();
    throw std::runtime_error("a holder fails");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(store.copy().error(), kPoisonedLock);
  EXPECT_EQ(store.replace(ListenContext{}).error(), kPoisonedLock);
  EXPECT_EQ(store.merge(ListenContext{}).error(), kPoisonedLock);
  EXPECT_EQ(store.clear().error(), kPoisonedLock);
}

}  // namespace
}  // namespace vrix::realtime
