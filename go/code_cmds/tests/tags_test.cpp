// Rows of the struct tag commands: tags.field.add.json and tags.field.rm.all.

#include <gtest/gtest.h>

#include "go/code_cmd/testing/cmd_check.hpp"
#include "go/code_cmds/tags/tags.hpp"

namespace qelvish::go_code_cmds {

// Declared outside the anonymous namespace on purpose: inside it, this would name a different
// function, local to the test, and the link would fail.
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_tags_field_add_json();
std::shared_ptr<const go_code_cmd::RawCodeCmd> make_tags_field_rm_all();

namespace {

using go_code_cmd::testing::check_rows;

// A row holds its name, the text before, the expected title and the text after; a title of nullopt
// means not offered, and the last text is then empty. In the results `$0` is the caret, which
// lands behind the new entry and before the closing quote. Only the first letter of the key is
// lowered, so `URL` gives `uRL`. A space goes before the entry whenever a tag literal exists, even
// an empty one, but not when the tag is new.
TEST(AddJsonTagTest, Rows) {
  const std::string a = "Add json tag";
  // The choice of quotes follows from Go's raw strings: they cannot contain a backquote, and
  // carriage returns inside them are dropped. A tag with either must stay interpreted, with the
  // quotes of the new entry escaped, or its value would change. Other interpreted tags, such as
  // "yaml:\"n\"", turn raw.
  check_rows(
      make_tags_field_add_json(),
      {
          {"a field without tag, range on its type",
           "package a\n\ntype T struct {\n\tName str$0ing\n}\n", a,
           "package a\n\ntype T struct {\n\tName string `json:\"name\"$0`\n}\n"},
          {"neighbouring tags stay aligned",
           "package a\n\ntype T struct {\n\tA    int    `json:\"a\"`\n\t$0Name string\n\tURL  "
           "string\n}\n",
           a,
           "package a\n\ntype T struct {\n\tA    int    `json:\"a\"`\n\tName string "
           "`json:\"name\"$0`\n\tURL  string\n}\n"},
          {"the key keeps the rest of the name",
           "package a\n\ntype T struct {\n\t$0URL string\n}\n", a,
           "package a\n\ntype T struct {\n\tURL string `json:\"uRL\"$0`\n}\n"},
          {"a raw tag gains the entry",
           "package a\n\ntype T struct {\n\tName string `yaml:\"n\"$0`\n}\n", a,
           "package a\n\ntype T struct {\n\tName string `yaml:\"n\" json:\"name\"$0`\n}\n"},
          {"an interpreted tag becomes raw",
           "package a\n\ntype T struct {\n\tName string \"yaml:\\\"n\\\"\"$0\n}\n", a,
           "package a\n\ntype T struct {\n\tName string `yaml:\"n\" json:\"name\"$0`\n}\n"},
          {"a tag holding a backquote stays interpreted, escapes kept",
           "package a\n\ntype T struct {\n\t$0Name string \"a`b\\x00\"\n}\n", a,
           "package a\n\ntype T struct {\n\tName string \"a`b\\x00 json:\\\"name\\\"$0\"\n}\n"},
          {"a carriage return keeps the tag interpreted",
           "package a\n\ntype T struct {\n\t$0Name string \"x\\r\"\n}\n", a,
           "package a\n\ntype T struct {\n\tName string \"x\\r json:\\\"name\\\"$0\"\n}\n"},
          {"an empty tag", "package a\n\ntype T struct {\n\t$0Name string ``\n}\n", a,
           "package a\n\ntype T struct {\n\tName string ` json:\"name\"$0`\n}\n"},
          {"an embedded field is named after its type",
           "package a\n\nimport \"strings\"\n\ntype T struct {\n\t*strings.$0Builder\n}\n", a,
           "package a\n\nimport \"strings\"\n\ntype T struct {\n\t*strings.Builder "
           "`json:\"builder\"$0`\n}\n"},
          {"the innermost field",
           "package a\n\ntype T struct {\n\tIn struct {\n\t\t$0X int\n\t}\n}\n", a,
           "package a\n\ntype T struct {\n\tIn struct {\n\t\tX int `json:\"x\"$0`\n\t}\n}\n"},
          {"two names: not offered", "package a\n\ntype T struct {\n\t$0A, B int\n}\n",
           std::nullopt, ""},
          {"a json key: not offered",
           "package a\n\ntype T struct {\n\t$0Name string `json:\"name,omitempty\"`\n}\n",
           std::nullopt, ""},
          {"the struct keyword of a type that is no field: not offered",
           "package a\n\ntype T $0struct {\n\tName string\n}\n", std::nullopt, ""},
          // A tag literal left open runs to the end of the text: there is no end to add to.
          {"an unterminated raw tag: not offered",
           "package a\n\ntype T struct {\n\t$0Name string `yaml:\n}\n", std::nullopt, ""},
          {"an unterminated interpreted tag: not offered",
           "package a\n\ntype T struct {\n\t$0Name string \"yaml:\n}\n", std::nullopt, ""},
      });
}

// A key counts when `json:` stands at the start of the tag or after white space.
TEST(AddJsonTagTest, JsonKey) {
  EXPECT_TRUE(tags::has_json_key("json:\"a\""));
  // A tab separates keys as well as a space would, and the key counts even with no value behind
  // the colon.
  EXPECT_TRUE(tags::has_json_key("yaml:\"b\"\tjson:"));
  // The bare word without a colon is not a key.
  EXPECT_FALSE(tags::has_json_key("json"));
  // The text `json:` does occur here, but in the middle of another key, so a plain substring
  // search would wrongly accept it.
  EXPECT_FALSE(tags::has_json_key("xjson:\"a\""));
  EXPECT_FALSE(tags::has_json_key(""));
}

// Removal takes the blanks before the tag along with it and leaves the caret at the end of the
// field. Unlike adding, it also works on a field that declares several names, since no key has to
// be derived from a name.
TEST(RmTagsTest, Rows) {
  const std::string r = "Rm all tags";
  // In the first row the tag of `A` was padded to clear `string` on the next line: `int` plus four
  // spaces. Once `Name` has no tag, `A` stands alone in that column and one space is left, while
  // the column of types keeps its width. Leaving the old padding would not be gofmt's layout.
  check_rows(
      make_tags_field_rm_all(),
      {
          {"the tag goes, the neighbours' column shrinks",
           "package a\n\ntype T struct {\n\tA    int    `json:\"a\"`\n\t$0Name string "
           "`json:\"name\"`\n\tURL  string\n}\n",
           r,
           "package a\n\ntype T struct {\n\tA    int `json:\"a\"`\n\tName string$0\n\tURL  "
           "string\n}\n"},
          {"a field of two names", "package a\n\ntype T struct {\n\t$0A, B int `x:\"y\"`\n}\n", r,
           "package a\n\ntype T struct {\n\tA, B int$0\n}\n"},
          {"no tag: not offered", "package a\n\ntype T struct {\n\t$0A int\n}\n", std::nullopt, ""},
      });
}

}  // namespace
}  // namespace qelvish::go_code_cmds
