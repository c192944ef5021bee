/*
 * Checks StdFs, which reads texts, folders and entries from disk through file URLs, together with
 * the conversion of such URLs to paths. An invalid URL is a fatal error in every read, while an
 * ordinary failure, such as a missing file or the wrong kind of item, gives an empty result.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "core/core/base/log.hpp"
#include "core/fs/fs.hpp"
#include "core/fs/tests/log_capture.hpp"
#include "core/fs/tests/test_util.hpp"

using namespace qelvish;
using namespace qelvish::fs;
using fs::testing::fatal_msg;
using fs::testing::LogCapture;
using fs::testing::TempDir;

namespace {

// The operating system returns directory entries in no particular order, so listings are sorted by
// name before they are compared.
std::vector<FsEntry> sorted(std::vector<FsEntry> v) {
  std::sort(v.begin(), v.end(), [](auto& a, auto& b) { return a.name < b.name; });
  return v;
}

}  // namespace

// A valid URL has the file scheme, no host or "localhost", and neither query nor fragment; a bare
// "?" or "#" already makes it invalid.
TEST(StdFs, Validity) {
  struct Case {
    const char* url;
    bool valid;
  } cases[] = {
      {"file:///tmp/a.go", true},      {"file://localhost/tmp/a.go", true},
      {"file://host/tmp/a.go", false}, {"file://10.0.0.1/tmp/a.go", false},
      {"file:///tmp/a.go?x", false},   {"file:///tmp/a.go?", false},
      {"file:///tmp/a.go#", false},    {"http://h/tmp/a.go", false},
      {"untitled:Untitled-1", false},  {"testfs:///main.go", false},
  };
  for (const auto& c : cases) EXPECT_EQ(StdFs{}.is_valid(Url::parse_own(c.url)), c.valid) << c.url;
}

TEST(StdFs, InvalidUrlsAreBrokenInvariantsInEveryRead) {
  for (const char* u : {"file://host/tmp/a.go", "file:///tmp/a.go?x", "http://h/a"}) {
    Url url = Url::parse_own(u);
    // Wrapping the lambdas in std::function gives them one type, which the braced list needs.
    for (auto op : {std::function<void()>([&] { StdFs{}.read_text(url); }),
                    std::function<void()>([&] { StdFs{}.read_dir(url); }),
                    std::function<void()>([&] { StdFs{}.stat(url); })})
      EXPECT_EQ(fatal_msg(op), "assertion failed: self.is_valid(u)") << u;
  }
}

// Escapes are decoded to raw bytes, so "%C3%A9" becomes the two bytes of "é". A bare drive such as
// "/c:" gains a trailing slash, and a foreign host has no path here.
TEST(StdFs, UrlToPath) {
  struct Case {
    const char* url;
    std::optional<std::string> path;
  } cases[] = {
      {"file:///tmp/a%20b.go", "/tmp/a b.go"},
      {"file://localhost/tmp/a.go", "/tmp/a.go"},
      {"file:///", "/"},
      {"file:///c:", "/c:/"},
      {"file:///x/%C3%A9", "/x/\xc3\xa9"},
      {"file://host/tmp/a.go", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(url_to_file_path(Url::parse_own(c.url)), c.path) << c.url;
}

TEST(StdFs, ReadText) {
  TempDir t;
  t.write("a b.go", "package a\n");
  t.write("bad.go", "x\xff\xfe");
  t.write("empty.go", "");
  t.mkdir("dir");
  StdFs fs;
  auto text = fs.read_text(t.url("a b.go"));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "package a\n");
  auto via_localhost =
      fs.read_text(Url::parse_own("file://localhost" + std::string(t.url("a b.go").path())));
  ASSERT_TRUE(via_localhost);
  EXPECT_EQ(*via_localhost, *text);
  // An empty file has a text, the empty string, and must not be confused with a failed read.
  EXPECT_EQ(fs.read_text(t.url("empty.go")) ? *fs.read_text(t.url("empty.go")) : "<none>", "");
  EXPECT_FALSE(fs.read_text(t.url("bad.go")));
  EXPECT_FALSE(fs.read_text(t.url("missing.go")));
  EXPECT_FALSE(fs.read_text(t.url("dir")));
}

TEST(StdFs, ReadDir) {
  TempDir t;
  t.write("d/a.go", "a");
  t.mkdir("d/sub");
  t.mkdir("d/.git");
  t.mkdir("empty");
  // A link takes the kind of its target. The dangling one has no target to ask, so it is left out
  // with a warning, as is the name that isn't UTF-8, and the other entries are still returned.
  std::filesystem::create_symlink(t.path("d/a.go"), t.path("d/link_file"));
  std::filesystem::create_symlink(t.path("d/sub"), t.path("d/link_dir"));
  std::filesystem::create_symlink(t.path("d/nowhere"), t.path("d/dangling"));
  t.write(std::string("d/bad\xff") + "name", "x");

  LogCapture cap("qelvish_fs::fs");
  auto l = StdFs{}.read_dir(t.url("d"));
  ASSERT_TRUE(l);
  // .git is included: dot names are left out by the mirror's folder walk, not by this read.
  EXPECT_EQ(sorted(*l), (std::vector<FsEntry>{{".git", false},
                                              {"a.go", true},
                                              {"link_dir", false},
                                              {"link_file", true},
                                              {"sub", false}}));
  std::string logged = cap.text();
  EXPECT_NE(logged.find("warning can't convert a name to utf-8: \"bad\\xFFname\""),
            std::string::npos)
      << logged;
  EXPECT_NE(logged.find("warning can't read metadata for: \"" + t.path("d/dangling") + "\""),
            std::string::npos)
      << logged;

  // An empty folder gives an empty list, whereas a file or a missing path gives no list at all.
  EXPECT_EQ(StdFs{}.read_dir(t.url("empty")), std::vector<FsEntry>{});
  EXPECT_FALSE(StdFs{}.read_dir(t.url("d/a.go")));
  EXPECT_FALSE(StdFs{}.read_dir(t.url("missing")));
}

// The entry's name is the last segment of the URL, so a link is reported as "ln" with its target's
// kind, and a trailing slash doesn't turn "dir" into an empty name.
TEST(StdFs, StatNamesFromTheUrl) {
  TempDir t;
  t.write("dir/a b.go", "x");
  std::filesystem::create_symlink(t.path("dir/a b.go"), t.path("ln"));
  StdFs fs;
  EXPECT_EQ(fs.stat(Url::parse_own(std::string(t.url("dir").as_str()) + "/")),
            (FsEntry{"dir", false}));
  EXPECT_EQ(fs.stat(t.url("dir/a b.go")), (FsEntry{"a b.go", true}));
  EXPECT_EQ(fs.stat(t.url("ln")), (FsEntry{"ln", true}));
  EXPECT_FALSE(fs.stat(t.url("nothing")));
}
