#include "go/lang_server/handlers/completion.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <string>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/strings/ascii.h>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/core/base/log.hpp"
#include "core/lsp/service.hpp"
#include "go/lang/ast/children.hpp"
#include "go/lang/ast/node_kind.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/query/pack_checker.hpp"
#include "go/query/syntax_only.hpp"
#include "go/ty/rel/members.hpp"
#include "go/ty/rel/underlying.hpp"
#include "go/ty/resolve/listeners.hpp"
#include "go/ty/resolve/syntax.hpp"
#include "go/ty/stub/universe.hpp"
#include "go/ty/ty/text.hpp"

namespace qelvish::go_ls::handlers {
namespace {

using go_lang::is_node;

using go_lang::GoNodeKind;
using go_lang::GoTokenKind;
using go_ty::OwnedDeclRef;
using Ref = core::RawRef;

// Protocol item kinds by declaration variant: Var, Field, Func, Method, Ty, TyAlias, Label.
constexpr std::int32_t kItemKinds[] = {6, 5, 3, 2, 7, 7, 21};
constexpr std::int32_t kConstantKind = 21;
constexpr std::int32_t kModuleKind = 9;

std::int32_t item_kind(const OwnedDeclRef& d) {
  return kItemKinds[d.tag()];
}

// A variable whose type is a constant's is a constant.
std::int32_t member_kind(const go_ty::TyTable& table, const go_ty::TyMember& m) {
  if (m.decl.get_if<OwnedDeclRef::Var>() && table.data_of_with_cnst(m.ty).second != go_ty::kNoConst)
    return kConstantKind;
  return item_kind(m.decl);
}

// The Go text that describes a member: its type, or for a type name the type it stands for,
// with the body of a struct or an interface left out.
std::string detail_text(go_ty::TyCtx& cx, std::string_view cur_path, go_ty::TyId ty) {
  go_ty::TyData d = cx.table.data_of(ty);
  if (const auto* c = d.get_if<go_ty::TyData::TyConst>()) {
    ty = go_ty::underlying_ty(cx, c->ty);
    d = cx.table.data_of(ty);
    if (const auto* st = d.get_if<go_ty::TyData::Struct>();
        st && !cx.table.field_list(st->fields).empty())
      return "struct{...}";
    if (const auto* i = d.get_if<go_ty::TyData::Intfc>();
        i && !(i->embedded.empty() && i->methods.empty()))
      return "interface{...}";
  }
  // A type the checker could not work out has no Go text; nil's is written as Go names it.
  if (d.get_if<go_ty::TyData::Err>()) return {};
  if (d.get_if<go_ty::TyData::Nil>()) return "untyped nil";
  return go_ty::ty_display_string(cur_path, cx.provider, cx.table, ty);
}

std::string_view decl_name(const OwnedDeclRef& d) {
  return std::visit([](const auto& x) -> std::string_view { return x.name; }, d.v);
}

// The package that declares a member; none when the reference names none.
std::optional<go_ty::BasicPackId<std::string>> decl_pack(const OwnedDeclRef& d) {
  using D = OwnedDeclRef;
  auto of_ty = [](const go_ty::OwnedTyTarget& t) -> std::optional<go_ty::BasicPackId<std::string>> {
    if (auto* q = std::get_if<go_ty::OwnedTyTarget::QName>(&t.v)) return q->pid;
    return std::nullopt;
  };
  if (auto* f = d.get_if<D::Field>()) return of_ty(f->ty);
  if (auto* m = d.get_if<D::Method>()) return of_ty(m->recv_ty);
  if (auto* f = d.get_if<D::Func>()) return f->pid;
  if (auto* t = d.get_if<D::Ty>()) return of_ty(t->target);
  if (auto* t = d.get_if<D::TyAlias>()) return of_ty(t->target);
  if (auto* v = d.get_if<D::Var>())
    if (auto* q = std::get_if<go_ty::BasicVarTarget<std::string>::QName>(&v->target.v))
      return q->pid;
  return std::nullopt;
}

void send_completion_event(const lsp::Client& client, std::chrono::steady_clock::time_point start,
                           std::string_view ctx, bool found) {
  const auto el = std::chrono::steady_clock::now() - start;
  const auto ms =
      el.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(el).count();
  lsp::send_telemetry_event(client, lsp::TelemetryData{"feature.completion." + std::string(ctx),
                                                       lsp::Json{{"found", found}, {"ms", ms}}});
}

bool is_trivia(const Ref& t) {
  return t.is_token_of(go_lang::raw(GoTokenKind::LineComment)) ||
         t.is_token_of(go_lang::raw(GoTokenKind::MultiLineComment)) ||
         t.is_token_of(go_lang::raw(GoTokenKind::Ws));
}

bool is_ident_byte(char c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The identifier typed before the cursor: the part of the word token touching the cursor that
// lies before it (a keyword counts, `fo` may become `for` or `foo`); empty elsewhere.
std::string typed_prefix(const std::vector<core::RawNode>& toks, std::size_t offset) {
  for (const core::RawNode& t : toks) {
    if (t.offset() >= offset || t.offset() + t.len() < offset) continue;
    const std::string text = t.text_string();
    const std::size_t n = offset - t.offset();
    if (n > text.size() || !std::all_of(text.begin(), text.begin() + n, is_ident_byte)) continue;
    return text.substr(0, n);
  }
  return {};
}

// The groups of names in scope in the order a Go programmer looks for them.
enum class NameGroup : std::uint8_t { Local, Param, Package, Import, Universe };

// Whether a declaring node is a parameter, a result or a receiver of a function.
bool in_params(const core::RawNode& n) {
  std::optional<core::RawNode> cur = n;
  for (int i = 0; i < 4 && cur; ++i, cur = cur->parent())
    if (is_node(*cur, GoNodeKind::ParamSpec) || is_node(*cur, GoNodeKind::TyParamDecl)) return true;
  return false;
}

// Where the cursor follows a dot: the selector the last significant token before the cursor
// belongs to, or the type assertion whose dot that token is (`x.(`).
struct DotCtx {
  Ref node;
  bool assertion = false;
};

std::optional<DotCtx> dot_ctx(const std::vector<core::RawNode>& toks) {
  if (toks.empty()) return std::nullopt;
  Ref t(toks.front());
  while (is_trivia(t)) {
    auto p = t.prev_leaf();
    if (!p) break;
    t = *p;
  }
  auto parent = t.parent();
  if (!parent) return std::nullopt;
  if (is_node(*parent, GoNodeKind::SelExpr)) return DotCtx{*parent};
  if (t.is_token_of(go_lang::raw(GoTokenKind::Dot)) && is_node(*parent, GoNodeKind::TyAssertExpr))
    return DotCtx{*parent, true};
  return std::nullopt;
}

// Whether a type assertion is written out: one type between its parentheses, then the ")".
bool complete_assertion(const Ref& assertion) {
  bool open = false, closed = false;
  int inside = 0;
  for (std::optional<Ref> c = assertion.first_child(); c; c = c->next_sibling()) {
    if (is_trivia(*c)) continue;
    if (!open) {
      open = c->is_token_of(go_lang::raw(GoTokenKind::LeftParen));
      continue;
    }
    if (closed) return false;
    if (c->is_token_of(go_lang::raw(GoTokenKind::RightParen)))
      closed = true;
    else if (c->is_token())
      return false;  // the "," of more arguments, say
    else
      ++inside;
  }
  return closed && inside == 1;
}

// Whether a string, rune or raw string literal token ends with its closing quote.
bool closed_literal(std::string_view t) {
  if (t.empty()) return false;
  const char q = t[0];
  for (std::size_t i = 1; i < t.size(); ++i) {
    if (t[i] == '\\' && q != '`') {
      ++i;
      continue;
    }
    if (t[i] == q) return i + 1 == t.size();
  }
  return false;
}

// Whether the cursor lies inside a comment, a string or rune literal, or an import declaration:
// no Go name is ever inserted there. A cursor right after a closed literal or comment is outside
// it; at the end of a line comment or of an unclosed literal it is inside.
bool in_text_or_import(const std::vector<core::RawNode>& toks, std::size_t offset) {
  if (toks.empty()) return false;
  const Ref t(toks.front());
  const std::size_t start = t.offset(), end = start + t.len();
  if (offset > start) {
    if (t.is_token_of(go_lang::raw(GoTokenKind::LineComment))) return true;
    if (t.is_token_of(go_lang::raw(GoTokenKind::MultiLineComment)))
      return offset < end || t.len() < 4 || !t.text_string().ends_with("*/");
    if (t.is_token_of(go_lang::raw(GoTokenKind::StringLit)) ||
        t.is_token_of(go_lang::raw(GoTokenKind::RawStringLit)) ||
        t.is_token_of(go_lang::raw(GoTokenKind::RuneLit)))
      return offset < end || !closed_literal(t.text_string());
  }
  for (std::optional<Ref> a = t.parent(); a; a = a->parent())
    if (is_node(*a, GoNodeKind::ImportDecl)) return true;
  return false;
}

// Whether an element of a literal value has a key (a ":").
bool keyed(const Ref& element) {
  for (std::optional<Ref> c = element.first_child(); c; c = c->next_sibling())
    if (c->is_token_of(go_lang::raw(GoTokenKind::Colon))) return true;
  return false;
}

// The elements of a literal value that tell what is typed at the cursor: those that start before
// `line_end`, the end of the cursor's line. A literal still being typed has no "}" yet, and the
// parser takes the statements on the lines after it for its elements.
bool counts(const Ref& element, std::uint32_t line_end) {
  return is_node(element, GoNodeKind::KeyedElement) && element.offset() < line_end;
}

// Whether the literal value holds an element without a key besides `except`: then its elements
// are values, never keys.
bool has_unkeyed_element(const Ref& clv, const std::optional<Ref>& except, std::uint32_t line_end) {
  for (std::optional<Ref> e = clv.first_child(); e; e = e->next_sibling())
    if (counts(*e, line_end) && !(except && *e == *except) && !keyed(*e)) return true;
  return false;
}

// Whether `e` is the only element of the literal value.
bool only_element(const Ref& clv, const Ref& e, std::uint32_t line_end) {
  for (std::optional<Ref> c = clv.first_child(); c; c = c->next_sibling())
    if (counts(*c, line_end) && !(*c == e)) return false;
  return true;
}

// Where a key of a struct literal may be typed: the composite-literal value at whose element
// start the cursor is, in the identifier that begins an element (before any ":"), or right after
// the "{" or "," of the literal (white space and comments between). None at a value after ":",
// and in a literal whose elements have no keys (`{ASLL, C_REG}`): its elements are values.
struct LitKeyCtx {
  Ref clv;
  // An identifier typed as the literal's first element may begin a value as well as a key.
  bool or_value = false;
  // The element whose key is typed, when the cursor is in one.
  std::optional<Ref> element;
};

std::optional<LitKeyCtx> lit_key_ctx(const std::vector<core::RawNode>& toks,
                                     std::uint32_t line_end) {
  for (const core::RawNode& n : toks) {
    if (!n.is_token_of(go_lang::raw(GoTokenKind::Id))) continue;
    auto id = Ref(n).parent();
    auto ke = id ? id->parent() : std::nullopt;
    auto clv = ke ? ke->parent() : std::nullopt;
    if (!id || !ke || !clv || !is_node(*id, GoNodeKind::IdExpr) ||
        !is_node(*ke, GoNodeKind::KeyedElement) || !is_node(*clv, GoNodeKind::CompLitValueExpr))
      return std::nullopt;
    // A key is the element's first expression; what follows its ":" is a value.
    for (std::optional<Ref> c = ke->first_child(); c && !(*c == *id); c = c->next_sibling())
      if (c->is_token_of(go_lang::raw(GoTokenKind::Colon))) return std::nullopt;
    if (has_unkeyed_element(*clv, ke, line_end)) return std::nullopt;
    return LitKeyCtx{*clv, !keyed(*ke) && only_element(*clv, *ke, line_end), *ke};
  }
  if (toks.empty()) return std::nullopt;
  Ref t(toks.front());
  while (is_trivia(t)) {
    auto p = t.prev_leaf();
    if (!p) return std::nullopt;
    t = *p;
  }
  if (!t.is_token_of(go_lang::raw(GoTokenKind::LeftCurly)) &&
      !t.is_token_of(go_lang::raw(GoTokenKind::Comma)))
    return std::nullopt;
  auto p = t.parent();
  if (p && is_node(*p, GoNodeKind::CompLitValueExpr) &&
      !has_unkeyed_element(*p, std::nullopt, line_end))
    return LitKeyCtx{*p};
  return std::nullopt;
}

// Whether a literal of type `ty` spells out a struct, through defined types and the pointers of
// elided `&T` values.
bool is_struct_lit_ty(go_ty::TyCtx& cx, go_ty::TyId ty) {
  for (int hop = 0; hop < 8; ++hop) {
    const go_ty::TyData d = cx.table.data_of(go_ty::underlying_ty(cx, ty));
    if (d.get_if<go_ty::TyData::Struct>()) return true;
    const auto* p = d.get_if<go_ty::TyData::Ptr>();
    if (!p) return false;
    ty = p->elem;
  }
  return false;
}

bool is_blank(std::string_view name) {
  return name == "_";
}

// The names that the elements of a literal value other than `except` give as keys: a struct
// literal names each field once.
absl::flat_hash_set<std::string> keys_given(const Ref& clv, const std::optional<Ref>& except) {
  absl::flat_hash_set<std::string> out;
  for (std::optional<Ref> e = clv.first_child(); e; e = e->next_sibling()) {
    if (!is_node(*e, GoNodeKind::KeyedElement) || (except && *e == *except) || !keyed(*e)) continue;
    auto key = e->first_child();
    if (key && is_node(*key, GoNodeKind::IdExpr))
      if (auto id = go_lang::child_token(*key, GoTokenKind::Id)) out.insert(id->text_string());
  }
  return out;
}

// Leaves out the members a package cannot name: blank ones, and the unexported ones declared in
// another package than `cur`.
void drop_unnameable(std::vector<go_ty::TyMember>& ms, const go_lang::GoPackId& cur) {
  std::erase_if(ms, [&](const go_ty::TyMember& m) {
    if (is_blank(m.name())) return true;
    if (!go_ty::is_unexported_name(m.name())) return false;
    auto p = decl_pack(m.decl);
    return p && !(p->path == cur.path && p->kind == cur.kind);
  });
}

// The import path an identifier receiver names when it is an imported package name.
std::optional<std::string_view> imported_pack(go_query::HandlerChecker& cx, const Ref& recv) {
  if (!is_node(recv, GoNodeKind::IdExpr)) return std::nullopt;
  auto tok = go_lang::child_token(recv, GoTokenKind::Id);
  auto d = tok ? cx.resolution.decl_ref_of_node(*tok) : std::nullopt;
  auto* v = d ? d->get_if<go_ty::RefTarget::Var>() : nullptr;
  auto* p = v ? std::get_if<go_ty::VarTarget::Pack>(&v->target.v) : nullptr;
  if (!p) return std::nullopt;
  return p->path;
}

struct Body {
  const lsp::Client& client;
  const go_proj::GoProjSnapshot& snap;
  const DocCtx& doc;
  const go_config::GoLsConfig& config;
  const PostfixSource& postfix;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  go_proj::ProjStubProvider stubs = snap.stub_provider();
  std::vector<lsp::CompletionItem> items;
  // Answer the list even when it is empty (a selector), rather than null.
  bool answer_list = false;
  // How many postfix items end the list after `x.` (their insert text is theirs); the members
  // ranked before them leave room for them.
  std::size_t postfix_count = 0;

  const std::string& cur_path() const { return doc.pack.pid().path; }

  // What was typed of the name at the cursor; items that do not match it are left out.
  std::string typed;
  // Whether the answer was cut at kMaxCompletionItems.
  bool cut = false;

  // Keeps the candidates whose name matches what was typed, the best kMaxCompletionItems of them
  // (exact-case matches first, then by `rank`; ties keep the order of `cands`, or with `by_name`
  // go by name), and makes their items with `make`.
  template <typename T>
  void add_ranked(std::vector<T>& cands, bool by_name, auto name_of, auto rank, auto make) {
    struct Cand {
      std::pair<int, int> rank;
      std::string_view name;
      std::size_t at;
    };
    std::vector<Cand> kept;
    for (std::size_t i = 0; i < cands.size(); ++i) {
      const std::string_view name = name_of(cands[i]);
      const auto m = match_name(typed, name);
      if (m == NameMatch::None) continue;
      kept.push_back({{m == NameMatch::ExactCase ? 0 : 1, rank(cands[i])}, name, i});
    }
    const std::size_t taken = items.size() + postfix_count;
    const std::size_t room = kMaxCompletionItems > taken ? kMaxCompletionItems - taken : 0;
    auto less = [by_name](const Cand& a, const Cand& b) {
      if (a.rank != b.rank) return a.rank < b.rank;
      return by_name && a.name != b.name ? a.name < b.name : a.at < b.at;
    };
    if (kept.size() > room) {
      std::partial_sort(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(room), kept.end(),
                        less);
      kept.resize(room);
      cut = true;
    } else {
      std::sort(kept.begin(), kept.end(), less);
    }
    for (const Cand& c : kept) items.push_back(make(cands[c.at]));
  }

  // Members of a type in their order; a package's by name.
  void add_members(go_query::HandlerChecker& cx, go_ty::TyId ty, bool mark, auto keep) {
    std::vector<go_ty::TyMember> ms = type_members(cx, ty, doc.pack.pid());
    std::erase_if(ms, [&](const go_ty::TyMember& m) { return !keep(m.decl); });
    const bool by_name = cx.table.data_of(ty).get_if<go_ty::TyData::Pack>() != nullptr;
    add_member_items(cx, ms, by_name, mark);
  }

  void add_member_items(go_query::HandlerChecker& cx, std::vector<go_ty::TyMember>& ms,
                        bool by_name, bool mark) {
    add_ranked(
        ms, by_name, [](const go_ty::TyMember& m) { return m.name(); },
        [](const go_ty::TyMember&) { return 0; },
        [&](const go_ty::TyMember& m) { return mk_completion_item(cur_path(), cx, m, mark); });
  }

  // After `x.`: the members of x (full mode), then the postfix templates. A member is what the
  // user who types `x.` wants most, and an editor that inserts its first item at once (a menu
  // that keeps the server's order) must not start with a template.
  void dot(const Ref& sel, std::uint32_t offset) {
    std::shared_ptr<go_query::PackChecker> pc = go_query::cached_pack_checker(snap, doc.pack);
    go_query::HandlerChecker* cx = pc->cx.get();
    go_query::check_enclosing_top_decl(*cx, sel.to_owned());
    std::vector<lsp::CompletionItem> templates;
    if (postfix) templates = postfix(PostfixCtx{doc, offset, *cx, typed});
    postfix_count = templates.size();
    if (config.full_lsp) {
      // After a selector the answer is the members and templates alone (never the names in
      // scope), an empty list when there are none.
      answer_list = true;
      send_completion_event(client, start, "dot", add_recv_members(*cx, sel));
    }
    for (lsp::CompletionItem& t : templates) items.push_back(std::move(t));
  }

  // Right after the dot of `x.(`, which the parser reads as a type assertion. Unless it is one
  // written out on an interface value (or on an operand of no known type), it is a call whose
  // name was deleted to pick another (`strings.(s, ",")`, `v.()`): the members of x come, as
  // after `x.` at the end of a line; no postfix template applies there. False for an assertion,
  // where the names in scope belong.
  bool call_after_dot(const Ref& assertion) {
    std::shared_ptr<go_query::PackChecker> pc = go_query::cached_pack_checker(snap, doc.pack);
    go_query::HandlerChecker* cx = pc->cx.get();
    go_query::check_enclosing_top_decl(*cx, assertion.to_owned());
    auto recv = go_lang::child<go_lang::Expr>(assertion);
    if (recv && complete_assertion(assertion) && !imported_pack(*cx, recv->node())) {
      auto ty = cx->node_ty(recv->node());
      if (!ty) return false;
      const go_ty::TyId value = go_ty::tuple_first_or_self(cx->table, *ty);
      const go_ty::TyData d = cx->table.data_of(value);
      if (d.get_if<go_ty::TyData::Err>()) return false;
      if (!d.get_if<go_ty::TyData::TyConst>() &&
          cx->table.data_of(go_ty::underlying_ty(*cx, value)).get_if<go_ty::TyData::Intfc>())
        return false;
    }
    answer_list = true;
    send_completion_event(client, start, "dot", add_recv_members(*cx, assertion));
    return true;
  }

  // The members of the operand of a selector or an assertion: a package's exported names, a
  // type's methods (a method expression) or a value's fields and methods. False when the
  // operand names nothing known.
  bool add_recv_members(go_query::HandlerChecker& cx, const Ref& sel) {
    auto recv = go_lang::child<go_lang::Expr>(sel);
    if (!recv) return false;
    if (auto pack = imported_pack(cx, recv->node())) {
      const go_ty::TyId pty = cx.table.mk_ty(go_ty::TyData::Pack{*pack});
      add_members(cx, pty, false, [](const OwnedDeclRef&) { return true; });
      return true;
    }
    auto ty = cx.node_ty(recv->node());
    if (!ty) return false;
    // A comma-ok form (`x.(T)`, `m[k]`, `<-c`) is typed with its pair; a selector takes the
    // value.
    const go_ty::TyId value = go_ty::tuple_first_or_self(cx.table, *ty);
    const go_ty::TyData d = cx.table.data_of(value);
    if (const auto* t = d.get_if<go_ty::TyData::TyConst>()) {
      // A type: a method expression takes a method of its method set, `T.M` one with a value
      // receiver, `(*T).M` any.
      const go_ty::TyId base = go_ty::deref_ptr_or_self(cx.table, t->ty);
      const bool ptr = base != t->ty;
      add_members(cx, base, false, [&](const OwnedDeclRef& member) {
        const auto* m = member.get_if<OwnedDeclRef::Method>();
        return m && (ptr || !m->ptr);
      });
    } else {
      add_members(cx, value, false, [](const OwnedDeclRef&) { return true; });
    }
    return true;
  }

  // The fields of a struct literal where a key is typed: those a key may name (the struct's
  // own, embedded ones by name, not the promoted ones) that this package can name and no
  // other element gives; false when the literal is of another type, where the names in scope
  // belong as anywhere else.
  bool comp_lit(const LitKeyCtx& lit) {
    std::shared_ptr<go_query::PackChecker> pc = go_query::cached_pack_checker(snap, doc.pack);
    go_query::HandlerChecker* cx = pc->cx.get();
    go_query::check_enclosing_top_decl(*cx, lit.clv.to_owned());
    auto ty = cx->node_ty(lit.clv);
    if (ty && !is_struct_lit_ty(*cx, *ty)) return false;
    if (ty) {
      std::vector<go_ty::TyMember> fields = go_ty::struct_lit_fields(*cx, *ty);
      drop_unnameable(fields, doc.pack.pid());
      const absl::flat_hash_set<std::string> given = keys_given(lit.clv, lit.element);
      std::erase_if(
          fields, [&](const go_ty::TyMember& f) { return given.contains(std::string(f.name())); });
      add_member_items(*cx, fields, false, true);
    }
    send_completion_event(client, start, "comp-lit", ty.has_value());
    return true;
  }

  // The names in scope; `event`: the request's completion event is sent here.
  void simple(const std::vector<core::RawNode>& toks, bool event = true) {
    if (toks.empty()) return;
    const core::RawNode* anchor = &toks.front();
    for (const core::RawNode& t : toks)
      if (t.is_token_of(go_lang::raw(GoTokenKind::Id))) {
        anchor = &t;
        break;
      }
    if (event) send_completion_event(client, start, "simple", true);
    std::shared_ptr<go_query::PackChecker> pc = go_query::cached_pack_checker(snap, doc.pack);
    go_query::HandlerChecker& cx = *pc->cx;
    go_query::check_enclosing_top_decl(cx, *anchor);
    ScopeTypes types{cx, *anchor, doc.file.url(), {}};
    std::vector<OwnedDeclRef> decls = go_ty::resolve_at(doc.pack, stubs, *anchor, false);
    std::erase_if(decls, [](const OwnedDeclRef& d) { return is_blank(decl_name(d)); });
    add_ranked(
        decls, true, [](const OwnedDeclRef& d) { return decl_name(d); },
        [&](const OwnedDeclRef& d) { return static_cast<int>(group_of(types, d)); },
        [&](const OwnedDeclRef& d) { return name_item(types, d); });
  }

  // The types of the names in scope: locals from the checked declaration around the cursor,
  // package-level names from their package's declarations (read once per package).
  struct ScopeTypes {
    go_query::HandlerChecker& cx;
    core::RawNode at;
    url::Url file_url;
    std::map<std::pair<std::string, go_lang::GoPackKind>,
             absl::flat_hash_map<std::string, go_ty::TyMember>>
        packs;

    const go_ty::TyMember* qualified(const go_ty::BasicPackId<std::string>& pid,
                                     const std::string& name) {
      auto [it, fresh] = packs.try_emplace({pid.path, pid.kind});
      if (fresh)
        for (go_ty::TyMember& m : go_ty::pack_members(cx, go_lang::GoPackId{pid.path, pid.kind}))
          it->second.try_emplace(std::string(m.name()), std::move(m));
      auto m = it->second.find(name);
      return m == it->second.end() ? nullptr : &m->second;
    }

    std::optional<go_ty::TyId> local(const url::Url& file, core::NodeId id) {
      if (file != file_url) return std::nullopt;
      auto node = go_ty::syn::live_node(at, id);
      if (!node) return std::nullopt;
      return cx.decl_node_ty(Ref(*node));
    }
  };

  // Where a name in scope is declared: in the function (a parameter or not), at package level
  // of this package, as an import, or in the universe.
  NameGroup group_of(ScopeTypes& types, const OwnedDeclRef& d) const {
    using VT = go_ty::BasicVarTarget<std::string>;
    auto of_pid = [&](const go_ty::BasicPackId<std::string>& pid) {
      if (pid.path == go_ty::kBuiltinPath) return NameGroup::Universe;
      if (pid.path == doc.pack.pid().path && pid.kind == doc.pack.pid().kind)
        return NameGroup::Package;
      return NameGroup::Import;  // a name of a dot-import
    };
    auto of_local = [&](const url::Url& u, core::NodeId id) {
      if (u != types.file_url) return NameGroup::Local;
      auto node = go_ty::syn::live_node(types.at, id);
      return node && in_params(*node) ? NameGroup::Param : NameGroup::Local;
    };
    auto of_ty = [&](const go_ty::OwnedTyTarget& t) {
      if (auto* q = std::get_if<go_ty::OwnedTyTarget::QName>(&t.v)) return of_pid(q->pid);
      if (auto* l = std::get_if<go_ty::OwnedTyTarget::Local>(&t.v)) return of_local(l->url, l->id);
      return NameGroup::Local;
    };
    if (auto* v = d.get_if<OwnedDeclRef::Var>()) {
      if (auto* q = std::get_if<VT::QName>(&v->target.v)) return of_pid(q->pid);
      if (auto* l = std::get_if<VT::Local>(&v->target.v)) return of_local(l->url, l->id);
      if (std::get_if<VT::Pack>(&v->target.v)) return NameGroup::Import;
      return NameGroup::Local;
    }
    if (auto* f = d.get_if<OwnedDeclRef::Func>()) return of_pid(f->pid);
    if (auto* t = d.get_if<OwnedDeclRef::Ty>()) return of_ty(t->target);
    if (auto* a = d.get_if<OwnedDeclRef::TyAlias>()) return of_ty(a->target);
    return NameGroup::Local;  // labels
  }

  // A name in scope with its kind and, where the name has one, its type as Go text (for a
  // function also its signature parts and a snippet). The functions of "builtin" and labels
  // stay plain; an imported package name shows its path.
  lsp::CompletionItem name_item(ScopeTypes& types, const OwnedDeclRef& d) {
    lsp::CompletionItem it;
    it.label = std::string(decl_name(d));
    it.kind = item_kind(d);
    std::optional<go_ty::TyMember> m;
    if (auto* f = d.get_if<OwnedDeclRef::Func>(); f && f->pid.path != "builtin") {
      if (auto* q = types.qualified(f->pid, f->name))
        m = *q;
      else
        handlers_log()->warn("completion: no func {} in the package {}", f->name, f->pid.path);
    } else if (auto* v = d.get_if<OwnedDeclRef::Var>()) {
      using VT = go_ty::BasicVarTarget<std::string>;
      if (auto* q = std::get_if<VT::QName>(&v->target.v)) {
        if (auto* qm = types.qualified(q->pid, q->name)) m = go_ty::TyMember{d, qm->ty};
      } else if (auto* l = std::get_if<VT::Local>(&v->target.v)) {
        if (auto ty = types.local(l->url, l->id)) m = go_ty::TyMember{d, *ty};
      } else if (auto* p = std::get_if<VT::Pack>(&v->target.v)) {
        it.kind = kModuleKind;
        it.detail = "\"" + p->path + "\"";
      }
    } else if (auto* t = d.get_if<OwnedDeclRef::Ty>()) {
      m = ty_name_member(types, d, t->target);
    } else if (auto* a = d.get_if<OwnedDeclRef::TyAlias>()) {
      m = ty_name_member(types, d, a->target);
    }
    if (!m) return it;
    return mk_completion_item(cur_path(), types.cx, *m, false);
  }

  std::optional<go_ty::TyMember> ty_name_member(ScopeTypes& types, const OwnedDeclRef& d,
                                                const go_ty::OwnedTyTarget& target) {
    if (auto* q = std::get_if<go_ty::OwnedTyTarget::QName>(&target.v)) {
      if (auto* qm = types.qualified(q->pid, q->name)) return go_ty::TyMember{d, qm->ty};
    } else if (auto* l = std::get_if<go_ty::OwnedTyTarget::Local>(&target.v)) {
      go_ty::TyTable& t = types.cx.table;
      if (auto g = types.cx.generic_decl_of_node(l->url, l->id))
        return go_ty::TyMember{d, t.mk_ty(go_ty::TyData::TyConst{t.generic(*g).body})};
    }
    return std::nullopt;
  }
};

}  // namespace

NameMatch match_name(std::string_view typed, std::string_view name) {
  if (typed.empty()) return NameMatch::ExactCase;
  if (name.starts_with(typed)) return NameMatch::ExactCase;
  auto lower = [](char c) { return absl::ascii_tolower(static_cast<unsigned char>(c)); };
  auto eq = [&](char a, char b) { return lower(a) == lower(b); };
  if (typed.size() <= name.size() && std::equal(typed.begin(), typed.end(), name.begin(), eq))
    return NameMatch::Prefix;
  // Humps: the first character starts the name, every other one continues the current hump or
  // starts a later one (an upper-case letter after a lower-case one or before one, as the S of
  // HTTPServer; what follows an underscore; the first digit of a run).
  if (typed.size() > 64 || name.size() > 256 || !eq(typed[0], name[0])) return NameMatch::None;
  auto hump_start = [&](std::size_t j) {
    const char c = name[j], p = name[j - 1];
    auto upper = [](char x) { return x >= 'A' && x <= 'Z'; };
    auto lower_at = [&](std::size_t k) {
      return k < name.size() && name[k] >= 'a' && name[k] <= 'z';
    };
    return (upper(c) && (!upper(p) || lower_at(j + 1))) || (p == '_' && c != '_') ||
           (c >= '0' && c <= '9' && !(p >= '0' && p <= '9'));
  };
  // failed[i * (n + 1) + j]: typed[i..] cannot match from name position j onwards.
  const std::size_t n = name.size();
  std::vector<bool> failed((typed.size() + 1) * (n + 1), false);
  auto go = [&](auto& self, std::size_t i, std::size_t j) -> bool {
    if (i == typed.size()) return true;
    if (j >= n || failed[i * (n + 1) + j]) return false;
    if (eq(typed[i], name[j]) && self(self, i + 1, j + 1)) return true;
    for (std::size_t k = j + 1; k < n; ++k)
      if (hump_start(k) && eq(typed[i], name[k]) && self(self, i + 1, k + 1)) return true;
    failed[i * (n + 1) + j] = true;
    return false;
  };
  return go(go, 1, 1) ? NameMatch::Humps : NameMatch::None;
}

lsp::CompletionItem mk_completion_item(std::string_view cur_path, go_ty::TyCtx& cx,
                                       const go_ty::TyMember& member, bool mark) {
  const go_ty::TyTable& table = cx.table;
  lsp::CompletionItem it;
  it.label = std::string(member.name());
  it.kind = member_kind(table, member);
  std::string detail = detail_text(cx, cur_path, member.ty);
  lsp::CompletionItemLabelDetails ld;
  if (detail.size() >= 5 && detail.starts_with("func(")) ld.detail = detail.substr(4);
  if (mark) ld.description = "(zv)";
  it.labelDetails = std::move(ld);
  if (!detail.empty()) it.detail = std::move(detail);
  const go_ty::TyData d = table.data_of(member.ty);
  if (auto* f = d.get_if<go_ty::TyData::Func>()) {
    const bool no_params = table.ty_list(table.sign(f->sign).params).empty();
    it.insertTextFormat = 2;
    it.insertText = it.label + (no_params ? "()$0" : "($0)");
  }
  return it;
}

std::vector<go_ty::TyMember> type_members(go_ty::TyCtx& cx, go_ty::TyId ty,
                                          const go_lang::GoPackId& cur) {
  std::vector<go_ty::TyMember> out = go_ty::collect_members(cx, ty);
  drop_unnameable(out, cur);
  return out;
}

lang_server::HandlerResult<lsp::CompletionResult> provide_completion(
    const lsp::Client& client, const lsp::CompletionParams& params,
    const go_proj::GoProjSnapshot& snap, const lang_server::DocsSnapshot& docs,
    const go_config::GoLsConfig& config, const PostfixSource& postfix) {
  log::Span span(handlers_log(), "provide_completion");
  auto doc = get_doc_ctx(snap, docs, params.textDocument.uri);
  if (!doc || go_query::syntax_only(doc->file)) return std::nullopt;
  auto pd = snap.packs.get(doc->pack.pid());
  if (!pd || pd->role != go_proj::ModRole::Main) return std::nullopt;
  Body b{client, snap, *doc, config, postfix};
  const pos_conv::LineIndex lines(doc->file.text());
  auto offset = pos_to_offset(lines, params.position);
  if (!offset) return std::nullopt;
  const core::RawNode root = doc->file.ast();
  const std::vector<core::RawNode> toks = root.tokens_at_offset(*offset);
  // Nothing goes into a comment, a string or an import path.
  if (in_text_or_import(toks, *offset)) return lsp::CompletionResult(std::move(b.items));
  b.typed = typed_prefix(toks, *offset);
  const std::optional<DotCtx> dot = dot_ctx(toks);
  if (dot && !dot->assertion) {
    b.dot(dot->node, static_cast<std::uint32_t>(*offset));
  } else if (config.full_lsp && !(dot && b.call_after_dot(dot->node))) {
    const core::SharedStr text = doc->file.text();
    const std::size_t nl = text->find('\n', *offset);
    auto lit =
        lit_key_ctx(toks, static_cast<std::uint32_t>(nl == std::string::npos ? text->size() : nl));
    if (!lit || !b.comp_lit(*lit))
      b.simple(toks);
    else if (lit->or_value)
      b.simple(toks, false);
  }
  if (b.items.empty() && !b.answer_list) return std::nullopt;
  // An editor without snippets would insert "$0" as it stands: it gets the plain name.
  if (!client.editor_caps()->snippets)
    for (std::size_t i = 0; i + b.postfix_count < b.items.size(); ++i) {
      b.items[i].insertText.reset();
      b.items[i].insertTextFormat.reset();
    }
  // The editor keeps the order given: the ranked names, then the postfix templates.
  for (std::size_t i = 0; i < b.items.size(); ++i) b.items[i].sortText = fmt::format("{:05}", i);
  if (b.cut) return lsp::CompletionResult(lsp::CompletionList{true, std::move(b.items)});
  return lsp::CompletionResult(std::move(b.items));
}

}  // namespace qelvish::go_ls::handlers
