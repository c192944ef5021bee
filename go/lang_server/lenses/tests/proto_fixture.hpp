#pragma once
// A Go project on disk with `.proto` files in it: the Go side through the project fixture, the
// proto side as a file set and stubs filled with the written `.proto` files.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "go/proj/testing/proj_fixture.hpp"
#include "pb/proj/proj.hpp"

namespace qelvish::go_ls::lenses::proto::testing {

using namespace qelvish::pb_proj;

class ProtoFixture {
 public:
  explicit ProtoFixture(std::string mod_path) : go_(std::move(mod_path)) {}

  void write(const std::string& rel, std::string_view text) {
    go_.write(rel, text);
    if (rel.ends_with(".proto")) protos_.push_back(rel);
  }
  // Copies a folder of the source tree into the module, keeping relative paths.
  void copy_tree(const std::string& folder) {
    namespace fs = std::filesystem;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      if (!e.is_regular_file()) continue;
      const std::string ext = e.path().extension().string();
      if (ext != ".proto" && ext != ".go") continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      write(fs::relative(e.path(), folder).string(), s.str());
    }
  }
  // Loads the Go project and fills the proto file set and stubs with every `.proto` written.
  void sync() {
    go_.sync();
    PbFilesUpd upd;
    for (const std::string& rel : protos_) {
      std::ifstream in(go_.root() + "/" + rel, std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      auto src = std::make_shared<const PbFileSrc>(
          PbFileSrc{go_.url(rel), core::make_shared_str(s.str())});
      (files_.files().contains(src->url) ? upd.changed : upd.added).push_back(std::move(src));
    }
    auto w = vd_.begin_write();
    files_.update(upd);
    stubs_.update(upd);
  }

  go_proj::testing::ProjFixture& go() { return go_; }
  go_proj::GoProjSnapshot go_snapshot() const { return go_.snapshot(); }
  PbProjSnapshot proto_snapshot() const {
    const vdata::VSnapshot s = vd_.snapshot();
    return PbProjSnapshot{files_.view(s), stubs_.view(s), std::make_shared<const RootList>(),
                          std::make_shared<const RootTrie>()};
  }
  const std::vector<std::string>& protos() const { return protos_; }
  url::Url url(std::string_view rel) const { return go_.url(rel); }
  // A fresh tree of a written `.proto` file.
  pb_lang::FileRoot parse_proto(const std::string& rel) const {
    auto src = proto_snapshot().files.get(url(rel));
    if (!src) throw std::runtime_error("no such proto: " + rel);
    return parse(**src);
  }

 private:
  go_proj::testing::ProjFixture go_;
  std::vector<std::string> protos_;
  vdata::VData vd_;
  PbFileSet files_{vd_.reader()};
  PbStubs stubs_{vd_.reader()};
};

}  // namespace qelvish::go_ls::lenses::proto::testing
