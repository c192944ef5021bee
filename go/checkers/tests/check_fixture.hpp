#pragma once
// A small Go workspace on disk, loaded as the server loads it, for the inspection tests: a main
// module "example.com/m" whose files the test writes, beside a small stand-in for the standard
// library under std/ (modules are listed by the real go tool; nothing is fetched). `check` runs
// checkers over one file as the open-file check does (go_checker::check_file).

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/fs/fs_sync_multi.hpp"
#include "core/fs/tests/test_util.hpp"
#include "go/checker/checker.hpp"
#include "go/lang/ast/typed.hpp"
#include "go/proj/mod_sync.hpp"
#include "go/proj/proj.hpp"
#include "go/proj/testing/proj_fixture.hpp"
#include "go/ty/stubbuild/stub_build.hpp"

namespace qelvish::go_checkers::testing {

using go_checker::Diag;
using Files = std::vector<std::pair<std::string, std::string>>;

// What a test compares: "start+len message" plus the id, severity, data and tags when they
// differ from a plain error.
inline std::string show(const Diag& d, std::string_view text) {
  std::string out = "'" + std::string(text.substr(d.start, d.len)) + "'@" +
                    std::to_string(d.start) + " " + d.message;
  if (d.id != go_checker::kSimpleDiagId) out += " [" + d.id + "]";
  if (d.severity != go_checker::DiagSeverity::Error)
    out += " sev=" + std::to_string(static_cast<int>(d.severity));
  return out;
}

// The standard-library stand-in every workspace gets.
inline const Files kStd = {
    {"fmt/print.go",
     "package fmt\n\nfunc Println(a ...any) (int, error) { return 0, nil }\n"
     "func Sprint(a ...any) string { return \"\" }\n"},
    {"strings/strings.go",
     "package strings\n\nfunc ToUpper(s string) string { return s }\n"
     "// Title is old.\n//\n// Deprecated: use cases.Title.\nfunc Title(s string) string { return "
     "s }\n"},
    {"unsafe/unsafe.go",
     "package unsafe\n\ntype ArbitraryType int\ntype IntegerType int\ntype Pointer "
     "*ArbitraryType\n"},
    {"embed/embed.go", "package embed\n\ntype FS struct{}\n"},
    {"net/url/url.go", "package url\n\ntype URL struct{ Path string }\n"},
    {"math/rand/v2/rand.go", "package rand\n\nfunc Int() int { return 4 }\n"},
};

class Workspace {
 public:
  // `go_line`: the version of the main module's `go` line.
  explicit Workspace(const Files& files, const std::string& go_line = "1.22")
      : slot_(m_.add_client()), fsc_(m_, slot_), proj_(vd_.reader()) {
    t_.write("m/go.mod", "module example.com/m\n\ngo " + go_line + "\n");
    for (const auto& [rel, text] : kStd) t_.write("std/" + rel, text);
    for (const auto& [rel, text] : files) t_.write("m/" + rel, text);
    fsc_.watch(t_.url("m"));
    go_proj::ModTool tool = go_proj::testing::std_stand_in_tool(t_.url("std"));
    go_proj::ModSyncResult r = go_proj::sync_mods(t_.root() + "/m", proj_.sync, fsc_, false, tool);
    EXPECT_FALSE(r.sync_error) << (r.sync_error ? r.sync_error->msg + r.sync_error->stderr : "");
    m_.flush();
    {
      auto w = vd_.begin_write();
      go_proj::update_proj(proj_, fsc_);
    }
  }

  // Writes a file of the main module anew and updates the project.
  void edit(const std::string& rel, const std::string& text) {
    t_.write("m/" + rel, text);
    m_.fs().sync(t_.url("m/" + rel));
    m_.flush();
    auto w = vd_.begin_write();
    go_proj::update_proj(proj_, fsc_);
  }

  go_proj::GoProjSnapshot snapshot() const { return proj_.snapshot(); }
  url::Url url(const std::string& rel) const { return t_.url("m/" + rel); }
  // The absolute path of a file or folder of the main module.
  std::string path(const std::string& rel) const { return t_.root() + "/m/" + rel; }

  // The package of a file and the file itself.
  std::optional<go_checker::FileCheckCtx> ctx(const std::string& rel) const {
    go_proj::GoProjSnapshot s = snapshot();
    const url::Url u = url(rel);
    auto pid = s.files.get(u);
    if (!pid) return std::nullopt;
    auto pd = s.packs.get(*pid);
    if (!pd || !pd->pack) return std::nullopt;
    for (const go_lang::GoFile& f : pd->pack->files())
      if (f.url() == u) return go_checker::FileCheckCtx{s, *pd->pack, f};
    return std::nullopt;
  }

  struct Checked {
    std::vector<Diag> diags;
    std::string text;
    std::vector<std::string> shown() const {
      std::vector<std::string> out;
      for (const Diag& d : diags) out.push_back(show(d, text));
      return out;
    }
  };

  // Runs the checkers over one file as the open-file check does.
  Checked check(const std::string& rel, const go_checker::CheckerList& checkers) const {
    auto c = ctx(rel);
    EXPECT_TRUE(c) << rel;
    if (!c) return {};
    Checked out;
    out.text = *c->file.text();
    out.diags = go_checker::check_file(checkers, *c);
    return out;
  }
  template <typename C>
  Checked check_with(const std::string& rel) const {
    return check(rel, {std::make_shared<const C>()});
  }

 private:
  fs::testing::TempDir t_;
  fs::FsSyncMulti m_;
  std::size_t slot_;
  fs::FsClient fsc_;
  vdata::VData vd_;
  go_proj::GoProj proj_;
};

}  // namespace qelvish::go_checkers::testing
