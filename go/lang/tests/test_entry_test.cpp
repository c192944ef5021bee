#include "go/lang/module/test_entry.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "go/lang/ast/node_kind.hpp"
#include "go/lang/module/go_file.hpp"
#include "go/lang/parser/kinds.hpp"
#include "tests/support/go_corpus.hpp"
#include "tests/support/temp_dir.hpp"

namespace qelvish::go_lang {
namespace {

using E = TestEntry;

struct Row {
  const char* what;
  const char* file;    // the file's name
  const char* import;  // how the file imports "testing"
  const char* decl;    // one function declaration
  std::optional<E> want;
};

constexpr const char* kPlain = R"("testing")";

// Declarations that go test takes as a test, benchmark, fuzz test, example or the main function,
// and near misses it does not take.
const Row kRows[] = {
    {"test", "x_test.go", kPlain, "func TestX(t *testing.T) {}", E::Test},
    {"test outside a test file", "x.go", kPlain, "func TestX(t *testing.T) {}", std::nullopt},
    {"test file ignored by its leading _", "_x_test.go", kPlain, "func TestX(t *testing.T) {}",
     std::nullopt},
    {"test file ignored by its leading .", ".x_test.go", kPlain, "func TestX(t *testing.T) {}",
     std::nullopt},
    {"lower-case letter after the prefix", "x_test.go", kPlain, "func Testx(t *testing.T) {}",
     std::nullopt},
    {"non-ASCII lower-case letter after the prefix", "x_test.go", kPlain,
     "func Testé(t *testing.T) {}", std::nullopt},
    {"non-ASCII upper-case letter after the prefix", "x_test.go", kPlain,
     "func TestÉ(t *testing.T) {}", E::Test},
    {"prefix alone", "x_test.go", kPlain, "func Test(t *testing.T) {}", E::Test},
    {"underscore after the prefix", "x_test.go", kPlain, "func Test_x(t *testing.T) {}", E::Test},
    {"digit after the prefix", "x_test.go", kPlain, "func Test1(t *testing.T) {}", E::Test},
    {"unnamed parameter", "x_test.go", kPlain, "func TestX(*testing.T) {}", E::Test},
    {"testing imported under another name", "x_test.go", R"(tt "testing")",
     "func TestX(t *tt.T) {}", E::Test},
    {"testing imported with a dot", "x_test.go", R"(. "testing")", "func TestX(t *T) {}", E::Test},
    {"empty result list", "x_test.go", kPlain, "func TestX(t *testing.T) () {}", E::Test},
    {"no pointer", "x_test.go", kPlain, "func TestX(t testing.T) {}", std::nullopt},
    {"parenthesised type", "x_test.go", kPlain, "func TestX(t *(testing.T)) {}", std::nullopt},
    {"wrong parameter type", "x_test.go", kPlain, "func TestX(t *testing.B) {}", std::nullopt},
    {"two parameters", "x_test.go", kPlain, "func TestX(t *testing.T, n int) {}", std::nullopt},
    {"two names of one type", "x_test.go", kPlain, "func TestX(t, u *testing.T) {}", std::nullopt},
    {"variadic", "x_test.go", kPlain, "func TestX(t ...*testing.T) {}", std::nullopt},
    {"no parameter", "x_test.go", kPlain, "func TestX() {}", std::nullopt},
    {"a result", "x_test.go", kPlain, "func TestX(t *testing.T) int { return 0 }", std::nullopt},
    {"a named result", "x_test.go", kPlain, "func TestX(t *testing.T) (n int) { return }",
     std::nullopt},
    {"method", "x_test.go", kPlain, "type S struct{}\n\nfunc (S) TestX(t *testing.T) {}",
     std::nullopt},
    {"type parameters", "x_test.go", kPlain, "func TestX[P any](t *testing.T) {}", std::nullopt},
    {"benchmark", "x_test.go", kPlain, "func BenchmarkX(b *testing.B) {}", E::Benchmark},
    {"benchmark of a test's signature", "x_test.go", kPlain, "func BenchmarkX(b *testing.T) {}",
     std::nullopt},
    {"benchmark, lower-case after the prefix", "x_test.go", kPlain,
     "func Benchmarkx(b *testing.B) {}", std::nullopt},
    {"fuzz test", "x_test.go", kPlain, "func FuzzX(f *testing.F) {}", E::Fuzz},
    {"fuzz test of a test's signature", "x_test.go", kPlain, "func FuzzX(f *testing.T) {}",
     std::nullopt},
    {"example", "x_test.go", kPlain, "func ExampleX() {\n\t// Output:\n}", E::Example},
    {"example of the package", "x_test.go", kPlain, "func Example() {\n\t// Output:\n}",
     E::Example},
    {"example, lower-case after the prefix", "x_test.go", kPlain,
     "func Examplex() {\n\t// Output:\n}", std::nullopt},
    {"example with a parameter", "x_test.go", kPlain, "func ExampleX(n int) {\n\t// Output:\n}",
     std::nullopt},
    {"main function", "x_test.go", kPlain, "func TestMain(m *testing.M) { m.Run() }", E::TestMain},
    {"main function of a test's signature", "x_test.go", kPlain, "func TestMain(t *testing.T) {}",
     E::Test},
};

// An example with a result: go/doc takes none since Go 1.21 (Go 1.19 takes it, and its test
// binary does not build); not compared with the installed go.
const Row kExampleWithResult = {"example with a result", "x_test.go", kPlain,
                                "func ExampleX() int {\n\t// Output:\n\treturn 0\n}", std::nullopt};

std::string file_text(const Row& r, const std::string& pack) {
  const std::string ref = std::string(r.import).starts_with(". ")    ? "T"
                          : std::string(r.import).starts_with("tt ") ? "tt.T"
                                                                     : "testing.T";
  return "package " + pack + "\n\nimport " + r.import + "\n\nvar _ *" + ref + "\n\n" + r.decl +
         "\n";
}

// The function declarations of a file's text, with what each is to go test.
std::vector<std::pair<std::string, std::optional<E>>> entries_of(const std::string& name,
                                                                 const std::string& text) {
  auto u = url::Url::parse("file:///w/p/" + name);
  EXPECT_TRUE(u);
  std::vector<std::pair<std::string, std::optional<E>>> out;
  if (!u) return out;
  const GoFile f = GoFile::make(*u, core::make_shared_str(text));
  for (auto d = f.ast().first_child(); d; d = d->next_sibling()) {
    if (!is_node(*d, GoNodeKind::FnDecl)) continue;
    std::string fn_name;
    for (auto c = d->first_child(); c; c = c->next_sibling())
      if (is_token(*c, GoTokenKind::Id)) {
        fn_name = c->text_string();
        break;
      }
    out.emplace_back(fn_name, test_entry_of(name, *d));
  }
  return out;
}

TEST(TestEntry, Declarations) {
  std::vector<Row> rows(std::begin(kRows), std::end(kRows));
  rows.push_back(kExampleWithResult);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    auto found = entries_of(r.file, file_text(r, "p"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].second, r.want);
  }
}

TEST(TestEntry, NameRule) {
  EXPECT_TRUE(has_test_prefix("Test", "Test"));
  EXPECT_TRUE(has_test_prefix("TestΣ", "Test"));
  EXPECT_FALSE(has_test_prefix("Testσ", "Test"));
  EXPECT_FALSE(has_test_prefix("Tes", "Test"));
  EXPECT_FALSE(has_test_prefix("ATest", "Test"));
  // Bytes that are not UTF-8 are no lower-case letter.
  EXPECT_TRUE(has_test_prefix("Test\xff", "Test"));
  EXPECT_TRUE(is_test_file_name("a_test.go"));
  EXPECT_FALSE(is_test_file_name("a_test.go.orig"));
  EXPECT_FALSE(is_test_file_name("test.go"));
  EXPECT_FALSE(is_test_file_name("_test.go"));
}

// Each row in a package of its own, listed by `go test -list`: the tests, benchmarks, fuzz tests
// and examples it names are those the rows take as one (every example here has an output
// comment, so go test runs it); a package with a wrong signature fails instead of listing.
TEST(TestEntry, AgreesWithGoTestList) {
  if (test_support::goroot().empty()) GTEST_SKIP() << "no Go toolchain";
  test::TempDir dir;
  dir.write("go.mod", "module m\n\ngo 1.19\n");
  std::map<std::string, const Row*> by_pack;
  int i = 0;
  for (const Row& r : kRows) {
    const std::string pack = "r" + std::to_string(i++);
    // A package of an ignored file alone is no package: a plain file keeps it one.
    dir.write(pack + "/keep.go", "package " + pack + "\n");
    dir.write(pack + "/" + r.file, file_text(r, pack));
    by_pack["m/" + pack] = &r;
  }
  const std::string out = test_support::command_output(
      "cd '" + dir.path().string() +
      "' && GOFLAGS= GOPROXY=off GOWORK=off GO111MODULE=on go test -vet=off -list . ./... "
      "2>/dev/null");
  // Each package's listed names come before its summary line ("ok", "?" or "FAIL").
  std::map<std::string, std::set<std::string>> listed;
  std::set<std::string> names;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("ok ") || line.starts_with("? ") || line.starts_with("FAIL")) {
      std::istringstream words(line);
      std::string verdict, path;
      words >> verdict >> path;
      if (path.empty()) continue;  // the closing "FAIL" of a run in which a package failed
      listed[path] = std::move(names);
      names.clear();
    } else if (!line.empty()) {
      names.insert(line);
    }
  }
  ASSERT_EQ(listed.size(), by_pack.size()) << out;
  for (const auto& [path, row] : by_pack) {
    SCOPED_TRACE(std::string(row->what) + " (" + path + ")");
    std::set<std::string> ours;
    for (const auto& [name, entry] : entries_of(row->file, file_text(*row, "p")))
      if (entry && *entry != E::TestMain) ours.insert(name);
    EXPECT_EQ(listed[path], ours);
  }
}

}  // namespace
}  // namespace qelvish::go_lang
