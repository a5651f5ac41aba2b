#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "answer_parts.hpp"

namespace {

using json = nlohmann::json;
using tessaline::AnswerParts;

// Takes every part of what `hold` gave, as the page's side of the bridge does.
std::string taken_whole(AnswerParts& answers, const std::string& sent, std::size_t limit) {
  const json head = json::parse(sent);
  const std::string id = head["parts"]["id"];
  const std::size_t count = head["parts"]["count"];
  std::string whole;
  for (std::size_t i = 0; i < count; ++i) {
    const auto part = answers.take(id, i);
    EXPECT_TRUE(part.has_value()) << i;
    if (!part) break;
    EXPECT_LE(part->size(), limit);
    // Each part is whole characters, which the engine's string conversion needs.
    EXPECT_TRUE(g_utf8_validate(part->data(), static_cast<gssize>(part->size()), nullptr)) << i;
    whole += *part;
  }
  return whole;
}

// Short answers go as they are; long ones in parts of whole characters that join to the answer,
// whatever characters stand where a part would end; a part is taken once, and nothing is left held.
TEST(AnswerParts, LongAnswersGoInPartsOfWholeCharacters) {
  const std::string characters[] = {"a", "\xC3\xA9", "\xE2\x9C\x9D", "\xF0\x9D\x84\x9E"};  // a, é, ✝, 𝄞
  for (const std::size_t limit : {std::size_t{8}, std::size_t{13}, std::size_t{64}}) {
    AnswerParts answers(limit);
    std::string envelope = R"({"ok":")";
    while (envelope.size() < limit * 3) {
      for (const auto& c : characters) envelope += c;
    }
    envelope += R"("})";
    EXPECT_EQ(answers.hold(R"({"ok":1})"), R"({"ok":1})");
    const std::string sent = answers.hold(envelope);
    ASSERT_NE(sent, envelope);
    EXPECT_EQ(answers.held(), 1u);
    EXPECT_EQ(taken_whole(answers, sent, limit), envelope) << limit;
    EXPECT_EQ(answers.held(), 0u);
    EXPECT_FALSE(answers.take(json::parse(sent)["parts"]["id"], 0).has_value());
  }
}

TEST(AnswerParts, UnknownAnswersAndPartsAreNone) {
  AnswerParts answers(4);
  const std::string sent = answers.hold(R"({"ok":"abcdefgh"})");
  const std::string id = json::parse(sent)["parts"]["id"];
  EXPECT_FALSE(answers.take("nope", 0).has_value());
  EXPECT_FALSE(answers.take(id, 99).has_value());
  EXPECT_EQ(answers.take(id, 0), std::optional<std::string>(R"({"ok)"));
}

}  // namespace
