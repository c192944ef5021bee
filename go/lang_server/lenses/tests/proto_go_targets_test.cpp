// The Go counterparts of proto declarations against what the generators really produced: the
// fixture module in testdata/pbfix holds `.proto` files and the Go code that protoc with
// protoc-gen-go and protoc-gen-go-grpc made of them (testdata/pbfix/regen.sh).

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "go/lang_server/handlers/tests/test_client.hpp"
#include "go/lang_server/lenses/proto/go_targets.hpp"
#include "go/lang_server/lenses/proto/proto_lens.hpp"
#include "go/lang_server/lenses/tests/proto_fixture.hpp"
#include "go/proj/find/ext_ref_target_json.hpp"
#include "go/proj/find/target_finder.hpp"

namespace qelvish::go_ls::lenses::proto {
namespace {

using namespace qelvish::pb_proj;

namespace find = go_proj::find;
using testing::ProtoFixture;
using Names = std::set<std::string>;

const std::string kFixture =
    std::string(QELVISH_SOURCE_DIR) + "/go/lang_server/lenses/tests/testdata/pbfix";

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Names matches(const std::string& text, const std::string& re) {
  Names out;
  const std::regex r(re);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), r); it != std::sregex_iterator();
       ++it)
    out.insert((*it)[1]);
  return out;
}

// The methods of `type <name> interface { ... }` in generated text, unexported ones left out.
Names intfc_methods(const std::string& text, const std::string& name) {
  const std::size_t at = text.find("type " + name + " interface {");
  if (at == std::string::npos) return {};
  const std::size_t end = text.find("\n}", at);
  return matches(text.substr(at, end - at), R"(\n\t([A-Z]\w*)\()");
}

// What the generators declared for one `.proto` file.
struct Generated {
  Names messages, enums, servers, clients;
  std::map<std::string, Names> methods;  // interface -> exported methods
};

Generated generated(const std::vector<std::string>& go_files) {
  Generated g;
  for (const std::string& f : go_files) {
    const std::string text = read(kFixture + "/" + f);
    for (const std::string& m : matches(text, R"(\nfunc \(\*(\w+)\) ProtoMessage\(\) \{\})"))
      g.messages.insert(m);
    for (const std::string& e : matches(text, R"(\nfunc \(x (\w+)\) Enum\(\) \*\w+ \{)"))
      g.enums.insert(e);
    for (const std::string& s : matches(text, R"(\n// (\w+Server) is the server API for)")) {
      g.servers.insert(s);
      g.methods[s] = intfc_methods(text, s);
    }
    for (const std::string& c : matches(text, R"(\n// (\w+Client) is the client API for)")) {
      g.clients.insert(c);
      g.methods[c] = intfc_methods(text, c);
    }
  }
  return g;
}

struct Oracle {
  const char* proto;
  const char* go_pack;
  std::vector<std::string> go_files;
};

const Oracle kOracles[] = {
    {"api/greeter.proto", "example.com/pbfix/api", {"api/greeter.pb.go", "api/greeter_grpc.pb.go"}},
    {"legacy/legacy.proto",
     "example.com/pbfix/legacy",
     {"legacy/legacy.pb.go", "legacy/legacy_grpc.pb.go"}},
    {"nogo/nogo.proto", "example.com/pbfix/nogo", {"nogo/nogo.pb.go"}},
};

class GeneratorOracle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fx_ = new ProtoFixture("example.com/pbfix");
    fx_->copy_tree(kFixture);
    fx_->sync();
  }
  static void TearDownTestSuite() {
    delete fx_;
    fx_ = nullptr;
  }
  static ProtoFixture* fx_;
};
ProtoFixture* GeneratorOracle::fx_ = nullptr;

