// The proto code lenses over a small module whose "generated" Go code is written by hand, so
// that reference and implementation counts are known.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "go/lang_server/handlers/tests/test_client.hpp"
#include "go/lang_server/lenses/proto/go_targets.hpp"
#include "go/lang_server/lenses/proto/proto_lens.hpp"
#include "go/lang_server/lenses/tests/proto_fixture.hpp"
#include "go/proj/find/ext_ref_target_json.hpp"

namespace qelvish::go_ls::lenses::proto {
namespace {

using namespace qelvish::pb_proj;

using testing::ProtoFixture;

// The expected lens positions are zero-based lines and columns in this text, so HelloRequest is at
// 2:8 and SayHello at 10:6. Adding or moving a line shifts them. Gone and Missing have no
// counterpart in kGenerated and so must get no lens.
constexpr const char* kProto = R"(syntax = "proto3";
option go_package = "example.com/m/gen;gen";
message HelloRequest {}
message Outer {
  message Inner {}
  enum Gone { X = 0; }
}
enum Color { C = 0; }
message Missing {}
service Greeter {
  rpc SayHello (HelloRequest) returns (HelloRequest);
  rpc Bye (HelloRequest) returns (HelloRequest);
}
)";

// Inner is declared as Outer_Inner, the name a nested message is looked up by. The server and
// client interfaces have the same methods, so only the interface name separates a server lens from
// a client one.
constexpr const char* kGenerated = R"(package gen

type HelloRequest struct{}
type Outer struct{}
type Outer_Inner struct{}
type Color int32

type GreeterServer interface {
	SayHello(int) int
	Bye()
}

type GreeterClient interface {
	SayHello(int) int
	Bye()
}
)";

// Fixes the counts in the lens titles: one use of HelloRequest, three of Color and one client call
// of SayHello. Impl has both methods and counts as an implementation. Half lacks Bye, so neither
// the type nor its SayHello is counted.
constexpr const char* kUse = R"(package use

import "example.com/m/gen"

var a gen.HelloRequest
var b gen.Color
var c gen.Color
var d gen.Color

type Impl struct{}

func (Impl) SayHello(x int) int { return x }
func (Impl) Bye()               {}

type Half struct{}

func (Half) SayHello(x int) int { return x }

func call(cl gen.GreeterClient) int { return cl.SayHello(1) }
)";

struct LensTest : ::testing::Test {
  ProtoFixture fx{"example.com/m"};
  go_ls::testing::TestClient tc;

  // Only writes the files. Each test calls sync itself, after adding or replacing files of its
  // own, because the snapshots are filled from what is on disk at that point.
  void SetUp() override {
    fx.write("gen/api.proto", kProto);
    fx.write("gen/api.pb.go", kGenerated);
    fx.write("use/use.go", kUse);
  }
  // The result has three outcomes the tests keep apart: an error, a null answer, and a list that
  // may be empty. Hence the pairs of checks on r and *r.
  lang_server::HandlerResult<lsp::CodeLensResult> lenses(const std::string& rel,
                                                         ProtoLensSettings s = {true, true, true}) {
    return provide_proto_overlays(tc.client, fx.url(rel), fx.go_snapshot(), fx.proto_snapshot(), s);
  }
  // "title@line:col" of each lens.
  static std::vector<std::string> titles(const std::vector<lsp::CodeLens>& ls) {
    std::vector<std::string> out;
    // Reads the command without a check, so it is meant for lists in which each lens already has
    // one.
    for (const lsp::CodeLens& l : ls)
      out.push_back(l.command->title + "@" + std::to_string(l.range.start.line) + ":" +
                    std::to_string(l.range.start.character));
    return out;
  }
};

TEST_F(LensTest, AllOverlaysInOrder) {
  fx.sync();
  auto r = lenses("gen/api.proto");
  ASSERT_TRUE(r && *r);
  // Lenses are grouped by overlay first and follow document order within a group: indexes 0 to 5
  // go to types, 6 to 11 show references, 12 to 14 show implementations. The Commands test picks
  // lenses by these indexes.
  EXPECT_EQ(titles(**r),
            (std::vector<std::string>{
                // proto.goto.ty
                "go ty@2:8", "go ty@3:8", "go ty@4:10", "go ty@7:5", "go server ty@9:8",
                "go client ty@9:8",
                // proto.refs
                "1 go ref@2:8", "no go refs@3:8", "no go refs@4:10", "3 go refs@7:5",
                "1 go client ref@10:6", "no go client refs@11:6",
                // proto.service.impls
                "1 go server impl@9:8", "1 go server impl@10:6", "1 go server impl@11:6"}));
  // A lens covers the name token.
  const lsp::CodeLens& first = (**r)[0];
  // HelloRequest starts at column 8 and has 12 characters, so the exclusive end is 20.
  EXPECT_EQ(first.range.end.character, 20u);
  EXPECT_FALSE(first.data);
}

