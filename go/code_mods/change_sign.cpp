#include "go/code_mods/change_sign.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/core/base/text_format.hpp"
#include "go/fmt/format.hpp"
#include "go/lang/ast/access.hpp"
#include "go/lang/comments/commented_node.hpp"
#include "go/lang/factory/factory.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/lang_server/handlers/common.hpp"
#include "go/lang_server/handlers/intfc_methods.hpp"
#include "go/proj/find/refs.hpp"
#include "go/proj/find/target_finder.hpp"
#include "go/proj/proj.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_code_mods {

namespace {

namespace syn = go_ty::syn;
namespace find = go_proj::find;
namespace handlers = go_ls::handlers;
using core::RawNode;
using core::StNode;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

core::Error refusal(std::string msg) {
  return core::Error("change_sign: " + std::move(msg));
}

// One parameter position of the current declaration: its group and its name (none for a group
// without names, which stands for one parameter).
struct ParamEntry {
  RawNode group;
  std::optional<RawNode> name;
};

std::vector<ParamEntry> param_entries(const RawNode& list) {
  std::vector<ParamEntry> out;
  for (std::optional<RawNode> g = list.first_child(); g; g = g->next_sibling()) {
    if (!syn::is(*g, GoNodeKind::ParamSpec)) continue;
    bool named = false;
    if (std::optional<RawNode> ids = syn::child(*g, GoNodeKind::IdList))
      for (std::optional<RawNode> t = ids->first_child(); t; t = t->next_sibling())
        if (syn::is_tok(*t, GoTokenKind::Id)) {
          out.push_back(ParamEntry{*g, *t});
          named = true;
        }
    if (!named) out.push_back(ParamEntry{*g, std::nullopt});
  }
  return out;
}

// Whether a parameter group's type is written with "...".
template <typename N>
bool is_variadic_group(const N& group) {
  std::optional<N> ty = syn::type_child(group);
  return ty && syn::is(*ty, GoNodeKind::SliceType) && syn::token(*ty, GoTokenKind::RestArgs);
}

// The line (from 1) of a node, for messages.
std::string place_of(const RawNode& n) {
  const std::string text = n.root().text_string();
  const std::size_t end = std::min<std::size_t>(n.offset(), text.size());
  const auto line = std::count(text.begin(), text.begin() + std::ptrdiff_t(end), '\n') + 1;
  std::string url(n.tree().url() ? n.tree().url()->as_str() : std::string_view());
  const std::size_t slash = url.rfind('/');
  if (slash != std::string::npos) url = url.substr(slash + 1);
  return url + ":" + std::to_string(line);
}

// A call of the target, planned on the shared tree.
struct CallPlan {
  find::NodeCtx ref;     // the callee's name token
  RawNode list;          // the call's ExprList
  bool recv_arg = false;  // a method expression: the first argument is the receiver
};

// Type checks of the referring packages, made on demand and kept for the whole operation.
class Checks {
 public:
  explicit Checks(const go_proj::GoProjSnapshot& snap) : snap_(snap) {}

  // The type of an expression of a file of the snapshot (`n` may be in a copy of that file's
  // tree: it is looked up by URL and node id); none when it cannot be computed.
  std::optional<go_ty::TyData> ty_of(const RawNode& n) {
    const core::UrlRef url = n.tree().url();
    if (!url) return std::nullopt;
    std::optional<handlers::GoFileAt> at = handlers::get_go_file(snap_, *url);
    if (!at) return std::nullopt;
    std::optional<RawNode> own = at->pack.node_at(at->file.url(), n.id());
    if (!own || own->kind() != n.kind()) return std::nullopt;
    auto& pc = checkers_[at->pack.pid()];
    if (!pc) pc = handlers::cached_pack_checker(snap_, at->pack);
    handlers::check_enclosing_top_decl(*pc->cx, *own);
    std::optional<go_ty::TyId> ty = pc->cx->node_ty(core::RawRef(*own));
    if (!ty) return std::nullopt;
    return pc->cx->table.data_of(*ty);
  }

