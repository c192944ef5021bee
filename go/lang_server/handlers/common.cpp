#include "go/lang_server/handlers/common.hpp"

#include <algorithm>
#include <chrono>
#include <list>
#include <mutex>

#include <absl/container/flat_hash_map.h>

#include "core/core/model/raw/raw_ref.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/ty/resolve/syntax.hpp"
#include "go/ty/stubbuild/stub_build.hpp"

namespace qelvish::go_ls::handlers {

namespace syn = go_ty::syn;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

const log::Logger& handlers_log() {
  static const log::Logger lg = log::get("qelvish_go_ls::handlers");
  return lg;
}

PackChecker build_pack_checker(const GoProjSnapshot& snap, const GoPack& pack) {
  PackChecker out;
  out.provider = std::make_unique<go_proj::ProjStubProvider>(snap.stub_provider());
  // The snapshot's frozen stub of the package is what build_pack_stub would make again; a
  // copy of it is far cheaper. Build it only when the package has none.
  if (auto stub = out.provider->get_stub(pack.pid())) {
    out.cx = std::make_unique<HandlerChecker>(pack, go_ty::copy_stub(*stub), *out.provider, false);
    return out;
  }
  out.cx =
      go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(pack, *out.provider, false);
  return out;
}

namespace {

// The idle checkers of recent requests, process-wide. A request takes a checker out (no other
// request can use it meanwhile) and puts it back when done; at most kKept stay idle, the most
// recently returned first.
class CheckerPool {
 public:
  struct Key {
    const void* pack;  // the package record's identity: its file list
    const void* proj;  // the project's identity: its stubs map
    vdata::Version stubs;
    bool operator==(const Key&) const = default;
  };

  std::unique_ptr<PackChecker> take(const Key& k) {
    std::lock_guard lock(mu_);
    for (auto it = idle_.begin(); it != idle_.end(); ++it) {
      if (!(it->key == k)) continue;
      std::unique_ptr<PackChecker> pc = std::move(it->pc);
      idle_.erase(it);
      return pc;
    }
    return nullptr;
  }

  void put_back(const Key& k, std::unique_ptr<PackChecker> pc) {
    std::unique_ptr<PackChecker> dropped;
    {
      std::lock_guard lock(mu_);
      // A checker of a version older than the project's current one is never taken again.
      auto cur = current_.find(k.proj);
      if (cur != current_.end() && k.stubs < cur->second) {
        dropped = std::move(pc);
      } else {
        idle_.push_front(Idle{k, std::move(pc)});
        if (idle_.size() > kKept) {
          dropped = std::move(idle_.back().pc);
          idle_.pop_back();
        }
      }
    }
    // A checker is freed outside the lock.
  }

  void drop_older_than(const void* proj, vdata::Version current) {
    std::list<Idle> dropped;
    {
      std::lock_guard lock(mu_);
      current_[proj] = current;
      for (auto it = idle_.begin(); it != idle_.end();) {
        auto next = std::next(it);
        if (it->key.proj == proj && it->key.stubs < current)
          dropped.splice(dropped.end(), idle_, it);
        it = next;
      }
    }
  }

  std::size_t kept() {
    std::lock_guard lock(mu_);
    return idle_.size();
  }

