#pragma once
// A small Go workspace on disk loaded into a project: a main module example.com/app whose files
// the test writes, and a stand-in standard library (package "std/..."), listed by the real go
// tool (nothing fetched). snap() gives a snapshot after the last update; docs() an empty view of
// the open documents.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/fs/fs_sync_multi.hpp"
#include "core/fs/tests/test_util.hpp"
#include "core/lang_server/common.hpp"
#include "go/proj/mod_sync.hpp"
#include "go/proj/proj.hpp"
#include "go/proj/testing/proj_fixture.hpp"

namespace qelvish::go_ls::testing {

using Files = std::vector<std::pair<std::string, std::string>>;

class ProjFixture {
 public:
  ProjFixture()
      : slot_(m_.add_client()), fsc_(m_, slot_), proj_(vd_.reader()), docs_(vd_.reader()) {}

  // Writes the files (paths under the temp root; "app/..." is the main module) and loads them.
  void load(const Files& files) {
    t_.write("app/go.mod", "module example.com/app\n\ngo 1.21\n");
    t_.write("std/strings/strings.go", "package strings\n\nfunc ToUpper(s string) string\n");
    for (const auto& [path, text] : files) t_.write(path, text);
    fsc_.watch(t_.url("app"));
    go_proj::ModSyncResult r =
        go_proj::sync_mods(t_.root() + "/app", proj_.sync, fsc_, false, tool());
    ASSERT_FALSE(r.sync_error) << r.sync_error->msg;
    update();
  }

  // Writes (or with null text removes) a file and updates the project.
  void edit(const std::string& rel, const char* text) {
    if (text)
      t_.write(rel, text);
    else
      t_.remove(rel);
    m_.fs().sync(t_.url(rel));
    update();
  }

  go_proj::GoProjSnapshot snap() const { return proj_.snapshot(); }
  lang_server::DocsSnapshot docs() const { return docs_.view(); }
  url::Url url(const std::string& rel) const { return t_.url(rel); }
  std::string uri(const std::string& rel) const { return std::string(t_.url(rel).as_str()); }
  const fs::testing::TempDir& dir() const { return t_; }
  go_proj::GoProj& proj() { return proj_; }
  fs::FsSyncMulti& mirror() { return m_; }

 private:
  go_proj::ModTool tool() { return go_proj::testing::std_stand_in_tool(t_.url("std")); }

  void update() {
    m_.flush();
    auto w = vd_.begin_write();
    go_proj::update_proj(proj_, fsc_);
  }

  fs::testing::TempDir t_;
  fs::FsSyncMulti m_;
  std::size_t slot_;
  fs::FsClient fsc_;
  vdata::VData vd_;
  go_proj::GoProj proj_;
  lang_server::DocVersions docs_;
};

}  // namespace qelvish::go_ls::testing
