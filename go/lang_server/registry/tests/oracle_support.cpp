#include "go/lang_server/registry/tests/oracle_support.hpp"

#include <optional>
#include <set>
#include <span>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "go/checker/checker.hpp"

namespace qelvish::go_code_cmds::oracle {

using go_code_cmd::ByteRange;
using go_code_cmd::CmdAction;
using go_code_cmd::CmdCtx;
using go_code_cmd::CmdRange;

go_config::GoLsConfig every_flag_on() {
  go_config::GoLsConfig cfg;
  cfg.full_lsp = true;
#define QELVISH_X(field, ptr) cfg.field = true;
  QELVISH_GO_LS_CLIENT_FLAGS(QELVISH_X)
#undef QELVISH_X
  return cfg;
}

namespace {

std::string key_of(const CmdAction& a) {
  return a.id + "\x1f" + a.args.get().dump();
}

// Whitespace and comments: never the edge of a selection an editor user makes.
bool is_trivia(const core::RawNode& leaf) {
  const std::string t = leaf.text_string();
  return t.find_first_not_of(" \t\r\n") == std::string::npos || t.starts_with("//") ||
         t.starts_with("/*");
}

// The node's range without whitespace and comments at its edges; none when nothing is left.
std::optional<CmdRange> trimmed(const core::RawNode& n) {
  const std::uint32_t begin = n.offset(), end = begin + n.len();
  std::optional<core::RawNode> first = n.first_leaf();
  while (first && first->offset() < end && is_trivia(*first)) first = first->next_leaf();
  std::optional<core::RawNode> last = n.last_leaf();
  while (last && last->offset() >= begin && is_trivia(*last)) last = last->prev_leaf();
  if (!first || !last || first->offset() >= end || last->offset() < begin) return std::nullopt;
  const std::uint32_t s = first->offset(), e = last->offset() + last->len();
  if (e <= s) return std::nullopt;
  return CmdRange{s, e - s};
}

bool is_ident_byte(char c) {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

PackOffers collect_offers(const go_proj::GoProjSnapshot& snap, const go_lang::GoPack& pack,
                          const go_ls::Registry& reg, go_code_cmd::CmdChecker* checker,
                          const OfferOptions& opts) {
  // Runs of a command that reports diagnostics, per file.
  constexpr std::size_t kReportRuns = 24;
  PackOffers out;
  const auto& files = pack.files();
  for (std::size_t fi = 0; fi < files.size(); ++fi) {
    const go_lang::GoFile& file = files[fi];
    if (!file.in_build()) continue;
    // Node ids in the arguments name nodes of this file's tree: offers are distinct per file.
    std::set<std::string> seen;
    // Every distinct offer of every command in this file, wanted or not, to find the commands
    // that report diagnostics.
    std::map<std::string, std::vector<Offer>> here;
    auto ask = [&](CmdRange range, std::span<const go_checker::Diag> ds) {
      ++out.sites;
      const CmdCtx ctx{snap, pack, file, range};
      std::set<std::string> offered_here;
      for (go_code_cmd::CmdChecker* c : {static_cast<go_code_cmd::CmdChecker*>(nullptr), checker}) {
        auto got = reg.code_cmds->provide_actions(ctx, ds, c);
        for (const auto& id : got.failed)
          out.faults.push_back("offer failed: " + id + " in " + pack.pid().path + "/" +
                               file.url().last_segment() + " at " + std::to_string(range.start));
        for (auto& a : got.actions) {
          if (a.disabled) continue;
          const bool wanted = !opts.want || opts.want(a.id);
          if (wanted) offered_here.insert(a.id);
          if (!seen.insert(key_of(a)).second) continue;
          here[a.id].push_back({range, a, fi});
          if (!wanted) continue;
          if (!ds.empty()) ++out.fixes_by_id[ds[0].id];  // not offered at the tokens before
          out.by_cmd[a.id].push_back({range, std::move(a), fi});
        }
      }
      for (const auto& id : offered_here) ++out.sites_by_cmd[id];
    };

    const core::RawNode root = file.ast();
    for (std::optional<core::RawNode> t = root.first_leaf(); t; t = t->next_leaf())
      if (!is_trivia(*t)) ask({t->offset(), 0}, {});

    // Selections: the distinct trimmed ranges of the syntax nodes below the file.
    std::set<std::pair<std::uint32_t, std::uint32_t>> ranges;
    for (const core::RawNode& n : root.descendants()) {
      if (n.is_token() || n == root) continue;
      if (auto r = trimmed(n)) ranges.emplace(r->start, r->len);
    }
    std::size_t nth = 0;
    for (const auto& [s, l] : ranges)
      if (nth++ % std::max<std::size_t>(opts.selection_step, 1) == 0) ask({s, l}, {});

    if (checker) {
      const auto diags = go_checker::check_file(*reg.checkers, {snap, pack, file}, *checker);
      for (const auto& d : diags) {
        ++out.diags_by_id[d.id];
        ask({d.start, d.len}, std::span(&d, 1));
      }
    }

    // Commands that report diagnostics without editing (a search that marks what it found):
    // their findings are the sites of their own quick fixes. A command is run at up to
    // kReportRuns of its offers spread over the file, until one of its results edits.
    const auto offers = here;  // asking below adds to `here`
    for (const auto& [id, list] : offers) {
      const std::size_t step = std::max<std::size_t>(1, list.size() / kReportRuns);
      for (std::size_t i = 0; i < list.size(); i += step) {
        const CmdCtx ctx{snap, pack, file, list[i].range};
        auto res = reg.code_cmds->exec(ctx, id, list[i].action.args.get());
        if (!res) continue;
        bool edits = false;
        for (const auto& [u, e] : res->edits) edits = edits || !e.empty();
        if (edits) break;  // a command that edits
        for (const auto& ch : res->changes) {
          const auto* ad = std::get_if<go_code_cmd::AddDiagnostic>(&ch);
          if (!ad) continue;
          ++out.diags_by_id[ad->diag.id];
          ask({ad->diag.start, ad->diag.len}, std::span(&ad->diag, 1));
        }
      }
    }
  }
  return out;
}

std::vector<ByteRange> placeholders(const go_code_cmd::CodeCmdResult& r, std::string_view after) {
  std::vector<ByteRange> out;
  for (const auto& ch : r.changes) {
    if (const auto* sel = std::get_if<go_code_cmd::SetSelection>(&ch)) {
      if (sel->range.len > 0) out.push_back(sel->range);
    } else if (const auto* ren = std::get_if<go_code_cmd::InvokeRename>(&ch)) {
      std::size_t b = std::min<std::size_t>(ren->offset, after.size()), e = b;
      while (b > 0 && is_ident_byte(after[b - 1])) --b;
      while (e < after.size() && is_ident_byte(after[e])) ++e;
      if (e > b) out.push_back({std::uint32_t(b), std::uint32_t(e - b)});
    }
  }
  return out;
}

std::vector<LineSpan> top_level_lines(const go_lang::GoFile& file) {
  const core::SharedStr file_text = file.text();
  const std::string_view text = *file_text;
  std::vector<std::uint32_t> line_starts{0};
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') line_starts.push_back(std::uint32_t(i + 1));
  auto line_of = [&](std::uint32_t off) {
    return std::uint64_t(std::upper_bound(line_starts.begin(), line_starts.end(), off) -
                         line_starts.begin() - 1);
  };
  std::vector<LineSpan> out;
  const core::RawNode root = file.ast();
  for (const core::RawNode& n : root.children()) {
    if (n.len() == 0 || (n.is_token() && is_trivia(n))) continue;
    out.push_back({line_of(n.offset()), line_of(n.offset() + n.len() - 1)});
  }
  return out;
}

std::string where_of(const go_lang::GoPack& pack, const Offer& o) {
  return pack.pid().path + "/" + pack.files()[o.file].url().last_segment() + ":" +
         std::to_string(o.range.start) + "+" + std::to_string(o.range.len) + " " + o.action.id +
         " " + o.action.args.get().dump();
}

}  // namespace qelvish::go_code_cmds::oracle