 private:
  const go_proj::GoProjSnapshot& snap_;
  absl::flat_hash_map<go_lang::GoPackId, std::shared_ptr<handlers::PackChecker>> checkers_;
};

RawNode strip_parens(RawNode n) {
  while (syn::is(n, GoNodeKind::ParensExpr))
    if (std::optional<RawNode> in = syn::expr_child(n))
      n = *in;
    else
      break;
  return n;
}

// Whether evaluating the expression may do more than compute a value: a call that is neither a
// conversion nor a builtin without effects, or a receive. Function literals are not run.
bool has_effects(const RawNode& e, Checks& checks) {
  static const absl::flat_hash_set<std::string> kPure = {
      "len", "cap", "make", "new", "complex", "real", "imag", "min", "max"};
  static const absl::flat_hash_set<std::string> kPureUnsafe = {"unsafe.Sizeof", "unsafe.Alignof",
                                                               "unsafe.Offsetof"};
  std::vector<RawNode> stack{e};
  while (!stack.empty()) {
    const RawNode n = stack.back();
    stack.pop_back();
    if (syn::is(n, GoNodeKind::FnLitExpr)) continue;
    if (syn::is(n, GoNodeKind::RecvExpr)) return true;
    if (syn::is(n, GoNodeKind::AppExpr)) {
      std::optional<RawNode> callee = syn::expr_child(n);
      if (!callee) return true;
      const RawNode c = strip_parens(*callee);
      // A builtin is known by its name (a package-level function of the same name, which would
      // shadow it, is not looked for); a conversion by the callee being a type.
      const std::string callee_text = c.text_string();
      bool pure = kPure.contains(callee_text) || kPureUnsafe.contains(callee_text);
      if (!pure && syn::is_type(c) && !syn::is(c, GoNodeKind::IdExpr) &&
          !syn::is(c, GoNodeKind::SelExpr) && !syn::is(c, GoNodeKind::IdxExpr) &&
          !syn::is(c, GoNodeKind::StarExpr))
        pure = true;  // a type literal
      if (!pure)
        if (std::optional<go_ty::TyData> ty = checks.ty_of(c))
          pure = ty->get_if<go_ty::TyData::TyConst>() != nullptr;
      if (!pure) return true;
    }
    for (std::optional<RawNode> ch = n.first_child(); ch; ch = ch->next_sibling())
      if (!ch->kind().is_token()) stack.push_back(*ch);
  }
  return false;
}

std::vector<RawNode> expr_args(const RawNode& list) {
  std::vector<RawNode> out;
  for (std::optional<RawNode> c = list.first_child(); c; c = c->next_sibling())
    if (syn::is_expr(*c)) out.push_back(*c);
  return out;
}

bool is_comment(const StNode& n) {
  return syn::is_tok(n, GoTokenKind::LineComment) || syn::is_tok(n, GoTokenKind::MultiLineComment);
}

// The text of an argument with its comments: those between the previous separator (or the
// list's start, past the comments that stay on the previous argument's line) and the argument,
// and those after it up to the next separator and on the same line after it. `last` tells
// whether a separator follows. A line comment after an argument keeps its line: the comma goes
// before it.
void append_arg(const StNode& arg, bool last, std::string& out) {
  // The tokens between the previous separator (or the list's start) and the argument.
  std::vector<StNode> between;
  bool after_sep = false;
  for (std::optional<StNode> p = arg.prev_sibling(); p; p = p->prev_sibling()) {
    if (syn::is_tok(*p, GoTokenKind::Comma) || syn::is_expr(*p)) {
      after_sep = true;
      break;
    }
    between.push_back(*p);
  }
  std::reverse(between.begin(), between.end());
  // A line comment on the separator's own line belongs to the argument before it.
  std::size_t from = 0;
  if (after_sep)
    for (std::size_t i = 0; i < between.size(); ++i) {
      if (syn::is_tok(between[i], GoTokenKind::Ws) &&
          between[i].text().find('\n') != std::string::npos)
        break;
      if (syn::is_tok(between[i], GoTokenKind::LineComment)) {
        from = i + 1;
        break;
      }
    }
  std::string before;
  for (std::size_t i = from; i < between.size(); ++i)
    if (is_comment(between[i]))
      before += between[i].text() +
                (syn::is_tok(between[i], GoTokenKind::LineComment) ? "\n" : " ");
  std::string after;
  bool past_comma = false;
  for (std::optional<StNode> n = arg.next_sibling(); n; n = n->next_sibling()) {
    if (syn::is_expr(*n)) break;
    if (syn::is_tok(*n, GoTokenKind::Comma)) {
      if (past_comma) break;
      past_comma = true;
      continue;
    }
    if (past_comma && syn::is_tok(*n, GoTokenKind::Ws) && n->text().find('\n') != std::string::npos)
      break;
    if (is_comment(*n) && (!past_comma || syn::is_tok(*n, GoTokenKind::LineComment)))
      after += " " + n->text();
  }
  const bool line_comment = after.find("//") != std::string::npos;
  out += before;
  out += arg.text();
  if (!last || line_comment) out += ',';
  out += after;
  if (line_comment)
    out += '\n';
  else if (!last)
    out += ' ';
}

struct Rewrite {
  const std::vector<SignParam>& params;
  std::vector<ParamEntry> entries;  // of the shared declaration
  bool variadic = false;
};

// The names of the parameters of a rewritten list: one per name, "p<group>" for an unnamed group.
std::vector<std::string> sign_param_names(const StNode& list) {
  std::vector<std::string> out;
  std::size_t group = 0;
  for (std::optional<StNode> g = list.first_child(); g; g = g->next_sibling()) {
    if (!syn::is(*g, GoNodeKind::ParamSpec)) continue;
    bool named = false;
    if (std::optional<StNode> ids = syn::child(*g, GoNodeKind::IdList))
      for (std::optional<StNode> t = ids->first_child(); t; t = t->next_sibling())
        if (syn::is_tok(*t, GoTokenKind::Id)) {
          out.push_back(t->text());
          named = true;
        }
    if (!named) out.push_back("p" + std::to_string(group));
    ++group;
  }
  return out;
}

// The text of a name token with its attached comments.
std::string name_with_comments(const StNode& name) {
  const go_lang::CommentedNode c = go_lang::CommentedNode::collect(name);
  std::string out;
  for (const StNode& t : c.before) out += t.text();
  out += name.text();
  for (const StNode& t : c.after) out += t.text();
  return out;
}

std::expected<std::vector<std::string>, core::Error> rewrite_decl_params(const StNode& decl,
                                                                         const Rewrite& rw) {
  std::optional<StNode> sign = syn::child(decl, GoNodeKind::FuncSign);
  if (!sign) return std::unexpected(refusal("no signature"));
  std::optional<StNode> old_list = syn::child(*sign, GoNodeKind::ParamList);
  if (!old_list) return std::unexpected(refusal("no param list"));
  const core::StModel& tree = decl.model();

  std::string text;
  std::optional<StNode> group;
  std::vector<std::string> names;
  auto flush = [&] {
    if (!group) return;
    if (!text.empty()) text += ", ";
    for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
    if (std::optional<StNode> ty = syn::type_child(*group)) {
      if (!names.empty()) text += ' ';
      text += ty->text();
    }
    names.clear();
    group.reset();
  };
  for (const SignParam& p : rw.params) {
    if (const auto* o = std::get_if<SignParam::Old>(&p.v)) {
      const ParamEntry& e = rw.entries[o->pos];
      std::optional<StNode> g = StNode::if_attached(tree, e.group.id());
      if (!g) return std::unexpected(refusal("can't find the node"));
      if (group && group->id() != g->id()) flush();
      group = g;
      if (e.name) {
        std::optional<StNode> n = StNode::if_attached(tree, e.name->id());
        if (!n) return std::unexpected(refusal("can't find the node"));
        names.push_back(name_with_comments(*n));
      } else {
        flush();  // an unnamed parameter is its type alone
      }
    } else {
      flush();
      if (!text.empty()) text += ", ";
      text += std::get<SignParam::New>(p.v).text;
    }
  }
  flush();

  auto made = go_lang::factory::mk_type(tree, "func(" + text + ")");
  if (!made) return std::unexpected(refusal("the new parameter list does not parse: " + text));
  const StNode fn = std::move(*made).into_node();
  std::optional<StNode> new_sign = syn::child(fn, GoNodeKind::FuncSign);
  std::optional<StNode> new_list =
      new_sign ? syn::child(*new_sign, GoNodeKind::ParamList) : std::nullopt;
  if (!syn::is(fn, GoNodeKind::FnType) || !new_list)
    return std::unexpected(refusal("the new parameter list does not parse: " + text));
  new_list->detach();
  old_list->insert_before(*new_list);
  old_list->detach();

  std::optional<StNode> root = decl.model().root();
  if (!root) return std::unexpected(refusal("can't find the node"));
  const StNode laid_out[] = {*sign};
  if (auto f = go_fmt::format_node(*root, laid_out); !f) return std::unexpected(f.error());
  std::optional<StNode> list = syn::child(*sign, GoNodeKind::ParamList);
  if (!list) return std::unexpected(refusal("no param list"));
  return sign_param_names(*list);
}

// Puts the arguments `text` between the parentheses of the call whose ExprList is `list`: the
// list and the comments around it go, the parsed call's list and comments take their place.
bool replace_args(const StNode& list, const std::string& text) {
  std::optional<StNode> app = list.parent();
  if (!app) return false;
  auto made = go_lang::factory::mk_expr(list.model(), "abc(" + text + ")");
  if (!made) return false;
  const StNode fresh = std::move(*made).into_node();
  if (!syn::is(fresh, GoNodeKind::AppExpr)) return false;
  auto inner = [](const StNode& call) -> std::optional<std::pair<StNode, std::vector<StNode>>> {
    std::optional<StNode> open = syn::token(call, GoTokenKind::LeftParen);
    if (!open) return std::nullopt;
    std::vector<StNode> nodes;
    for (std::optional<StNode> n = open->next_sibling();
         n && !syn::is_tok(*n, GoTokenKind::RightParen); n = n->next_sibling())
      nodes.push_back(*n);
    return std::pair{*open, std::move(nodes)};
  };
  auto old_part = inner(*app);
  auto new_part = inner(fresh);
  if (!old_part || !new_part) return false;
  for (const StNode& n : old_part->second) n.detach();
  StNode at = old_part->first;
  for (const StNode& n : new_part->second) {
    n.detach();
    at.insert_after(n);
    at = n;
  }
  return true;
}

// The counterpart of a shared node in an editable copy of its file.
std::optional<StNode> counterpart(const absl::flat_hash_map<std::string, go_lang::StGoFile>& files,
                                  const RawNode& n) {
  const core::UrlRef url = n.tree().url();
  if (!url) return std::nullopt;
  auto it = files.find(std::string(url->as_str()));
  if (it == files.end()) return std::nullopt;
  return StNode::if_attached(it->second.ast().model(), n.id());
}

}  // namespace

