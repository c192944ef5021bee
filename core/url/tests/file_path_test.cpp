// File URLs of disk paths, and the canonical form that resolves links on the way to a file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/url/file_path.hpp"

namespace qelvish::url {
namespace {

namespace stdfs = std::filesystem;

TEST(FilePath, PathToUrl) {
  struct Case {
    std::string path;
    std::optional<std::string> want;
  } cases[] = {
      {"/", "file:///"},
      {"/a/b", "file:///a/b"},
      {"/a/b/", "file:///a/b"},
      {"//a/./b", "file:///a/b"},
      {"/a b/c%d/e#f?g", "file:///a%20b/c%25d/e%23f%3Fg"},
      {"/x{y}/`q`/\"<>\\", "file:///x%7By%7D/%60q%60/%22%3C%3E%5C"},
      {"/caf\xC3\xA9/\x7F\x01", "file:///caf%C3%A9/%7F%01"},
      {"relative/path", std::nullopt},
      {"", std::nullopt},
      {std::string("/a\0b", 4), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = file_path_to_url(c.path);
    if (!c.want) {
      EXPECT_FALSE(got.has_value()) << got->as_str();
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->as_str(), *c.want);
    }
  }
  EXPECT_EQ(file_url_to_path(*file_path_to_url("/a b/c%d/e#f?g")), "/a b/c%d/e#f?g");
  EXPECT_EQ(file_url_to_path(Url::parse_own("file://localhost/x")), "/x");
  EXPECT_FALSE(file_url_to_path(Url::parse_own("file://host/x")));
}

// A temp folder (itself canonical) with a real tree and links into it.
class Canonical : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (stdfs::temp_directory_path() / "qelvish-url-XXXXXX").string();
    root_ = stdfs::canonical(::mkdtemp(tmpl.data())).string();
    stdfs::create_directories(root_ + "/real/pkg");
    std::ofstream(root_ + "/real/pkg/a.go") << "package pkg\n";
    stdfs::create_directory_symlink(root_ + "/real", root_ + "/link");
    stdfs::create_directory_symlink("../real/pkg", root_ + "/real/rel");
    std::ofstream(root_ + "/real/other.go") << "package real\n";
    stdfs::create_symlink(root_ + "/real/other.go", root_ + "/real/pkg/b.go");
  }
  void TearDown() override { stdfs::remove_all(root_); }
  std::string root_;
};

TEST_F(Canonical, ResolvesFolderLinksAndKeepsFileLinksAndMissingTails) {
  const std::string r = root_;
  struct Case {
    std::string in, want;
  } cases[] = {
      {r + "/real/pkg/a.go", r + "/real/pkg/a.go"},
      {r + "/link/pkg/a.go", r + "/real/pkg/a.go"},
      {r + "/link", r + "/real"},
      {r + "/link/", r + "/real"},
      {r + "/link/rel/a.go", r + "/real/pkg/a.go"},
      // Not there (yet): the existing part is resolved, the rest kept.
      {r + "/link/pkg/new.go", r + "/real/pkg/new.go"},
      {r + "/link/new/deeper/x.go", r + "/real/new/deeper/x.go"},
      // A link to a file keeps its name in its folder, as the folder's listing shows it.
      {r + "/link/pkg/b.go", r + "/real/pkg/b.go"},
      {"/", "/"},
      {"relative", "relative"},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical_path(c.in), c.want) << c.in;
}

TEST_F(Canonical, UrlsKeepTheirFormUnlessALinkIsOnTheWay) {
  const Url real = *file_path_to_url(root_ + "/real/pkg/a.go");
  const Url linked = *file_path_to_url(root_ + "/link/pkg/a.go");
  EXPECT_EQ(canonical_file_url(linked), real);
  EXPECT_TRUE(canonical_file_url(real).same_instance(real));
  for (const char* other : {"untitled:Untitled-1", "file:///x/a.go?q=1", "file:///x/a.go#f",
                            "https://example.com/a.go", "file://host/x/a.go"}) {
    const Url u = Url::parse_own(other);
    EXPECT_TRUE(canonical_file_url(u).same_instance(u)) << other;
  }
}

TEST_F(Canonical, FilesBelowAFollowedLinkAreNamedBelowIt) {
  // A module folder `mod` whose package folder `lib` links to `real/pkg`, and inside that a
  // link `deep` to `outer`, followed too.
  const std::string r = root_;
  stdfs::create_directories(r + "/mod");
  stdfs::create_directories(r + "/outer");
  stdfs::create_directory_symlink(r + "/real/pkg", r + "/mod/lib");
  stdfs::create_directory_symlink(r + "/outer", r + "/real/pkg/deep");
  const Url lib = *file_path_to_url(r + "/mod/lib");
  const Url deep = *file_path_to_url(r + "/mod/lib/deep");
  auto canon = [](const std::string& path) {
    return std::string(canonical_file_url(*file_path_to_url(path)).as_str());
  };
  auto url = [](const std::string& path) { return std::string(file_path_to_url(path)->as_str()); };
  add_followed_link(lib, r + "/real/pkg");
  add_followed_link(deep, r + "/outer");
  struct Case {
    std::string in, want;
  } cases[] = {
      {r + "/mod/lib/a.go", r + "/mod/lib/a.go"},
      {r + "/real/pkg/a.go", r + "/mod/lib/a.go"},
      {r + "/link/pkg/a.go", r + "/mod/lib/a.go"},
      {r + "/real/pkg", r + "/mod/lib"},
      {r + "/real/pkg/new.go", r + "/mod/lib/new.go"},
      // The innermost target wins.
      {r + "/outer/x.go", r + "/mod/lib/deep/x.go"},
      {r + "/real/pkg/deep/x.go", r + "/mod/lib/deep/x.go"},
      // Beside a target, not below it.
      {r + "/real/other.go", r + "/real/other.go"},
      {r + "/real/pkgs/a.go", r + "/real/pkgs/a.go"},
  };
  for (const auto& c : cases) EXPECT_EQ(canon(c.in), url(c.want)) << c.in;
  // Added twice (two mirrors follow it), it holds until removed twice.
  add_followed_link(lib, r + "/real/pkg");
  remove_followed_link(deep);
  remove_followed_link(lib);
  EXPECT_EQ(canon(r + "/real/pkg/a.go"), url(r + "/mod/lib/a.go"));
  remove_followed_link(lib);
  EXPECT_EQ(canon(r + "/mod/lib/a.go"), url(r + "/real/pkg/a.go"));
  EXPECT_EQ(canon(r + "/outer/x.go"), url(r + "/outer/x.go"));
}

}  // namespace
}  // namespace qelvish::url
