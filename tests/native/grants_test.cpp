/*
 * Checks the paths a window may use: canonical_path brings a path to one absolute form or gives
 * nothing, Grants answers by that form, and refusal makes the Failure for a path that was not
 * granted.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "failure.hpp"
#include "grants.hpp"

namespace {

TEST(Grants, PathsAreComparedInOneCanonicalForm) {
  const struct {
    const char* path;
    std::optional<std::string> canonical;
  } cases[] = {
      {"/home/w/a.html", "/home/w/a.html"},
      {"/home//w/./a.html", "/home/w/a.html"},
      {"/home/w/", "/home/w"},
      {"/home/w/...", "/home/w/..."},
      {"/home/w/../.ssh/id_ed25519", std::nullopt},
      {"/home/w/..", std::nullopt},
      {"a.html", std::nullopt},
      {"./a.html", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tessaline::canonical_path(c.path), c.canonical) << c.path;
  // The length of 4 carries the NUL in; as a plain C string this would be read as "/a" and
  // accepted.
  EXPECT_EQ(tessaline::canonical_path(std::string_view("/a\0b", 4)), std::nullopt);

  tessaline::Grants grants;
  // A path without a canonical form cannot be granted.
  EXPECT_FALSE(grants.grant("notes.html"));
  EXPECT_TRUE(grants.grant("/home/w//notes.html"));
  EXPECT_TRUE(grants.allows("/home/w/notes.html"));
  EXPECT_TRUE(grants.allows("/home/w/./notes.html"));
  EXPECT_FALSE(grants.allows("/home/w/notes.html.bak"));
  // Refused although it leads to the granted file: ".." has no canonical form and is not worked
  // out.
  EXPECT_FALSE(grants.allows("/home/w/x/../notes.html"));
  EXPECT_FALSE(grants.allows("notes.html"));
}

TEST(Grants, ARefusalSaysWhetherTheFileWasToBeReadOrWritten) {
  EXPECT_EQ(tessaline::failure_text(tessaline::refusal(tessaline::Access::read, "/x")),
            "Couldn't read /x: not a file opened in this window.");
  EXPECT_EQ(tessaline::failure_text(tessaline::refusal(tessaline::Access::write, "/x")),
            "Couldn't write /x: not a file chosen in this window.");
}

}  // namespace
