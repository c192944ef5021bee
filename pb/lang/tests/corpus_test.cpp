// Every `.proto` file on this machine outside the system's own and temporary folders (the
// protobuf include folder, examples, whatever packages and users installed) and the fixtures of
// this repository parse without a syntax error, and each tree spells its text back byte for byte
// with tokens that cover it without gaps.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/core/model/raw/raw_tree.hpp"
#include "pb/lang/tests/shape.hpp"

namespace qelvish::pb_lang {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> installed_protos() {
  std::vector<fs::path> out;
  const std::string fixtures = std::string(QELVISH_SOURCE_DIR) + "/pb";
  for (const std::string& top :
       {std::string("/usr"), std::string("/opt"), std::string("/etc"), std::string("/home"),
        std::string("/root"), std::string("/srv"), fixtures}) {
    std::error_code ec;
    fs::recursive_directory_iterator it(top, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code fec;
      if (it->path().extension() == ".proto" && it->is_regular_file(fec)) out.push_back(it->path());
    }
  }
  return out;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The concatenated texts of the leaves, in order, checking that they are contiguous.
void check_tokens(const core::RawTree& t, const std::string& text, const std::string& what) {
  std::uint32_t at = 0;
  for (core::NodeId n = t.first_leaf(t.root()); !n.is_null(); n = t.next_leaf(n)) {
    if (!t.is_token(n)) continue;
    const core::TextRange r = t.range(n);
    ASSERT_EQ(r.start, at) << what << ": gap or overlap";
    ASSERT_EQ(t.token_text(n), std::string_view(text).substr(r.start, r.len)) << what;
    at = r.end();
  }
  EXPECT_EQ(at, text.size()) << what;
}

TEST(PbCorpus, InstalledProtoFilesRoundTrip) {
  // The protobuf development package installs the well-known types here (scripts/install-deps.sh).
  ASSERT_TRUE(fs::exists("/usr/include/google/protobuf/descriptor.proto"))
      << "the protobuf include folder is missing: run `make deps`";
  const std::vector<fs::path> files = installed_protos();
  ASSERT_FALSE(files.empty());
  for (const fs::path& p : files) {
    const std::string text = read_file(p);
    core::RawTree t = testing::parse(text);
    EXPECT_EQ(std::string(t.text(t.root())), text) << p;
    check_tokens(t, text, p.string());
    EXPECT_EQ(testing::errors(t), std::vector<std::string>{}) << p;
  }
}

}  // namespace
}  // namespace qelvish::pb_lang
