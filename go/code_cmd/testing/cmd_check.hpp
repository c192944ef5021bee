#pragma once
// Table tests of code commands. A row is a Go file with the cursor marked `$0` (or a range
// `$0...$0`), whether the command offers an action there, and the file after running it:
//
//   TEST(FlipBinOp, Rows) {
//     auto cmd = make_flip_bin_op();
//     check_cmd(*cmd, "package a\nvar x = 1 <$0 2\n", "package a\nvar x = 2 > 1\n");
//     check_not_offered(*cmd, "package a\nvar x = 1 $0- 2\n");
//   }
//
// The file is the only file of package "a" of a fresh main module; the command is offered and
// run through a registry that holds it alone, as the server does it. Quick fixes get their
// diagnostics from `diags`, a function of the fixture's file (a checker run, or records made by
// hand with CmdFixture::range_of).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "go/checker/checker.hpp"
#include "go/code_cmd/registry.hpp"
#include "go/proj/testing/proj_fixture.hpp"

namespace qelvish::go_code_cmd::testing {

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
  explicit CmdFixture(std::string_view marked,
                      std::vector<std::pair<std::string, std::string>> extra = {},
                      std::vector<std::pair<std::string, std::string>> std_files = {});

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
  std::unique_ptr<CmdCtx> ctx_;
};

using DiagsOf = std::function<std::vector<Diag>(const CmdFixture&)>;

// The findings of one inspection over the fixture's file, as the open-file check makes them.
std::vector<Diag> findings_of(const CmdFixture& f,
                              std::shared_ptr<const go_checker::Checker> checker);

// Offers at the marked range, picks the action titled `title` (the only action when `title` is
// empty), runs it and expects `after`.
void check_cmd(std::shared_ptr<const RawCodeCmd> cmd, std::string_view before,
               std::string_view after, std::string_view title = {}, const DiagsOf& diags = {});
// Expects no action at the marked range (none titled `title`, when given).
void check_not_offered(std::shared_ptr<const RawCodeCmd> cmd, std::string_view before,
                       std::string_view title = {}, const DiagsOf& diags = {});

}  // namespace qelvish::go_code_cmd::testing