std::expected<ChangedPackList, core::Error> change_sign(const go_proj::GoProjSnapshot& snap,
                                                        const find::ExtRefTarget& target,
                                                        const std::vector<SignParam>& params) {
  // 1. The declaration.
  if (target.kind != find::ExtRefTarget::Kind::Func &&
      target.kind != find::ExtRefTarget::Kind::Method)
    return std::unexpected(refusal("the target is no function or method"));
  std::optional<find::FoundTarget> found = find::find_ext_ref_target(snap, target);
  if (!found) return std::unexpected(refusal("can't find the target"));
  const RawNode decl = found->decl.node;
  if (!syn::is(decl, GoNodeKind::FnDecl))
    return std::unexpected(refusal("the target is no function declaration"));
  std::optional<RawNode> sign = syn::child(decl, GoNodeKind::FuncSign);
  if (!sign) return std::unexpected(refusal("no signature"));
  std::optional<RawNode> plist = syn::child(*sign, GoNodeKind::ParamList);
  if (!plist) return std::unexpected(refusal("no param list"));
  const std::optional<RawNode> decl_name = syn::id_token(decl);

  // 2, 3. The parameters and the new list.
  Rewrite rw{params, param_entries(*plist), false};
  const std::uint64_t count = rw.entries.size();
  rw.variadic = count > 0 && is_variadic_group(rw.entries.back().group);
  {
    absl::flat_hash_set<std::uint64_t> seen;
    for (const SignParam& p : params) {
      const auto* o = std::get_if<SignParam::Old>(&p.v);
      if (!o) continue;
      if (o->pos >= count) return std::unexpected(refusal(core::format("non existent parameter: {}", o->pos)));
      if (!seen.insert(o->pos).second)
        return std::unexpected(refusal(core::format("the same parameter is used twice: {}", o->pos)));
    }
  }
  bool kept_unnamed = false, added = false;
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (const auto* o = std::get_if<SignParam::Old>(&params[i].v)) {
      kept_unnamed |= !rw.entries[o->pos].name.has_value();
      if (rw.variadic && o->pos + 1 == count && i + 1 != params.size())
        return std::unexpected(refusal("the variadic parameter must stay the last one"));
    } else {
      added = true;
      if (std::get<SignParam::New>(params[i].v).text.find("...") != std::string::npos &&
          i + 1 != params.size())
        return std::unexpected(refusal("only the last parameter can be variadic"));
    }
  }
  if (kept_unnamed && added)
    return std::unexpected(
        refusal("the parameters have no names: a named parameter can't be added among them"));
  bool identity = params.size() == count;
  for (std::size_t i = 0; identity && i < params.size(); ++i) {
    const auto* o = std::get_if<SignParam::Old>(&params[i].v);
    identity = o && o->pos == i;
  }

  // A method that implements an interface method must keep its signature, or the type would no
  // longer implement the interface.
  if (target.kind == find::ExtRefTarget::Kind::Method && !identity) {
    std::vector<find::ExtRefTarget> im =
        handlers::find_method_intfc_methods(snap, found->decl.pack, decl);
    if (!im.empty()) {
      std::sort(im.begin(), im.end(), [](const auto& a, const auto& b) {
        return std::tie(a.pid.path, a.ty_name) < std::tie(b.pid.path, b.ty_name);
      });
      return std::unexpected(refusal(core::format(
          "{} implements the interface method {}.{}.{}: its signature must stay", target.name,
          im.front().pid.path, im.front().ty_name, im.front().name)));
    }
  }

  // 4. The references.
  const find::RefTarget rt = find::to_ref_target(target, snap);
  find::RefsResult refs = find::find_refs(snap, found->decl.pack, find::view(rt));
  if (!refs) return std::unexpected(refs.error());

  // Plan every call on the shared trees; refuse before anything is edited.
  Checks checks(snap);
  std::vector<CallPlan> calls;
  for (const find::NodeCtx& r : *refs) {
    const RawNode id = r.node;
    if (decl_name && id.id() == decl_name->id() && id.tree().url() && decl.tree().url() &&
        *id.tree().url() == *decl.tree().url())
      continue;
    std::optional<RawNode> e = id.parent();
    bool callee_ok = e && syn::is_tok(id, GoTokenKind::Id) &&
                     (syn::is(*e, GoNodeKind::IdExpr) || syn::is(*e, GoNodeKind::SelExpr));
    std::optional<RawNode> app;
    if (callee_ok) {
      RawNode cur = *e;
      // (f)(x) and f[int](x) call f as well.
      for (;;) {
        std::optional<RawNode> p = cur.parent();
        if (!p) break;
        const bool first = p->first_child() && syn::expr_child(*p) &&
                           syn::expr_child(*p)->id() == cur.id();
        if (syn::is(*p, GoNodeKind::ParensExpr) || (syn::is(*p, GoNodeKind::IdxExpr) && first)) {
          cur = *p;
          continue;
        }
        if (syn::is(*p, GoNodeKind::AppExpr) && first) app = p;
        break;
      }
    }
    std::optional<RawNode> list = app ? syn::child(*app, GoNodeKind::ExprList) : std::nullopt;
    if (identity) continue;  // nothing changes, whatever the use
    if (!list)
      return std::unexpected(refusal(core::format(
          "{} is used as a value at {}: the new signature would not fit there", target.name,
          place_of(id))));
    CallPlan plan{r, *list, false};
    const std::vector<RawNode> args = expr_args(*list);
    if (target.kind == find::ExtRefTarget::Kind::Method && syn::is(*e, GoNodeKind::SelExpr)) {
      if (std::optional<RawNode> operand = syn::expr_child(*e)) {
        std::optional<go_ty::TyData> ty = checks.ty_of(*operand);
        plan.recv_arg = ty && ty->get_if<go_ty::TyData::TyConst>();
      }
    }
    const std::size_t off = plan.recv_arg ? 1 : 0;
    if (args.size() < off)
      return std::unexpected(refusal("a method expression is called without a receiver at " +
                                     place_of(id)));
    const std::size_t k = args.size() - off;
    const bool spread = syn::token(*list, GoTokenKind::RestArgs).has_value();
    // f(g()) with g returning several values: the arguments can't be told apart.
    if (k == 1 && (count != 1 || rw.variadic) && syn::is(strip_parens(args[off]), GoNodeKind::AppExpr)) {
      std::optional<go_ty::TyData> ty = checks.ty_of(args[off]);
      if (!ty || ty->get_if<go_ty::TyData::Tuple>())
        return std::unexpected(refusal(
            "the arguments come from one call returning several values at " + place_of(id)));
    }
    const std::size_t fixed = rw.variadic ? count - 1 : count;
    if (rw.variadic ? (k < fixed || (spread && k != count)) : k != count)
      return std::unexpected(
          refusal("the arguments don't match the parameters at " + place_of(id)));
    // Arguments that the new list drops must not do anything.
    std::vector<bool> kept(k, false);
    for (const SignParam& p : params)
      if (const auto* o = std::get_if<SignParam::Old>(&p.v)) {
        if (rw.variadic && o->pos == count - 1)
          for (std::size_t i = fixed; i < k; ++i) kept[i] = true;
        else
          kept[o->pos] = true;
      }
    for (std::size_t i = 0; i < k; ++i)
      if (!kept[i] && has_effects(args[off + i], checks))
        return std::unexpected(refusal(core::format(
            "the dropped argument {} may have side effects at {}", args[off + i].text_string(),
            place_of(id))));
    calls.push_back(std::move(plan));
  }

  // 5. Editable copies: the declaring package, then each referring package once. A file that
  // two packages hold (a package and its in-package tests) is one editable copy in both.
  ChangedPackList out;
  absl::flat_hash_set<go_lang::GoPackId> copied;
  absl::flat_hash_map<std::string, go_lang::StGoFile> files;
  auto copy_pack = [&](const go_lang::GoPack& pack) {
    if (!copied.insert(pack.pid()).second) return;
    std::optional<go_proj::PackData> data = snap.packs.get(pack.pid());
    const go_lang::GoPack& src = data && data->pack ? *data->pack : pack;
    const go_lang::StGoPack st = src.convert_to_st();
    std::vector<go_lang::StGoFile> fs;
    for (const go_lang::StGoFile& f : st.files()) {
      auto [it, fresh] = files.try_emplace(std::string(f.url().as_str()), f);
      fs.push_back(it->second);
    }
    out.push_back(st.with_files(std::move(fs)));
  };
  copy_pack(found->decl.pack);
  for (const find::NodeCtx& r : *refs) copy_pack(r.pack);

  // 6. The declaration.
  std::optional<StNode> st_decl = counterpart(files, decl);
  if (!st_decl) return std::unexpected(refusal("can't find the node"));
  std::vector<std::string> names;
  if (!identity) {
    auto n = rewrite_decl_params(*st_decl, rw);
    if (!n) return std::unexpected(n.error());
    names = std::move(*n);
  }
  if (identity) return out;

  // 7. The calls, innermost first: a call nested in the arguments of another is rewritten before
  // the outer call's arguments are taken as text.
  std::sort(calls.begin(), calls.end(), [](const CallPlan& a, const CallPlan& b) {
    const std::string ua(a.ref.file.url().as_str()), ub(b.ref.file.url().as_str());
    if (ua != ub) return ua < ub;
    return a.ref.node.offset() > b.ref.node.offset();
  });
  for (const CallPlan& c : calls) {
    std::optional<StNode> list = counterpart(files, c.list);
    if (!list) return std::unexpected(refusal("can't find counterpart"));
    std::vector<StNode> args;
    for (std::optional<StNode> a = list->first_child(); a; a = a->next_sibling())
      if (syn::is_expr(*a)) args.push_back(*a);
    const bool spread = syn::token(*list, GoTokenKind::RestArgs).has_value();
    const std::size_t off = c.recv_arg ? 1 : 0;
    const std::size_t fixed = rw.variadic ? count - 1 : count;
    // The new arguments, in order: existing nodes, or the text of a placeholder.
    std::vector<std::variant<StNode, std::string>> items;
    if (c.recv_arg) items.emplace_back(args[0]);
    bool spread_kept = false;
    for (std::size_t p = 0; p < params.size(); ++p) {
      if (const auto* o = std::get_if<SignParam::Old>(&params[p].v)) {
        if (rw.variadic && o->pos == count - 1) {
          for (std::size_t i = off + fixed; i < args.size(); ++i) items.emplace_back(args[i]);
          spread_kept = spread;
        } else {
          items.emplace_back(args[off + o->pos]);
        }
      } else {
        items.emplace_back((p < names.size() ? names[p] : "p" + std::to_string(p)) + "Value");
      }
    }
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const bool last = i + 1 == items.size();
      if (const auto* n = std::get_if<StNode>(&items[i])) {
        if (last && spread_kept)
          text += n->text() + "...";
        else
          append_arg(*n, last, text);
      } else {
        text += std::get<std::string>(items[i]);
        if (!last) text += ", ";
      }
    }
    if (!replace_args(*list, text))
      return std::unexpected(refusal("can't write the arguments (" + text + ") at " +
                                     place_of(c.ref.node)));
  }
  return out;
}

}  // namespace qelvish::go_code_mods
