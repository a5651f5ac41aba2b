// The writer's choices kept in settings.ini beside the window's: the document's zoom and smart
// punctuation, read back as written, and a broken or strange value read as none kept.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "settings.hpp"
#include "temp_dir.hpp"

namespace {

using tessaline::load_settings;
using tessaline::save_settings;
using tessaline::WindowSettings;

TEST(KeptChoices, ReadAsWrittenOrNoneWhenBrokenOrOutOfRange) {
  TempDir dir;
  const struct {
    std::string ini;
    std::optional<int> zoom;
    std::optional<bool> smart;
  } cases[] = {
      {"", std::nullopt, std::nullopt},
      {"[view]\nzoom=150\n[typing]\nsmart_punctuation=false\n", 150, false},
      {"[view]\nzoom=50\n[typing]\nsmart_punctuation=true\n", 50, true},
      {"[view]\nzoom=300\n", 300, std::nullopt},
      {"[view]\nzoom=49\n", std::nullopt, std::nullopt},
      {"[view]\nzoom=301\n", std::nullopt, std::nullopt},
      {"[view]\nzoom=large\n[typing]\nsmart_punctuation=maybe\n", std::nullopt, std::nullopt},
      // Under another group, the keys are none of these.
      {"[window]\nzoom=150\nsmart_punctuation=false\n", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string file = dir / "settings.ini";
    TempDir::put(file, c.ini);
    const WindowSettings got = load_settings(file);
    EXPECT_EQ(got.zoom, c.zoom) << c.ini;
    EXPECT_EQ(got.smart_punctuation, c.smart) << c.ini;
  }
}

TEST(KeptChoices, SavedBesideTheWindowAndReadBack) {
  TempDir dir;
  const std::string file = dir / "folder/settings.ini";
  WindowSettings settings;
  settings.width = 900;
  settings.height = 700;
  settings.panel = true;
  settings.zoom = 133;
  settings.smart_punctuation = false;
  ASSERT_TRUE(save_settings(file, settings).ok());
  const WindowSettings back = load_settings(file);
  EXPECT_EQ(back.width, 900);
  EXPECT_EQ(back.panel, std::optional<bool>(true));
  EXPECT_EQ(back.zoom, std::optional<int>(133));
  EXPECT_EQ(back.smart_punctuation, std::optional<bool>(false));
}

}  // namespace
