/*
 * Runs a code command on a small Go project built for one row and compares what it leaves behind
 * with the row. The marked source becomes a fixture whose snapshot and context serve both the
 * offer and the execution; the chosen action then yields edits, which are applied to the text in
 * memory rather than written back to the project. Texts that match go on to an external Go helper,
 * through temporary folders, for a formatting and type check. Mismatches are recorded as test
 * failures so later rows still run, while a fixture that cannot be set up throws.
 */
#include "go/code_cmd/testing/cmd_check.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "go/ty/check/checker.hpp"
#include "go/ty/stubbuild/stub_build.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_code_cmd::testing {

namespace fs = std::filesystem;

// Offsets are taken from the text built so far, so they refer to the text without markers:
// `ab$0cd$0e` gives `abcde` with start 2 and length 2. A third or later marker is removed too but
// has no effect on the range.
MarkedText parse_marked(std::string_view marked) {
  MarkedText r;
  std::vector<std::uint32_t> marks;
  for (std::size_t i = 0; i < marked.size();) {
    // Near the end `substr` returns a shorter piece instead of failing, so a last lone `$` is kept
    // as ordinary text.
    if (marked.substr(i, 2) == "$0") {
      marks.push_back(static_cast<std::uint32_t>(r.text.size()));
      i += 2;
      continue;
    }
    r.text += marked[i++];
  }
  if (!marks.empty()) r.range = CmdRange{marks[0], 0};
  // The text only grows while scanning, so the second offset is never below the first and the
  // unsigned subtraction cannot wrap.
  if (marks.size() >= 2) r.range.len = marks[1] - marks[0];
  return r;
}

// An edit replaces the old lines from `start` up to but not including `end`, counted from 0. With
// old lines A, B, C, an edit with start 1, end 2 and the line X gives A, X, C. Pieces are joined
// without a separator, so each line has to carry its own line ending.
std::string apply_line_edits(std::string_view old_text, const std::vector<diff::LineEdit>& edits) {
  const std::vector<std::string_view> lines = diff::split_lines(old_text);
  std::string out;
  std::uint64_t next = 0;
  for (const diff::LineEdit& e : edits) {
    for (; next < e.start && next < lines.size(); ++next) out += lines[next];
    for (const std::string& l : e.lines) out += l;
    // Skips the replaced lines. For a pure insertion `end` equals `start` and nothing is skipped;
    // the maximum keeps `next` from moving back, which would copy old lines twice.
    next = std::max(next, e.end);
  }
  for (; next < lines.size(); ++next) out += lines[next];
  return out;
}

// All files have to be written before `sync`, and the snapshot is taken after it, so that the
// context describes the complete project. `ctx_` is the last member declared and therefore the
// first destroyed, ahead of the snapshot and the project it was made from.
CmdFixture::CmdFixture(std::string_view marked, Files extra, Files std_files)
    : marked_(parse_marked(marked)), proj_(std::make_unique<go_proj::testing::ProjFixture>()) {
  proj_->write("a/a.go", marked_.text);
  for (const auto& [path, text] : extra) proj_->write(path, text);
  for (const auto& [path, text] : std_files) proj_->write_std(path, text);
  EXPECT_TRUE(proj_->sync());
  auto pf = proj_->file("a/a.go");
  // A failed sync is only recorded, but without this file there is nothing to build the context
  // from, so construction stops here.
  if (!pf) throw std::runtime_error("cmd_check: the fixture's file is not in the project");
  snap_ = std::make_unique<go_proj::GoProjSnapshot>(proj_->snapshot());
  ctx_ = std::make_unique<CmdCtx>(
      CmdCtx{*snap_, std::move(pf->first), std::move(pf->second), marked_.range});
}

// `nth` counts from 0, and too few occurrences end in the exception rather than in an empty range.
CmdRange CmdFixture::range_of(std::string_view needle, int nth) const {
  std::size_t pos = 0;
  for (int i = 0;; ++i) {
    pos = marked_.text.find(needle, pos);
    if (pos == std::string::npos) throw std::runtime_error("cmd_check: no such text");
    if (i == nth) break;
    // Moves on by one byte, not by the needle's length, so overlapping matches count: in `aaa` the
    // needle `aa` has occurrence 0 at offset 0 and occurrence 1 at offset 1.
    pos += 1;
  }
  return CmdRange{static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(needle.size())};
}