// Our names of every message, enum, service and rpc are the names the generators gave them.
TEST_F(GeneratorOracle, TargetsAreTheGeneratedDeclarations) {
  const go_proj::GoProjSnapshot snap = fx_->go_snapshot();
  for (const Oracle& o : kOracles) {
    const pb_lang::FileRoot root = fx_->parse_proto(o.proto);
    const auto pack = find_proto_go_pack(root, fx_->url(o.proto), snap);
    ASSERT_EQ(pack, std::optional<std::string>(o.go_pack)) << o.proto;
    const Generated g = generated(o.go_files);
    Generated ours;
    for (const PbGoTarget& t : collect_pb_go_targets(root, *pack)) {
      switch (t.kind) {
        case PbGoTargetKind::MessageTy:
          ours.messages.insert(t.target.name);
          break;
        case PbGoTargetKind::EnumTy:
          ours.enums.insert(t.target.name);
          break;
        case PbGoTargetKind::ServerTy:
          ours.servers.insert(t.target.name);
          ours.methods[t.target.name];
          break;
        case PbGoTargetKind::ClientTy:
          ours.clients.insert(t.target.name);
          ours.methods[t.target.name];
          break;
        case PbGoTargetKind::ServerMethod:
        case PbGoTargetKind::ClientMethod:
          ours.methods[t.target.ty_name].insert(t.target.name);
          break;
      }
      // The Go declaration exists in the project, under the same name.
      auto found = find::find_ext_ref_target(snap, t.target);
      ASSERT_TRUE(found) << o.proto << ": " << t.target.name << " " << t.target.ty_name;
      auto name = find::found_name_token(*found);
      ASSERT_TRUE(name);
      EXPECT_EQ(name->text_string(), t.target.name);
      EXPECT_TRUE(std::string(found->decl.file.url().as_str()).ends_with(".pb.go"));
    }
    EXPECT_EQ(ours.messages, g.messages) << o.proto;
    EXPECT_EQ(ours.enums, g.enums) << o.proto;
    EXPECT_EQ(ours.servers, g.servers) << o.proto;
    EXPECT_EQ(ours.clients, g.clients) << o.proto;
    EXPECT_EQ(ours.methods, g.methods) << o.proto;
  }
}

// Every "go ty" lens of every message, enum and service leads to the declaration the
// generator produced: the lens's target, read back from its command, names a type of the
// generated files.
TEST_F(GeneratorOracle, GotoLensesLeadToGeneratedTypes) {
  go_ls::testing::TestClient tc;
  const go_proj::GoProjSnapshot snap = fx_->go_snapshot();
  const PbProjSnapshot proto = fx_->proto_snapshot();
  for (const Oracle& o : kOracles) {
    const Generated g = generated(o.go_files);
    auto lenses = provide_proto_overlays(tc.client, fx_->url(o.proto), snap, proto,
                                         ProtoLensSettings{.goto_ty = true});
    ASSERT_TRUE(lenses && *lenses) << o.proto;
    Names targets;
    for (const lsp::CodeLens& l : **lenses) {
      ASSERT_TRUE(l.command && l.command->arguments);
      EXPECT_EQ(l.command->command, "zorvantic.nav.to.ext.tgt");
      auto t = find::ext_ref_target_from_json((*l.command->arguments)[0]);
      ASSERT_TRUE(t);
      EXPECT_EQ((*l.command->arguments)[1], "Proto");
      auto found = find::find_ext_ref_target(snap, *t);
      ASSERT_TRUE(found) << t->name;
      targets.insert(t->name);
    }
    Names want;
    for (const Names* s : {&g.messages, &g.enums, &g.servers, &g.clients})
      want.insert(s->begin(), s->end());
    EXPECT_EQ(targets, want) << o.proto;
  }
}

// A go_package naming a package the module does not have, with nothing generated beside the
// file: no package, so no lenses and no error.
TEST_F(GeneratorOracle, UnknownGoPackageGivesNothing) {
  const go_proj::GoProjSnapshot snap = fx_->go_snapshot();
  EXPECT_FALSE(find_proto_go_pack(fx_->parse_proto("ghost/ghost.proto"),
                                  fx_->url("ghost/ghost.proto"), snap));
  go_ls::testing::TestClient tc;
  auto r = provide_proto_overlays(tc.client, fx_->url("ghost/ghost.proto"), snap,
                                  fx_->proto_snapshot(), ProtoLensSettings{true, true, true});
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
}

// The name rule, on names whose generated form the fixture shows.
TEST(GoCamelCase, GeneratorNames) {
  const std::pair<const char*, const char*> rows[] = {
      {"HelloRequest", "HelloRequest"},
      {"user_info", "UserInfo"},
      {"user_info.inner_part", "UserInfoInnerPart"},
      {"user_info.inner_part.status_code", "UserInfoInnerPartStatusCode"},
      {"Outer.Inner", "Outer_Inner"},
      {"Outer.Inner.Kind", "Outer_Inner_Kind"},
      {"Outer.inner_lower", "OuterInnerLower"},
      {"msg2_v", "Msg2V"},
      {"_hidden", "XHidden"},
      {"HTTPServer_v2", "HTTPServerV2"},
      {"Foo_bar_Baz", "FooBar_Baz"},
      {"a_1b2c", "A_1B2C"},
      {"greeter_svc", "GreeterSvc"},
      {"say_hello_again", "SayHelloAgain"},
      {"Record.Result.Detail", "Record_Result_Detail"},
      {"Record.Pick", "Record_Pick"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(go_camel_case(in), out) << in;
}

}  // namespace
}  // namespace qelvish::go_ls::lenses::proto
