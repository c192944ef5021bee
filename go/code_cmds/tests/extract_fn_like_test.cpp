// extract.fn.like: the note it shows for a selection of statements.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "go/code_cmd/testing/cmd_check.hpp"

namespace qelvish::go_code_cmds {

// Runs extract.fn.like on small Go sources and compares the note it produces with an expected
// summary. A table row holds a source with $0 marks at the selection and either the expected note
// or nothing. The loop builds a fixture from the row, asks for the offered actions, sends the
// single action back and inspects the single change that comes out. Rows without a note are done
// once the action list has been found empty.
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_extract_fn_like();

namespace extract_fn_like_tests {
namespace {

using go_code_cmd::testing::CmdFixture;

struct Row {
  const char* name;
  std::string before;
  std::optional<std::string> note;  // none: not offered
};

// The body lands inside f, so it can use a, b and xs and has to end by returning an int. use takes
// any number of ints, which lets a row read a variable without any other effect.
std::string fn(std::string_view body) {
  return "package a\n\nfunc use(...int) {}\n\nfunc f(a, b int, xs []int) int {\n" +
         std::string(body) + "}\n";
}

TEST(ExtractFnLike, Notes) {
  // In the first row c is set in the selection and read by the return after it, so out holds "c".
  // In the second row the only read of c, use(c), lies inside the selection, so out is empty.
  const std::vector<Row> rows = {
      {"write read after", fn("\t$0c := a + 1$0\n\treturn c\n"),
       R"(ret=false out_jmps=false out={"c"} read={"a"} share={})"},
      {"write not read after", fn("\t$0c := a + 1\n\tuse(c)$0\n\treturn 0\n"),
       R"(ret=false out_jmps=false out={} read={"a"} share={})"},
      {"if and the statement after",
       fn("\t$0if a > 0 {\n\t\treturn b\n\t}\n\tuse(b)$0\n\treturn 0\n"),
       R"(ret=true out_jmps=false out={} read={"a", "b"} share={})"},
      {"break out of an enclosing loop",
       fn("\tfor {\n\t\t$0if b > a {\n\t\t\tbreak\n\t\t}$0\n\t}\n\treturn 0\n"),
       R"(ret=false out_jmps=true out={} read={"a", "b"} share={})"},
      {"break of a selected loop",
       fn("\t$0for _, x := range xs {\n\t\tif x > a {\n\t\t\tbreak\n\t\t}\n\t}$0\n\treturn 0\n"),
       R"(ret=false out_jmps=false out={} read={"a", "xs"} share={})"},
      {"shared variable", fn("\t$0p := &a$0\n\treturn *p\n"),
       R"(ret=false out_jmps=false out={"p"} read={"a"} share={"a"})"},
      // Not offered.
      {"inside one expression", fn("\treturn $0a + b$0\n"), std::nullopt},
      {"caret", fn("\t$0use(a)\n\treturn 0\n"), std::nullopt},
      {"statement cut", fn("\tif a > 0 {\n\t\t$0use(a)\n\t}\n\tuse(b)$0\n\treturn 0\n"),
       std::nullopt},
      {"only blank lines", fn("\tuse(a)\n$0\n$0\n\treturn 0\n"), std::nullopt},
      {"function literal", fn("\tg := func() {\n\t\t$0use(a)$0\n\t}\n\tg()\n\treturn 0\n"),
       std::nullopt},
      {"generic function", "package a\n\nfunc g[T any](v T) T {\n\t$0w := v$0\n\treturn w\n}\n",
       std::nullopt},
  };
  auto cmd = make_extract_fn_like();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CmdFixture f(row.before);
    const auto actions = f.actions(cmd);
    if (!row.note) {
      EXPECT_TRUE(actions.empty());
      continue;
    }
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].title, "Show extract fn-like data");
    auto sent = actions[0];
    // Dumping and parsing again means the execution gets only what survives as JSON text, not the
    // value the offering step built.
    sent.args = nlohmann::json::parse(actions[0].args.get().dump());
    auto out = f.exec(cmd, sent);
    ASSERT_TRUE(out) << out.error().message;
    ASSERT_EQ(out->changes.size(), 1u);
    const auto* note = std::get_if<go_code_cmd::AnnotateLine>(&out->changes[0]);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text, *row.note);
    // On the line of the function declaration, not on the statements.
    EXPECT_EQ(note->offset, f.text().find("func f"));
    // The note is an annotation only: applying the result must leave the source as it was.
    EXPECT_EQ(f.after(*out), f.text());
  }
}

}  // namespace
}  // namespace extract_fn_like_tests
}  // namespace qelvish::go_code_cmds