// A failure while offering is recorded in the test, yet the actions collected are still returned
// for the caller to look at.
std::vector<CmdAction> CmdFixture::actions(std::shared_ptr<const RawCodeCmd> cmd,
                                           const std::vector<Diag>& diags,
                                           CmdChecker* checker) const {
  CodeCmdRegistry reg;
  reg.register_cmd(std::move(cmd));
  ProvidedActions p = reg.provide_actions(*ctx_, diags, checker);
  EXPECT_TRUE(p.failed.empty()) << "the command failed while offering";
  return std::move(p.actions);
}

// Uses a new registry, so the command is found again by the action's id and gets nothing from the
// offer but the id and the arguments.
CmdOutcome CmdFixture::exec(std::shared_ptr<const RawCodeCmd> cmd, const CmdAction& action) const {
  CodeCmdRegistry reg;
  reg.register_cmd(std::move(cmd));
  return reg.exec(*ctx_, action.id, action.args.get());
}

// Edits are keyed by file URL; a result with no entry for this document means its text is
// unchanged.
std::string CmdFixture::after(const CodeCmdResult& r) const {
  auto it = r.edits.find(ctx_->file.url());
  if (it == r.edits.end()) return marked_.text;
  return apply_line_edits(marked_.text, it->second);
}

std::vector<Diag> findings_of(const CmdFixture& f,
                              std::shared_ptr<const go_checker::Checker> checker) {
  const go_checker::CheckerList checkers = {std::move(checker)};
  return go_checker::check_file(checkers,
                                go_checker::FileCheckCtx{f.ctx().snap, f.ctx().pack, f.ctx().file});
}

namespace rows_detail {

// The needle must be the whole text of the node, since start and length both have to match: in `x
// + 1` the needle `x` cannot select the sum, which starts at the same offset. Among several
// fitting nodes the first in traversal order wins. A miss fails the test and returns nothing,
// which `diag_on` turns into a placeholder diagnostic.
std::optional<core::NodeId> node_at(const CmdFixture& f, std::string_view needle, int nth,
                                    bool (*is)(const core::RawNode&)) {
  const CmdRange r = f.range_of(needle, nth);
  const core::RawNode root = f.ctx().file.ast();
  for (auto it = root.descendants(); auto n = it.next();)
    if (is(*n) && n->offset() == r.start && n->len() == r.len) return n->id();
  ADD_FAILURE() << "no node for " << needle;
  return std::nullopt;
}

}  // namespace rows_detail