TEST_F(LensTest, Commands) {
  fx.sync();
  auto r = lenses("gen/api.proto");
  ASSERT_TRUE(r && *r);
  const std::string gen_url(fx.url("gen/api.pb.go").as_str());
  const auto& ls = **r;
  // Go to type: the target and "Proto".
  EXPECT_EQ(ls[0].command->command, "zorvantic.nav.to.ext.tgt");
  EXPECT_EQ(
      *ls[0].command->arguments,
      (std::vector<lsp::Json>{go_proj::find::ext_ref_target_to_json(go_proj::find::ExtRefTarget{
                                  go_proj::find::ExtRefTarget::Kind::Ty,
                                  {"example.com/m/gen", go_lang::GoPackKind::Prod},
                                  "HelloRequest"}),
                              "Proto"}));
  // References: the Go file of the counterpart, the target, "Proto".
  const lsp::CodeLens& client_ref = ls[10];
  // Index 10 is the "1 go client ref" lens on SayHello. Its target names both the interface and
  // the method, since GreeterServer has a SayHello too.
  EXPECT_EQ(client_ref.command->command, "zorvantic.show.refs");
  ASSERT_EQ(client_ref.command->arguments->size(), 3u);
  EXPECT_EQ((*client_ref.command->arguments)[0], gen_url);
  auto t = go_proj::find::ext_ref_target_from_json((*client_ref.command->arguments)[1]);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->kind, go_proj::find::ExtRefTarget::Kind::Method);
  EXPECT_EQ(t->ty_name, "GreeterClient");
  EXPECT_EQ(t->name, "SayHello");
  EXPECT_EQ((*client_ref.command->arguments)[2], "Proto");
  // Implementations.
  EXPECT_EQ(ls[12].command->command, "zorvantic.show.impls");
  EXPECT_EQ((*ls[12].command->arguments)[0], gen_url);
}

TEST_F(LensTest, SettingsSelectOverlays) {
  fx.sync();
  auto none = lenses("gen/api.proto", {});
  ASSERT_TRUE(none && *none);
  // With the overlays off, the answer is an empty list and not null, as the document itself can be
  // placed.
  EXPECT_TRUE((*none)->empty());
  auto impls = lenses("gen/api.proto", {.go_impls = true});
  ASSERT_TRUE(impls && *impls);
  EXPECT_EQ(titles(**impls),
            (std::vector<std::string>{"1 go server impl@9:8", "1 go server impl@10:6",
                                      "1 go server impl@11:6"}));
}

// Where the Go package comes from.
TEST_F(LensTest, GoPackageOfADocument) {
  fx.write("other/other.go", "package other\n");
  // Folder a has no generated Go file beside its protos, so the fallback can't supply a package
  // and the result rests on the option alone. Here just the part after the last semicolon is cut
  // off.
  fx.write("a/semi.proto", "option go_package = \"example.com/m/gen;x;y\";");
  // Adjacent string literals are joined even when their quotes differ, giving example.com/m/other,
  // the package written above.
  fx.write("a/joined.proto", "option go_package = \"example.com/m/\" 'other';");
  fx.write("a/nonstring.proto", "option go_package = 5;");
  fx.write("a/custom.proto", "option (x).go_package = \"example.com/m/gen\";");
  // An unknown package falls back to the file next to the document, even when a later option
  // names a known one.
  fx.write("b/api.proto",
           "option go_package = \"example.com/m/nowhere\";\n"
           "option go_package = \"example.com/m/gen\";");
  fx.write("b/api.pb.go", "package b\n");
  fx.write("c/lone.proto", "message M {}");
  fx.sync();
  const go_proj::GoProjSnapshot snap = fx.go_snapshot();
  const auto pack = [&](const std::string& rel) {
    return find_proto_go_pack(fx.parse_proto(rel), fx.url(rel), snap);
  };
  using P = std::optional<std::string>;
  EXPECT_EQ(pack("gen/api.proto"), P("example.com/m/gen"));
  EXPECT_EQ(pack("a/semi.proto"), P());  // "example.com/m/gen;x" is no package
  EXPECT_EQ(pack("a/joined.proto"), P("example.com/m/other"));
  EXPECT_EQ(pack("a/nonstring.proto"), P());
  EXPECT_EQ(pack("a/custom.proto"), P());
  EXPECT_EQ(pack("b/api.proto"), P("example.com/m/b"));
  EXPECT_EQ(pack("c/lone.proto"), P());
}

// No lenses, and no error, for documents the provider cannot place.
TEST_F(LensTest, NullAnswers) {
  fx.write("c/lone.proto", "message M {}");
  fx.sync();
  // The first file is in the set but leads to no Go package; the second was never written, so the
  // proto snapshot has no entry for it. Both give null without an error.
  for (const char* rel : {"c/lone.proto", "not/in/set.proto"}) {
    auto r = lenses(rel);
    ASSERT_TRUE(r) << rel;
    EXPECT_FALSE(*r) << rel;
  }
}

// Without the generated file the messages have no Go type and get no lens; the services keep
// theirs only while their interfaces exist.
TEST_F(LensTest, MissingGeneratedCodeGivesNoLens) {
  // Replaces the file from SetUp, so the message types, the enum and GreeterClient are gone. Of
  // the six type lenses only the server one is left.
  fx.write("gen/api.pb.go", "package gen\n\ntype GreeterServer interface{ Bye() }\n");
  fx.sync();
  auto r = lenses("gen/api.proto", {.goto_ty = true});
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(titles(**r), std::vector<std::string>{"go server ty@9:8"});
}

TEST_F(LensTest, CancelledRequest) {
  fx.sync();
  // The flag is set after sync and before the request, so the provider meets it while building
  // lenses and must return an error rather than a partial list.
  tc.cancelled->store(true);
  auto r = lenses("gen/api.proto");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "cancelled");
  // With every overlay off nothing runs, so nothing is cancelled.
  auto off = lenses("gen/api.proto", {});
  ASSERT_TRUE(off && *off);
}

TEST(ProtoLensProviderSeam, AnswersNullWithoutAProtoSnapshot) {
  go_ls::testing::TestClient tc;
  ProtoFixture fx("example.com/m");
  fx.sync();
  // The null pointer stands in the place of the proto snapshot. The provider has to answer null
  // for it, even with the three overlays switched on.
  auto r = proto_lens_provider()->provide(tc.client, fx.url("a.proto"), fx.go_snapshot(), nullptr,
                                          {true, true, true});
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
}

}  // namespace
}  // namespace qelvish::go_ls::lenses::proto