 private:
  static constexpr std::size_t kKept = 3;
  struct Idle {
    Key key;
    std::unique_ptr<PackChecker> pc;
  };
  std::mutex mu_;
  std::list<Idle> idle_;
  // The current version of each project whose state announced it.
  absl::flat_hash_map<const void*, vdata::Version> current_;
};

CheckerPool& checker_pool() {
  static CheckerPool* p = new CheckerPool();
  return *p;
}

}  // namespace

std::shared_ptr<PackChecker> cached_pack_checker(const GoProjSnapshot& snap, const GoPack& pack) {
  const CheckerPool::Key key{&pack.files(), snap.stubs.contents_id(), snap.stubs.version()};
  std::unique_ptr<PackChecker> pc = checker_pool().take(key);
  if (!pc) pc = std::make_unique<PackChecker>(build_pack_checker(snap, pack));
  // The checker keeps the package record alive (it holds a copy), so the record's identity
  // cannot be taken by another package while the checker is pooled.
  return std::shared_ptr<PackChecker>(pc.release(), [key](PackChecker* p) {
    checker_pool().put_back(key, std::unique_ptr<PackChecker>(p));
  });
}

void drop_stale_checkers(const GoProjSnapshot& current) {
  checker_pool().drop_older_than(current.stubs.contents_id(), current.stubs.version());
}

std::size_t kept_checkers() {
  return checker_pool().kept();
}

std::optional<GoFileAt> get_go_file(const GoProjSnapshot& snap, const url::Url& url) {
  std::optional<go_lang::GoPackId> pid = snap.files.get(url);
  if (!pid) return std::nullopt;
  std::optional<go_proj::PackData> data = snap.packs.get(*pid);
  if (!data || !data->pack) return std::nullopt;
  std::optional<GoFile> file = data->pack->file_by_url(url);
  if (!file) return std::nullopt;
  return GoFileAt{*data->pack, std::move(*file)};
}

std::optional<DocCtx> get_doc_ctx(const GoProjSnapshot& snap, const lang_server::DocsSnapshot& docs,
                                  const url::Url& url) {
  std::optional<GoFileAt> at = get_go_file(snap, url);
  if (!at) return std::nullopt;
  return DocCtx{docs.get(url), std::move(at->pack), std::move(at->file), url};
}

std::optional<DocCtx> get_doc_ctx(const GoProjSnapshot& snap, const lang_server::DocsSnapshot& docs,
                                  std::string_view uri) {
  std::optional<url::Url> url = lang_server::url_from_editor(uri, "document");
  if (!url) return std::nullopt;
  return get_doc_ctx(snap, docs, *url);
}

std::optional<std::size_t> pos_to_offset(const pos_conv::LineIndex& lines, const lsp::Position& p) {
  if (!lines.check_pos(p.line, p.character)) return std::nullopt;
  return lines.pos_to_offset(p.line, p.character);
}

lsp::Range offsets_to_range(const pos_conv::LineIndex& lines, std::size_t start, std::size_t end) {
  const pos_conv::Pos s = lines.offset_to_pos(start), e = lines.offset_to_pos(end);
  return lsp::Range{{s.line, s.character}, {e.line, e.character}};
}

lsp::Location node_location(const url::Url& url, const pos_conv::LineIndex& lines,
                            const core::RawNode& node) {
  const core::TextRange r = node.range();
  return lsp::Location{lang_server::editor_uri(url),
                       offsets_to_range(lines, r.start, std::size_t(r.start) + r.len)};
}

lsp::Location node_location(const GoFile& file, const core::RawNode& node) {
  const pos_conv::LineIndex lines(file.text());
  return node_location(file.url(), lines, node);
}

std::optional<core::RawNode> find_id_at_offset_in_tree(core::RawNode node, std::uint64_t offset) {
  for (core::RawNode& t : node.tokens_at_offset(offset))
    if (syn::is_tok(t, GoTokenKind::Id)) return std::move(t);
  return std::nullopt;
}

std::optional<core::RawNode> find_id_at_offset(const GoFile& file, std::uint64_t offset) {
  return find_id_at_offset_in_tree(file.ast(), offset);
}

namespace {

std::optional<core::RawNode> named_parent_at(const GoFile& file, std::uint64_t offset,
                                             GoNodeKind kind) {
  std::optional<core::RawNode> id = find_id_at_offset(file, offset);
  if (!id) return std::nullopt;
  std::optional<core::RawNode> parent = id->parent();
  if (!parent || !syn::is(*parent, kind)) return std::nullopt;
  return parent;
}

bool is_top_decl(const core::RawNode& n) {
  return syn::is(n, GoNodeKind::ImportDecl) || syn::is(n, GoNodeKind::TyDecl) ||
         syn::is(n, GoNodeKind::VarDecl) || syn::is(n, GoNodeKind::FnDecl) ||
         syn::is(n, GoNodeKind::PackDecl) || syn::is(n, GoNodeKind::ErrDecl);
}

}  // namespace

std::optional<core::RawNode> find_ty_def_spec_at_offset(const GoFile& file, std::uint64_t offset) {
  return named_parent_at(file, offset, GoNodeKind::TyDefSpec);
}

std::optional<core::RawNode> find_fn_decl_at_offset(const GoFile& file, std::uint64_t offset) {
  return named_parent_at(file, offset, GoNodeKind::FnDecl);
}

bool is_test_func(const core::RawNode& fn_decl) {
  if (!syn::is(fn_decl, GoNodeKind::FnDecl)) return false;
  if (syn::child(fn_decl, GoNodeKind::MethodReceiver)) return false;
  if (!syn::child(fn_decl, GoNodeKind::BlockStmt)) return false;
  std::optional<core::RawNode> name = syn::id_token(fn_decl);
  if (!name) return false;
  const std::string text = name->text_string();
  if (!text.starts_with("Test")) return false;
  // As `go test` decides: "Testify" is no test, "Test", "Test_x" and "TestX" are.
  return text.size() == 4 || !(text[4] >= 'a' && text[4] <= 'z');
}

std::optional<core::RawNode> enclosing_top_decl(const core::RawNode& node) {
  std::optional<core::RawNode> found;
  for (std::optional<core::RawNode> n = node; n; n = n->parent())
    if (is_top_decl(*n)) found = n;
  return found;
}

void check_enclosing_top_decl(HandlerChecker& cx, const core::RawNode& node) {
  if (std::optional<core::RawNode> decl = enclosing_top_decl(node))
    cx.check_decl_on_demand(core::RawRef(*decl));
}

void check_file_on_demand(HandlerChecker& cx, const GoFile& file) {
  const core::RawNode root = file.ast();
  for (auto d = root.first_child(); d; d = d->next_sibling())
    if (is_top_decl(*d)) cx.check_decl_on_demand(core::RawRef(*d));
}

std::vector<go_ty::OwnedDeclRef> collect_scope_names(const GoProjSnapshot& snap, const GoPack& pack,
                                                     const GoFile& file) {
  const go_proj::ProjStubProvider provider = snap.stub_provider();
  go_ty::ResolveResult<core::SharedLayer> res = go_ty::resolve_pack(pack, provider);
  const core::RawNode root = file.ast();
  std::vector<go_ty::OwnedDeclRef> out;
  const core::RawRef root_ref(root);
  // A file whose package clause names another package has no scope of its own.
  if (!res.has_file_scope(root_ref)) return out;
  const go_ty::Scope<core::SharedLayer> scope = res.scope_of_node(root_ref);
  // Imports shadow package-level names, as lookups see them.
  for (const auto& [name, r] : go_ty::scope_names_view(scope, res.interner))
    out.push_back(go_ty::to_owned_decl_ref(r));
  return out;
}

std::vector<lsp::TextEdit> line_edits_to_text_edits(std::string_view old_text,
                                                    const std::vector<diff::LineEdit>& edits) {
  const pos_conv::LineIndex lines(old_text);
  const std::size_t last_line = lines.line_count() - 1;
  auto line_start = [&](std::uint64_t line) -> lsp::Position {
    if (line <= last_line) return {std::uint32_t(line), 0};
    // Past the last line break: the end of the text.
    const pos_conv::Pos end = lines.offset_to_pos(old_text.size());
    return {end.line, end.character};
  };
  std::vector<lsp::TextEdit> out;
  out.reserve(edits.size());
  for (const diff::LineEdit& e : edits) {
    std::string text;
    for (const std::string& l : e.lines) text += l;
    out.push_back(
        lsp::TextEdit{lsp::Range{line_start(e.start), line_start(e.end)}, std::move(text)});
  }
  return out;
}

std::vector<lsp::TextEdit> text_edits_from_diff(std::string_view old_text,
                                                std::string_view new_text) {
  return line_edits_to_text_edits(old_text, diff::diff_texts(old_text, new_text));
}

std::string fmt_count_label(std::size_t count, std::string_view noun) {
  if (count == 0) return "no " + std::string(noun) + "s";
  if (count == 1) return "1 " + std::string(noun);
  return std::to_string(count) + " " + std::string(noun) + "s";
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  const auto now = std::chrono::steady_clock::now();
  if (now < start) return 0;
  return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
}

lsp::LspError cancelled_lsp_error() {
  return lsp::LspError::from_rpc(lsp::cancelled_error());
}

}  // namespace qelvish::go_ls::handlers