namespace {

std::string titles(const std::vector<CmdAction>& actions) {
  std::string s;
  for (const CmdAction& a : actions) s += " \"" + a.title + "\"";
  return s.empty() ? " (none)" : s;
}

// The one action a row asks for: the only one offered (empty title) or the one titled so.
const CmdAction* pick(const std::vector<CmdAction>& actions, const std::string& title) {
  // An empty title accepts exactly one offer; with none or several the result is null, which
  // callers report as a failed row. The pointer refers into `actions` and is valid as long as that
  // vector is left alone.
  if (title.empty()) return actions.size() == 1 ? &actions.front() : nullptr;
  const CmdAction* found = nullptr;
  for (const CmdAction& a : actions) {
    if (a.title != title) continue;
    if (found) return nullptr;  // offered twice
    found = &a;
  }
  return found;
}

// The helper, built once for every test process of the build (test_support::go_helper_binary)
// and then run directly (`go run` links it anew on every call).
const std::string& helper_binary() {
  // A failed build is remembered as the empty string, so it is not tried again in this process and
  // `run_helper` reports it on each call.
  static const std::string bin =
      test_support::go_helper_binary(std::string(QELVISH_SOURCE_DIR) +
                                     "/go/code_cmd/testing/go_check_helper/main.go")
          .value_or(std::string());
  return bin;
}

// Runs the helper with `args` in `dir` (GOPATH `gopath` when given); its output.
std::expected<std::string, std::string> run_helper(const fs::path& dir, const std::string& args,
                                                   const fs::path& gopath = {}) {
  const std::string& helper = helper_binary();
  if (helper.empty()) return std::unexpected("the go check helper does not build");
  // `std::system` gives back just a status, so the output goes through a file. Standard error is
  // sent there as well, which lets a failed run return its own messages as the error.
  const fs::path out = dir / "out.txt";
  // Turns module mode off, so imports are resolved through GOPATH and no go.mod is needed, and
  // clears flags set in the caller's environment.
  std::string env = "GO111MODULE=off GOFLAGS=";
  if (!gopath.empty()) env += " GOPATH='" + gopath.string() + "'";
  const std::string cmd = "cd '" + dir.string() + "' && " + env + " '" + helper + "' " + args +
                          " >'" + out.string() + "' 2>&1";
  const int status = std::system(cmd.c_str());
  std::expected<std::string, std::string> report = test_support::read_file(out);
  // On a bad status the captured output becomes the error. If the output cannot be read, the read
  // error is returned below, whatever the status was.
  if (status != 0 && report) return std::unexpected(*report);
  return report;
}

// A fresh temporary folder, removed when it goes.
struct TempDir {
  fs::path path;
  explicit TempDir(const std::string& stem) {
    // The process id separates test processes running at once, and the object's address separates
    // folders alive at the same time in one process.
    path = fs::temp_directory_path() / (stem + "." + std::to_string(::getpid()) + "." +
                                        std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::error_code ec;
    // Both parts of the name can recur, so a folder left by an earlier process is emptied first;
    // its old files would otherwise be checked along with the new ones.
    fs::remove_all(path, ec);
    fs::create_directories(path, ec);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// The path of a module file ("b/b.go") that a URL of the fixture names, by its last segments.
std::string module_path_of(const url::Url& u, const Files& files) {
  // The character before the match must be a slash: `b/b.go` fits a URL path ending in `/m/b/b.go`
  // but not one ending in `/ab/b.go`. The size test keeps that index in range. An empty result
  // means that no file matched.
  const std::string_view p = u.path();
  for (const auto& [path, text] : files)
    if (p.size() > path.size() && p.ends_with(path) && p[p.size() - path.size() - 1] == '/')
      return path;
  return {};
}

// Type-checks the packages of `changed` inside the module `files` with the installed `go`.
void go_check_module(const std::string& row, const Files& files,
                     const std::vector<std::string>& changed) {
  // In GOPATH mode a folder below `src` is its own import path, so this layout makes `b/b.go`
  // importable as `example.com/m/b`. The whole module is written, not just the changed files,
  // because those may import the rest.
  const TempDir gopath("gen_check");
  const fs::path mod = gopath.path / "src" / "example.com" / "m";
  std::error_code ec;
  for (const auto& [path, text] : files) {
    fs::create_directories((mod / path).parent_path(), ec);
    std::ofstream(mod / path, std::ios::binary) << text;
  }
  {
    // The enclosing block closes the stream, so the list is fully on disk before the helper reads
    // it.
    std::ofstream list(gopath.path / "list.txt");
    for (const std::string& c : changed)
      list << (mod / c).string() << " " << (mod / c).string() << "\n";
  }
  auto report =
      run_helper(gopath.path, "pkg '" + (gopath.path / "list.txt").string() + "'", gopath.path);
  ASSERT_TRUE(report) << row << ": " << report.error();
  std::istringstream in(*report);
  std::size_t seen = 0;
  for (std::string file, fmt_state, types; in >> file >> fmt_state >> types;) {
    ++seen;
    EXPECT_EQ(fmt_state, "clean") << row << ": " << file << " is not gofmt-clean";
    EXPECT_EQ(types, "ok") << row << ": " << file;
  }
  // Catches files the helper gave no verdict on, which the loop above would pass over silently.
  EXPECT_EQ(seen, changed.size()) << row;
}

// The other files of the module after the row's edits, compared with what the row expects;
// the names of the changed files.
std::vector<std::string> check_other_files(const Row& row, const url::Url& doc,
                                           const CodeCmdResult& out, Files& module) {
  // Starts from the row's other files and applies the edits to them. `module` receives all of
  // these, changed or not, since the type check needs the complete module. Paths are looked up in
  // `row.extra`, so a file named in `after_extra` has to be listed there as well.
  std::vector<std::string> changed;
  std::map<std::string, std::string> others;
  for (const auto& [path, t] : row.extra) others[path] = t;
  for (const auto& [url, edits] : out.edits) {
    // The main document is compared by `check_rows` itself.
    if (url == doc) continue;
    const std::string path = module_path_of(url, row.extra);
    if (path.empty()) {
      ADD_FAILURE() << "edits of a file outside the module: " << url.as_str();
      continue;
    }
    // An entry without edits does not count as a change, so it neither needs an expectation nor
    // fulfils one.
    if (edits.empty()) continue;
    others[path] = apply_line_edits(others[path], edits);
    changed.push_back(path);
  }
  std::map<std::string, std::string> want;
  for (const auto& [path, t] : row.after_extra) want[path] = t;
  for (const std::string& c : changed) {
    auto it = want.find(c);
    if (it == want.end())
      ADD_FAILURE() << "unexpected edit of " << c << ":\n" << others[c];
    else
      EXPECT_EQ(others[c], it->second) << c;
  }
  for (const auto& [path, t] : want)
    if (std::find(changed.begin(), changed.end(), path) == changed.end())
      ADD_FAILURE() << path << " was not changed";
  for (const auto& [path, t] : others) module.emplace_back(path, t);
  return changed;
}

}  // namespace

RowRun run_row(const std::shared_ptr<const RawCodeCmd>& cmd, const Row& row,
               const RowDefaults& defaults) {
  // The result is filled in stage by stage, and where it stops tells the caller what happened: no
  // `outcome` means nothing was run, an `outcome` holding an error means the command ran and
  // failed, and `after` is set only on success.
  CmdFixture f(row.before, row.extra, row.std_files);
  const DiagsOf& diags_of = row.diags ? row.diags : defaults.diags;
  const std::vector<Diag> diags = diags_of ? diags_of(f) : std::vector<Diag>{};
  // The checker keeps a reference to the stub provider: both live as long.
  const auto stubs = f.ctx().snap.stub_provider();
  // Declared after `stubs`, so it is destroyed first and its reference never dangles. It stays
  // null for untyped rows; a row's own `typed`, even when false, overrides the table's.
  std::unique_ptr<CmdChecker> checker;
  if (row.typed.value_or(defaults.typed))
    checker = go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(f.ctx().pack, stubs,
                                                                                true);
  RowRun r;
  r.doc = f.ctx().file.url();
  r.actions = f.actions(cmd, diags, checker.get());
  if (!row.title) return r;
  const CmdAction* chosen = pick(r.actions, *row.title);
  if (!chosen) return r;
  // The arguments travel as JSON text, as they do through the editor.
  CmdAction sent = *chosen;
  sent.args = nlohmann::json::parse(chosen->args.get().dump());
  r.outcome = f.exec(cmd, sent);
  if (!*r.outcome) return r;
  r.after = f.after(**r.outcome);
  // With several selections the last one decides the caret.
  for (const auto& c : (*r.outcome)->changes)
    if (const auto* s = std::get_if<SetSelection>(&c)) r.caret = s->range.start;
  return r;
}

void check_rows(const std::shared_ptr<const RawCodeCmd>& cmd, const std::vector<Row>& rows,
                const RowDefaults& defaults) {
  // Texts of single-file rows are gathered here and checked in one helper run at the end, instead
  // of starting a process for each row.
  std::vector<std::pair<std::string, std::string>> alone;  // row name, text
  for (const Row& row : rows) {
    const std::string name = row.name.empty() ? row.before : row.name;
    SCOPED_TRACE(name);
    const bool more_files = !row.extra.empty() || !row.after_extra.empty();
    const RowRun r = run_row(cmd, row, defaults);
    if (!row.title) {
      EXPECT_TRUE(r.actions.empty()) << "offered:" << titles(r.actions);
      continue;
    }
    if (!r.outcome) {
      ADD_FAILURE() << "no single action \"" << *row.title << "\"; offered:" << titles(r.actions);
      continue;
    }
    if (!*r.outcome) {
      ADD_FAILURE() << "execution failed: " << r.outcome->error().message;
      continue;
    }
    const MarkedText want = parse_marked(row.after);
    // Looked up separately because `parse_marked` does not report whether there was a marker at
    // all.
    const bool marked = row.after.find("$0") != std::string::npos;
    EXPECT_EQ(r.after, want.text);
    if (marked) {
      EXPECT_EQ(r.caret, std::optional<std::uint32_t>(want.range.start)) << "caret";
    } else if (!defaults.unmarked_caret_free) {
      EXPECT_EQ(r.caret, std::nullopt) << "caret";
    }
    if (row.check) row.check(**r.outcome);
    if (!more_files) {
      // A text that differs from the expected one has already failed, so a toolchain verdict on it
      // would only add noise.
      if (!row.unchecked && r.after == want.text) alone.emplace_back(name, r.after);
      continue;
    }
    // The module afterwards: a/a.go, the other files with their edits applied.
    Files module{{"a/a.go", r.after}};
    // The main file is always on the list, even when the command edited just the other files.
    std::vector<std::string> changed{"a/a.go"};
    for (std::string& c : check_other_files(row, r.doc, **r.outcome, module)) changed.push_back(c);
    // `HasFailure` covers the whole current test, so after a first failure the module checks of
    // later rows are skipped too.
    if (!row.unchecked && r.after == want.text && !::testing::Test::HasFailure() &&
        !test_support::goroot().empty())
      go_check_module(name, module, changed);
  }
  if (!test_support::goroot().empty()) check_go_files(alone);
}

// Compares `after` literally: a `$0` in it is not removed, the caret is ignored and the Go
// toolchain is not run.
void check_cmd(std::shared_ptr<const RawCodeCmd> cmd, std::string_view before,
               std::string_view after, std::string_view title, const DiagsOf& diags) {
  SCOPED_TRACE(std::string("before:\n") + std::string(before));
  const RowRun r =
      run_row(cmd, Row{.before = std::string(before), .title = std::string(title), .diags = diags});
  if (!r.outcome) {
    ADD_FAILURE() << "offered:" << titles(r.actions);
    return;
  }
  if (!*r.outcome) {
    ADD_FAILURE() << "execution failed: " << r.outcome->error().message;
    return;
  }
  EXPECT_EQ(r.after, after);
}

// The row has no title, so `run_row` stops after offering. With an empty `title` any action is a
// failure, otherwise just one with that title.
void check_not_offered(std::shared_ptr<const RawCodeCmd> cmd, std::string_view before,
                       std::string_view title, const DiagsOf& diags) {
  SCOPED_TRACE(std::string("before:\n") + std::string(before));
  const RowRun r = run_row(cmd, Row{.before = std::string(before), .diags = diags});
  for (const CmdAction& a : r.actions)
    EXPECT_FALSE(title.empty() || a.title == title) << "offered \"" << a.title << "\"";
}

// Each (name, text) is a file of its own package: it must be gofmt-clean and type-check.
void check_go_files(const std::vector<std::pair<std::string, std::string>>& results) {
  if (results.empty()) return;
  std::vector<std::string> texts;
  for (const auto& [name, text] : results) texts.push_back(text);
  const std::vector<std::string> verdicts = go_check(texts);
  // `go_check` returns an empty list after recording its own failure, so there is nothing to add
  // here.
  if (verdicts.size() != results.size()) return;
  for (std::size_t i = 0; i < results.size(); ++i)
    EXPECT_TRUE(verdicts[i].starts_with("ok ")) << results[i].first << ": " << verdicts[i] << "\n"
                                                << results[i].second;
}

// The index of each text is part of its file name, which is how a verdict finds its way back
// whatever order the helper reports in.
std::vector<std::string> go_check(const std::vector<std::string>& texts) {
  const TempDir dir("code_check");
  // Names appended, not `"r" + ...`: GCC 12 warns falsely (-Wrestrict) on that form.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::string name = "r";
    name.append(std::to_string(i)).append(".go");
    std::ofstream(dir.path / name, std::ios::binary) << texts[i];
  }
  std::string quoted = "'";
  quoted.append(dir.path.string()).push_back('\'');
  auto out = run_helper(dir.path, quoted);
  if (!out) {
    ADD_FAILURE() << out.error();
    return {};
  }
  std::vector<std::string> lines(texts.size());
  std::istringstream in(*out);
  for (std::string file, fmt_state, types; in >> file >> fmt_state >> types;) {
    // Takes the digits between the leading `r` and the dot: `r12.go` gives 12.
    const std::size_t i = std::stoul(file.substr(1, file.find('.') - 1));
    if (i >= lines.size()) continue;
    lines[i] =
        fmt_state == "clean" && types == "ok" ? "ok " + file : fmt_state + " " + types + " " + file;
  }
  // A text without a verdict gets a line that does not start with `ok `, so `check_go_files` fails
  // on it.
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].empty()) lines[i] = "no verdict r" + std::to_string(i) + ".go";
  return lines;
}

}  // namespace qelvish::go_code_cmd::testing
