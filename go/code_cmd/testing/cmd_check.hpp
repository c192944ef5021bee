#pragma once
// Table tests of code commands. A row is a Go file with the cursor marked `$0` (or a range
// `$0...$0`), the title of the action to run there and the file after running it:
//
//   TEST(FlipBinOp, Rows) {
//     check_rows(make_flip_bin_op(),
//                {{.before = "package a\nvar x = 1 <$0 2\n", .title = "Flip < to >",
//                  .after = "package a\nvar x = 2 > 1\n"},
//                 {.before = "package a\nvar x = 1 $0- 2\n"}});  // not offered
//   }
//
// The file is a/a.go of a fresh main module, the only file of package "a" unless the row brings
// more; the command is offered and run through a registry that holds it alone, as the server
// does it, and its arguments travel as JSON text, as they do through the editor. Quick fixes get
// their diagnostics from `diags`, a function of the fixture (a checker run, findings_of, or
// records made by hand with CmdFixture::range_of).
//
// Every text a table's rows leave behind is then checked by the installed Go toolchain
// (go_check_helper/main.go): formatted as gofmt formats it, and type-correct; a file alone as a
// package of its own, or, for a row with more files, each changed file within its package.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "go/checker/checker.hpp"
#include "go/code_cmd/registry.hpp"
#include "go/proj/testing/proj_fixture.hpp"

namespace qelvish::go_code_cmd::testing {

using Files = std::vector<std::pair<std::string, std::string>>;

// The text without its `$0` markers and the range they mark (length 0 for one marker).
struct MarkedText {
  std::string text;
  CmdRange range;
};
MarkedText parse_marked(std::string_view marked);

// The old text with line edits applied (edits in increasing order, as diff_texts gives them).
std::string apply_line_edits(std::string_view old_text, const std::vector<diff::LineEdit>& edits);

class CmdFixture {
 public:
  // Writes `marked` (markers removed) as a/a.go, plus any `extra` files of the main module and
  // `std_files` of the stand-in standard library (path, text).
  explicit CmdFixture(std::string_view marked, Files extra = {}, Files std_files = {});

  const CmdCtx& ctx() const { return *ctx_; }
  go_proj::testing::ProjFixture& proj() { return *proj_; }
  const std::string& text() const { return marked_.text; }
  // The byte range of the `nth` occurrence of `needle` in the text.
  CmdRange range_of(std::string_view needle, int nth = 0) const;

  // The command's actions at the marked range (through a registry holding it alone, with the
  // checker of an invoked request when given); a command that fails there fails the test.
  std::vector<CmdAction> actions(std::shared_ptr<const RawCodeCmd> cmd,
                                 const std::vector<Diag>& diags = {},
                                 CmdChecker* checker = nullptr) const;
  // Runs an action as the execution request does (ctx range = the offered range).
  CmdOutcome exec(std::shared_ptr<const RawCodeCmd> cmd, const CmdAction& action) const;
  // The document's text after a result (its edits of this document applied).
  std::string after(const CodeCmdResult& r) const;

 private:
  MarkedText marked_;
  std::unique_ptr<go_proj::testing::ProjFixture> proj_;
  std::unique_ptr<go_proj::GoProjSnapshot> snap_;
  std::unique_ptr<CmdCtx> ctx_;
};

using DiagsOf = std::function<std::vector<Diag>(const CmdFixture&)>;

// The findings of one inspection over the fixture's file, as the open-file check makes them.
std::vector<Diag> findings_of(const CmdFixture& f,
                              std::shared_ptr<const go_checker::Checker> checker);

// The diagnostic `id` over the node of kind T whose text is the `nth` occurrence of `needle`,
// with the node's id as its data.
template <template <class> class T>
Diag diag_on(const CmdFixture& f, std::string_view id, std::string_view needle, int nth = 0);

// One row of a command's table.
struct Row {
  // Shown with a failure (the before text when empty).
  std::string name;
  // a/a.go, `$0` marking the cursor or the range.
  std::string before;
  // The action to run: none, the command offers nothing there; empty, the one action offered.
  std::optional<std::string> title;
  // a/a.go afterwards, `$0` where the command puts the caret.
  std::string after;
  // Stand-in standard-library files (path, text).
  Files std_files = {};
  // The request's diagnostics (the table's when none).
  DiagsOf diags = {};
  // No gofmt / go/types check of the result (a row about broken or unusual code).
  bool unchecked = false;
  // Offered with the package's type checker, as for a request the user invoked (the table's
  // default when none).
  std::optional<bool> typed = {};
  // Other files of the module before, and those the command changes as they are afterwards;
  // any other file the command changes fails the row.
  Files extra = {};
  Files after_extra = {};
  // Further checks of the result (annotations and the like).
  std::function<void(const CodeCmdResult&)> check = {};
};

// What a table says for all its rows.
struct RowDefaults {
  bool typed = false;
  DiagsOf diags = {};
  // An `after` without `$0`: the caret is not checked (true), or the command places none (false).
  bool unmarked_caret_free = false;
};

// Runs every row; then every text a row produced goes through the Go toolchain (skipped without
// one).
void check_rows(const std::shared_ptr<const RawCodeCmd>& cmd, const std::vector<Row>& rows,
                const RowDefaults& defaults = {});

// What running one row gives, for checks of one's own: the actions offered, the outcome of the
// one titled as the row says (none when there is no such action), and then the document's text
// and the caret the command placed.
struct RowRun {
  url::Url doc = url::Url::parse_own("file:///");  // a/a.go of the row's fixture
  std::vector<CmdAction> actions;
  std::optional<CmdOutcome> outcome;
  std::string after;
  std::optional<std::uint32_t> caret;
};
RowRun run_row(const std::shared_ptr<const RawCodeCmd>& cmd, const Row& row,
               const RowDefaults& defaults = {});

// One row: offers at the marked range, picks the action titled `title` (the only action when
// `title` is empty), runs it and expects `after`.
void check_cmd(std::shared_ptr<const RawCodeCmd> cmd, std::string_view before,
               std::string_view after, std::string_view title = {}, const DiagsOf& diags = {});
// Expects no action at the marked range (none titled `title`, when given).
void check_not_offered(std::shared_ptr<const RawCodeCmd> cmd, std::string_view before,
                       std::string_view title = {}, const DiagsOf& diags = {});

// The Go toolchain's verdicts on files each a package of its own: one line per text, in order,
// "ok <file>" or its gofmt state and first type error.
std::vector<std::string> go_check(const std::vector<std::string>& texts);
// Each (name, text) is a file of its own package: it must be gofmt-clean and type-check.
void check_go_files(const std::vector<std::pair<std::string, std::string>>& results);

// ---- implementation ----

namespace rows_detail {
// The node of the `nth` text `needle` whose kind `is` accepts.
std::optional<core::NodeId> node_at(const CmdFixture& f, std::string_view needle, int nth,
                                    bool (*is)(const core::RawNode&));
}  // namespace rows_detail

template <template <class> class T>
Diag diag_on(const CmdFixture& f, std::string_view id, std::string_view needle, int nth) {
  const CmdRange r = f.range_of(needle, nth);
  const std::optional<core::NodeId> n = rows_detail::node_at(
      f, needle, nth, [](const core::RawNode& x) { return T<core::RawNode>::can_cast(x); });
  if (!n) return Diag::simple("none", 0, 0);
  return Diag::with_node("finding", go_checker::DiagSeverity::Hint, core::TextRange{r.start, r.len},
                         id, *n);
}

}  // namespace qelvish::go_code_cmd::testing
