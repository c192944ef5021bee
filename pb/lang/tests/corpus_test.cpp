// The `.proto` files of the packages scripts/install-deps.sh installs for this test (as their
// package manager lists them) and the fixtures of this repository parse without a syntax error,
// and each tree spells its text back byte for byte with tokens that cover it without gaps. The
// list is fixed: what else happens to be installed is not read.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

// The packages of scripts/install-deps.sh that hold `.proto` files.
constexpr const char* kProtoPackages = "protobuf-compiler libprotobuf-dev";

bool is_proto(const fs::path& p) {
  std::error_code ec;
  return p.extension() == ".proto" && fs::is_regular_file(p, ec);
}

// The `.proto` files the packages installed, in the package manager's order.
std::vector<fs::path> package_protos() {
  std::vector<fs::path> out;
  const std::string cmd = std::string("dpkg-query -L ") + kProtoPackages + " 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char line[4096];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (is_proto(s)) out.emplace_back(s);
  }
  ::pclose(p);
  return out;
}

std::vector<fs::path> fixture_protos() {
  std::vector<fs::path> out;
  std::error_code ec;
  // The project's own .proto fixtures sit with the lens tests that use them.
  fs::recursive_directory_iterator it(
      std::string(QELVISH_SOURCE_DIR) + "/go/lang_server/lenses/tests/testdata", ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (is_proto(it->path())) out.push_back(it->path());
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
  std::vector<fs::path> files = package_protos();
  // The protobuf development package installs the well-known types (scripts/install-deps.sh).
  ASSERT_NE(std::find(files.begin(), files.end(),
                      fs::path("/usr/include/google/protobuf/descriptor.proto")),
            files.end())
      << "the packages " << kProtoPackages << " are missing: run `make deps`";
  const std::vector<fs::path> fixtures = fixture_protos();
  ASSERT_FALSE(fixtures.empty());
  files.insert(files.end(), fixtures.begin(), fixtures.end());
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
