#include "go/code_cmd/testing/cmd_check.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qelvish::go_code_cmd::testing {

MarkedText parse_marked(std::string_view marked) {
  MarkedText r;
  std::vector<std::uint32_t> marks;
  for (std::size_t i = 0; i < marked.size();) {
    if (marked.substr(i, 2) == "$0") {
      marks.push_back(static_cast<std::uint32_t>(r.text.size()));
      i += 2;
      continue;
    }
    r.text += marked[i++];
  }
  if (!marks.empty()) r.range = CmdRange{marks[0], 0};
  if (marks.size() >= 2) r.range.len = marks[1] - marks[0];
  return r;
}

std::string apply_line_edits(std::string_view old_text, const std::vector<diff::LineEdit>& edits) {
  const std::vector<std::string_view> lines = diff::split_lines(old_text);
  std::string out;
  std::uint64_t next = 0;
  for (const diff::LineEdit& e : edits) {
    for (; next < e.start && next < lines.size(); ++next) out += lines[next];
    for (const std::string& l : e.lines) out += l;
    next = std::max(next, e.end);
  }
  for (; next < lines.size(); ++next) out += lines[next];
  return out;
}

CmdFixture::CmdFixture(std::string_view marked,
                       std::vector<std::pair<std::string, std::string>> extra,
                       std::vector<std::pair<std::string, std::string>> std_files)
    : marked_(parse_marked(marked)), proj_(std::make_unique<go_proj::testing::ProjFixture>()) {
  proj_->write("a/a.go", marked_.text);
  for (const auto& [path, text] : extra) proj_->write(path, text);
  for (const auto& [path, text] : std_files) proj_->write_std(path, text);
  EXPECT_TRUE(proj_->sync());
  auto pf = proj_->file("a/a.go");
  if (!pf) throw std::runtime_error("cmd_check: the fixture's file is not in the project");
  ctx_ = std::make_unique<CmdCtx>(
      CmdCtx{proj_->snapshot(), std::move(pf->first), std::move(pf->second), marked_.range});
}

CmdRange CmdFixture::range_of(std::string_view needle, int nth) const {
  std::size_t pos = 0;
  for (int i = 0;; ++i) {
    pos = marked_.text.find(needle, pos);
    if (pos == std::string::npos) throw std::runtime_error("cmd_check: no such text");
    if (i == nth) break;
    pos += 1;
  }
  return CmdRange{static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(needle.size())};
}

std::vector<CmdAction> CmdFixture::actions(std::shared_ptr<const RawCodeCmd> cmd,
                                           const std::vector<Diag>& diags,
                                           CmdChecker* checker) const {
  CodeCmdRegistry reg;
  reg.register_cmd(std::move(cmd));
  ProvidedActions p = reg.provide_actions(*ctx_, diags, checker);
  EXPECT_TRUE(p.failed.empty()) << "the command failed while offering";
  return std::move(p.actions);
}

CmdOutcome CmdFixture::exec(std::shared_ptr<const RawCodeCmd> cmd, const CmdAction& action) const {
  CodeCmdRegistry reg;
  reg.register_cmd(std::move(cmd));
  return reg.exec(*ctx_, action.id, action.args.get());
}

std::string CmdFixture::after(const CodeCmdResult& r) const {
  auto it = r.edits.find(ctx_->file.url());
  if (it == r.edits.end()) return marked_.text;
  return apply_line_edits(marked_.text, it->second);
}

namespace {

std::string titles(const std::vector<CmdAction>& actions) {
  std::string s;
  for (const CmdAction& a : actions) s += " \"" + a.title + "\"";
  return s.empty() ? " (none)" : s;
}

std::vector<Diag> diags_for(const CmdFixture& f, const DiagsOf& diags) {
  return diags ? diags(f) : std::vector<Diag>{};
}

}  // namespace

void check_cmd(std::shared_ptr<const RawCodeCmd> cmd, std::string_view before,
               std::string_view after, std::string_view title, const DiagsOf& diags) {
  SCOPED_TRACE(std::string("before:\n") + std::string(before));
  CmdFixture f(before);
  const std::vector<CmdAction> actions = f.actions(cmd, diags_for(f, diags));
  const CmdAction* pick = nullptr;
  for (const CmdAction& a : actions)
    if (title.empty() || a.title == title) {
      pick = &a;
      break;
    }
  if (!pick || (title.empty() && actions.size() > 1)) {
    ADD_FAILURE() << "offered:" << titles(actions);
    return;
  }
  // The arguments travel as JSON text, as they do through the editor.
  CmdAction sent = *pick;
  sent.args = nlohmann::json::parse(pick->args.get().dump());
  CmdOutcome out = f.exec(cmd, sent);
  if (!out) {
    ADD_FAILURE() << "execution failed: " << out.error().message;
    return;
  }
  EXPECT_EQ(f.after(*out), after);
}

void check_not_offered(std::shared_ptr<const RawCodeCmd> cmd, std::string_view before,
                       std::string_view title, const DiagsOf& diags) {
  SCOPED_TRACE(std::string("before:\n") + std::string(before));
  CmdFixture f(before);
  for (const CmdAction& a : f.actions(cmd, diags_for(f, diags)))
    EXPECT_FALSE(title.empty() || a.title == title) << "offered \"" << a.title << "\"";
}

std::vector<Diag> findings_of(const CmdFixture& f,
                              std::shared_ptr<const go_checker::Checker> checker) {
  const go_checker::CheckerList checkers = {std::move(checker)};
  return go_checker::check_file(checkers,
                                go_checker::FileCheckCtx{f.ctx().snap, f.ctx().pack, f.ctx().file});
}

}  // namespace qelvish::go_code_cmd::testing
