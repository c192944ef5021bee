#include "go/code_mods/change_sign.hpp"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/core/base/algo.hpp"
#include "core/core/base/text_format.hpp"
#include "go/fmt/format.hpp"
#include "go/lang/ast/access.hpp"
#include "go/lang/comments/commented_node.hpp"
#include "go/lang/factory/factory.hpp"
#include "go/lang/module/test_entry.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/proj/find/proj_lookups.hpp"
#include "go/proj/find/refs.hpp"
#include "go/proj/find/target_finder.hpp"
#include "go/proj/pack_data.hpp"
#include "go/proj/snapshot.hpp"
#include "go/query/file_at.hpp"
#include "go/query/method_intfcs.hpp"
#include "go/query/pack_checker.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_code_mods {

namespace {

namespace syn = go_ty::syn;
namespace find = go_proj::find;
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
    const std::vector<RawNode> names = param_spec_names(*g);
    for (const RawNode& t : names) out.push_back(ParamEntry{*g, t});
    if (names.empty()) out.push_back(ParamEntry{*g, std::nullopt});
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
  find::NodeCtx ref;      // the callee's name token
  RawNode list;           // the call's ExprList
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
    std::optional<go_query::GoFileAt> at = go_query::get_go_file(snap_, *url);
    if (!at) return std::nullopt;
    std::optional<RawNode> own = at->pack.node_at(at->file.url(), n.id());
    if (!own || own->kind() != n.kind()) return std::nullopt;
    auto& pc = checkers_[at->pack.pid()];
    if (!pc) pc = go_query::cached_pack_checker(snap_, at->pack);
    go_query::check_enclosing_top_decl(*pc->cx, *own);
    std::optional<go_ty::TyId> ty = pc->cx->node_ty(core::RawRef(*own));
    if (!ty) return std::nullopt;
    return pc->cx->table.data_of(*ty);
  }

 private:
  const go_proj::GoProjSnapshot& snap_;
  std::map<go_lang::GoPackId, std::shared_ptr<go_query::PackChecker>> checkers_;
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
  static const std::set<std::string> kPure = {"len",  "cap",  "make", "new", "complex",
                                              "real", "imag", "min",  "max"};
  static const std::set<std::string> kPureUnsafe = {"unsafe.Sizeof", "unsafe.Alignof",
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

// The comments of one element of a separated list (an argument, a parameter group): those
// between the previous separator (or the list's start, past a line comment that stays on the
// previous element's line) and the element, and those after it up to the next separator and on
// the same line after it.
struct ElemComments {
  std::string before, after;
  bool line_after = false;  // `after` ends in a line comment
};

ElemComments elem_comments(const StNode& elem, bool (*is_elem)(const StNode&)) {
  std::vector<StNode> between;
  bool after_sep = false;
  for (std::optional<StNode> p = elem.prev_sibling(); p; p = p->prev_sibling()) {
    if (syn::is_tok(*p, GoTokenKind::Comma) || is_elem(*p)) {
      after_sep = true;
      break;
    }
    between.push_back(*p);
  }
  std::reverse(between.begin(), between.end());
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
  ElemComments c;
  for (std::size_t i = from; i < between.size(); ++i)
    if (is_comment(between[i]))
      c.before +=
          between[i].text() + (syn::is_tok(between[i], GoTokenKind::LineComment) ? "\n" : " ");
  bool past_comma = false;
  for (std::optional<StNode> n = elem.next_sibling(); n; n = n->next_sibling()) {
    if (is_elem(*n)) break;
    if (syn::is_tok(*n, GoTokenKind::Comma)) {
      if (past_comma) break;
      past_comma = true;
      continue;
    }
    if (past_comma && syn::is_tok(*n, GoTokenKind::Ws) && n->text().find('\n') != std::string::npos)
      break;
    if (is_comment(*n) && (!past_comma || syn::is_tok(*n, GoTokenKind::LineComment))) {
      c.after += " " + n->text();
      c.line_after = syn::is_tok(*n, GoTokenKind::LineComment);
    }
  }
  return c;
}

bool is_expr_node(const StNode& n) {
  return syn::is_expr(n);
}
bool is_param_spec(const StNode& n) {
  return syn::is(n, GoNodeKind::ParamSpec);
}

// Whether the list between the brackets `open` and `close` is written one item a line: a line
// break after the opening bracket (past comments) and one before the closing bracket (past the
// trailing comma and comments).
bool one_item_a_line(const StNode& open, const StNode& close) {
  auto breaks = [](std::optional<StNode> t, bool fwd) {
    for (; t; t = fwd ? t->next_leaf() : t->prev_leaf()) {
      if (syn::is_tok(*t, GoTokenKind::Ws)) {
        if (t->text().find('\n') != std::string::npos) return true;
        continue;
      }
      if (!is_comment(*t) && (fwd || !syn::is_tok(*t, GoTokenKind::Comma))) return false;
    }
    return false;
  };
  return breaks(open.next_leaf(), true) && breaks(close.prev_leaf(), false);
}

// A list text built item by item: the block comments after an item stay before the comma that
// follows it, a line comment goes after the comma and keeps its line. A list written one item a
// line stays so: a line break after the opening bracket, after each item's comma, and a trailing
// comma before the closing bracket.
class ListText {
 public:
  explicit ListText(bool lines = false) : lines_(lines) {}

  void item(const std::string& before, const std::string& text) {
    if (!text_.empty() || !pending_.empty()) end_item();
    text_ += before;
    text_ += text;
  }
  void after(const ElemComments& c) {
    pending_ += c.after;
    pending_line_ = pending_line_ || c.line_after;
  }
  std::string finish() {
    if (lines_) {
      if (text_.empty() && pending_.empty()) return {};
      end_item();
      return "\n" + std::move(text_);
    }
    if (!pending_.empty())
      text_ += (pending_line_ ? "," : "") + pending_ + (pending_line_ ? "\n" : "");
    return std::move(text_);
  }

 private:
  // The separator after an item, with the comments that follow it.
  void end_item() {
    if (pending_line_) {
      // A line comment ends the line, after the comma.
      text_ += ',';
      text_ += pending_;
      text_ += '\n';
    } else {
      // A block comment stays before the comma, with the item it follows.
      text_ += pending_;
      text_ += lines_ ? ",\n" : ", ";
    }
    pending_.clear();
    pending_line_ = false;
  }

  bool lines_;
  std::string text_, pending_;
  bool pending_line_ = false;
};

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
    const std::vector<StNode> names = param_spec_names(*g);
    for (const StNode& t : names) out.push_back(t.text());
    if (names.empty()) out.push_back("p" + std::to_string(group));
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
  const std::optional<StNode> open = syn::token(*old_list, GoTokenKind::LeftParen);
  const std::optional<StNode> close = syn::token(*old_list, GoTokenKind::RightParen);

  ListText params_text(open && close && one_item_a_line(*open, *close));
  std::optional<StNode> group;
  std::vector<std::string> names;
  std::vector<core::NodeId> name_ids;
  std::set<core::NodeId> commented;  // groups whose comments were written
  auto flush = [&] {
    if (!group) return;
    ElemComments c;
    if (commented.insert(group->id()).second) c = elem_comments(*group, &is_param_spec);
    std::vector<core::NodeId> all;
    for (const StNode& n : param_spec_names(*group)) all.push_back(n.id());
    std::string t;
    if (all == name_ids) {
      // The whole group as written: comments between its names and its type stay in place.
      t = group->text();
    } else {
      for (std::size_t i = 0; i < names.size(); ++i) t += (i ? ", " : "") + names[i];
      if (std::optional<StNode> ty = syn::type_child(*group)) {
        if (!names.empty()) t += ' ';
        // Comments before the type go with it.
        for (std::optional<StNode> k = ty->prev_sibling(); k && !syn::is(*k, GoNodeKind::IdList);
             k = k->prev_sibling())
          if (is_comment(*k))
            t += k->text() + (syn::is_tok(*k, GoTokenKind::LineComment) ? "\n" : " ");
        t += ty->text();
      }
    }
    params_text.item(c.before, t);
    params_text.after(c);
    names.clear();
    name_ids.clear();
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
        name_ids.push_back(n->id());
      } else {
        flush();  // an unnamed parameter is its type alone
      }
    } else {
      flush();
      params_text.item("", std::get<SignParam::New>(p.v).text);
    }
  }
  flush();
  const std::string text = params_text.finish();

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
std::optional<StNode> counterpart(const std::map<std::string, go_lang::StGoFile>& files,
                                  const RawNode& n) {
  const core::UrlRef url = n.tree().url();
  if (!url) return std::nullopt;
  auto it = files.find(std::string(url->as_str()));
  if (it == files.end()) return std::nullopt;
  return StNode::if_attached(it->second.ast().model(), n.id());
}

// ---- The steps of a signature change ----

using Refusal = std::expected<void, core::Error>;

// The declaration a change is about, in the shared trees.
struct SignDecl {
  find::FoundTarget found;
  RawNode decl;                 // the FnDecl
  RawNode sign;                 // its FuncSign
  RawNode plist;                // its parameter list
  std::optional<RawNode> name;  // its name token
};

// Step 1: the declaration of a function or method of the workspace's own modules.
std::expected<SignDecl, core::Error> find_sign_decl(const go_proj::GoProjSnapshot& snap,
                                                    const find::ExtRefTarget& target) {
  if (target.kind != find::ExtRefTarget::Kind::Func &&
      target.kind != find::ExtRefTarget::Kind::Method)
    return std::unexpected(refusal("the target is no function or method"));
  std::optional<find::FoundTarget> found = find::find_ext_ref_target(snap, target);
  if (!found) return std::unexpected(refusal("can't find the target"));
  // Only the user's own code is changed: never the standard library or a dependency.
  if (std::optional<go_proj::PackData> data = go_proj::snap_pack(snap, found->decl.pack.pid());
      !data || data->role != go_tools::ModRole::Main)
    return std::unexpected(
        refusal(target.name + " is not declared in the workspace's own modules"));
  const RawNode decl = found->decl.node;
  if (!syn::is(decl, GoNodeKind::FnDecl))
    return std::unexpected(refusal("the target is no function declaration"));
  if (std::optional<go_lang::TestEntry> entry =
          go_lang::test_entry_of(found->decl.file.url().last_segment(), decl))
    return std::unexpected(
        refusal(core::format("{} is {}: go test calls it with the signature it requires",
                             target.name, go_lang::test_entry_what(*entry))));
  std::optional<RawNode> sign = syn::child(decl, GoNodeKind::FuncSign);
  if (!sign) return std::unexpected(refusal("no signature"));
  std::optional<RawNode> plist = syn::child(*sign, GoNodeKind::ParamList);
  if (!plist) return std::unexpected(refusal("no param list"));
  return SignDecl{std::move(*found), decl, *sign, *plist, syn::id_token(decl)};
}

// Step 2: the new list names existing parameters at most once, keeps a variadic parameter last,
// and does not mix named and unnamed parameters.
Refusal check_new_list(const std::vector<SignParam>& params, const Rewrite& rw) {
  const std::uint64_t count = rw.entries.size();
  std::set<std::uint64_t> seen;
  for (const SignParam& p : params) {
    const auto* o = std::get_if<SignParam::Old>(&p.v);
    if (!o) continue;
    if (o->pos >= count)
      return std::unexpected(refusal(core::format("non existent parameter: {}", o->pos)));
    if (!seen.insert(o->pos).second)
      return std::unexpected(refusal(core::format("the same parameter is used twice: {}", o->pos)));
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
  return {};
}

// Which old parameters the new list keeps.
std::vector<bool> kept_params(const std::vector<SignParam>& params, std::uint64_t count) {
  std::vector<bool> kept(count, false);
  for (const SignParam& p : params)
    if (const auto* o = std::get_if<SignParam::Old>(&p.v)) kept[o->pos] = true;
  return kept;
}

// Step 3: an added parameter must not take the name of another one, and a dropped parameter
// must not be used in the body, or the declaration would no longer compile.
Refusal check_names(const RawNode& decl, const std::vector<SignParam>& params, const Rewrite& rw) {
  const std::uint64_t count = rw.entries.size();
  std::set<std::string> kept_names;
  const std::vector<bool> kept = kept_params(params, count);
  for (const SignParam& p : params)
    if (const auto* o = std::get_if<SignParam::Old>(&p.v))
      if (rw.entries[o->pos].name) kept_names.insert(rw.entries[o->pos].name->text_string());
  for (const SignParam& p : params)
    if (const auto* n = std::get_if<SignParam::New>(&p.v)) {
      const std::string name = n->text.substr(0, n->text.find_first_of(" \t,"));
      if (name != "_" && !kept_names.insert(name).second)
        return std::unexpected(refusal("the function already has a parameter " + name));
    }
  std::set<std::string> dropped;
  for (std::uint64_t i = 0; i < count; ++i)
    if (!kept[i] && rw.entries[i].name && rw.entries[i].name->text_string() != "_")
      dropped.insert(rw.entries[i].name->text_string());
  std::optional<RawNode> body = syn::child(decl, GoNodeKind::BlockStmt);
  if (!body || dropped.empty()) return {};
  std::vector<RawNode> stack{*body};
  while (!stack.empty()) {
    const RawNode n = stack.back();
    stack.pop_back();
    if (syn::is(n, GoNodeKind::IdExpr))
      if (std::optional<RawNode> t = syn::id_token(n); t && dropped.contains(t->text_string()))
        return std::unexpected(refusal(core::format("the parameter {} is used in the body (at {})",
                                                    t->text_string(), place_of(*t))));
    for (std::optional<RawNode> c = n.first_child(); c; c = c->next_sibling())
      if (!c->kind().is_token()) stack.push_back(*c);
  }
  return {};
}

// The names of the declaration's type parameters.
std::set<std::string> type_param_names(const RawNode& decl) {
  std::set<std::string> tparams;
  std::vector<RawNode> stack{decl};
  for (int depth = 0; depth < 3 && !stack.empty(); ++depth) {
    std::vector<RawNode> next;
    for (const RawNode& n : stack)
      for (std::optional<RawNode> c = n.first_child(); c; c = c->next_sibling()) {
        if (syn::is(*c, GoNodeKind::TyParamDecl)) {
          if (std::optional<RawNode> t = syn::id_token(*c)) tparams.insert(t->text_string());
        } else if (!c->kind().is_token() && !syn::is(*c, GoNodeKind::BlockStmt)) {
          next.push_back(*c);
        }
      }
    stack = std::move(next);
  }
  return tparams;
}

// Step 4: whether a type parameter is mentioned by a dropped parameter's type, so that calls
// that do not name the type arguments could no longer infer them.
bool infers_from_dropped(const RawNode& decl, const std::vector<SignParam>& params,
                         const Rewrite& rw) {
  const std::set<std::string> tparams = type_param_names(decl);
  if (tparams.empty()) return false;
  const std::vector<bool> kept = kept_params(params, rw.entries.size());
  for (std::uint64_t i = 0; i < rw.entries.size(); ++i) {
    if (kept[i]) continue;
    std::vector<RawNode> todo;
    if (std::optional<RawNode> ty = syn::type_child(rw.entries[i].group)) todo.push_back(*ty);
    while (!todo.empty()) {
      const RawNode n = todo.back();
      todo.pop_back();
      if (syn::is_tok(n, GoTokenKind::Id) && tparams.contains(n.text_string())) return true;
      for (std::optional<RawNode> c = n.first_child(); c; c = c->next_sibling()) todo.push_back(*c);
    }
  }
  return false;
}

// Whether the new list is the old one unchanged.
bool is_identity(const std::vector<SignParam>& params, std::uint64_t count) {
  if (params.size() != count) return false;
  for (std::size_t i = 0; i < params.size(); ++i) {
    const auto* o = std::get_if<SignParam::Old>(&params[i].v);
    if (!o || o->pos != i) return false;
  }
  return true;
}

// The order in which a refusal names the interfaces a method implements: those the user can
// name (exported, or of the method's own package) before unexported ones of other packages,
// then the shallower package path (io before net/http), then by path and name.
std::tuple<bool, std::size_t, std::string_view, std::string_view> intfc_rank(std::string_view path,
                                                                             std::string_view name,
                                                                             std::string_view own) {
  const bool hidden = path != own && find::is_unexported_name(name);
  return {hidden, static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')), path, name};
}

// Step 5: a method that implements an interface method must keep its signature, or the type
// would no longer implement the interface.
Refusal check_keeps_intfcs(const go_proj::GoProjSnapshot& snap, const find::ExtRefTarget& target,
                           const SignDecl& d) {
  std::vector<find::ExtRefTarget> im =
      go_query::find_method_intfc_methods(snap, d.found.decl.pack, d.decl);
  const std::string& own = d.found.decl.pack.pid().path;
  if (!im.empty()) {
    std::sort(im.begin(), im.end(), [&](const auto& a, const auto& b) {
      return intfc_rank(a.pid.path, a.ty_name, own) < intfc_rank(b.pid.path, b.ty_name, own);
    });
    return std::unexpected(refusal(
        core::format("{} implements the interface method {}.{}.{}: its signature must stay",
                     target.name, im.front().pid.path, im.front().ty_name, im.front().name)));
  }
  // Through a type that embeds the receiver type, the method may implement an interface that
  // the receiver type alone does not.
  std::vector<find::IntfcCandidate> cands =
      find::lookup_intfc_candidates(snap, go_query::method_shape(target.name, d.sign));
  std::sort(cands.begin(), cands.end(), [&](const auto& a, const auto& b) {
    return intfc_rank(a.pid.path, a.name, own) < intfc_rank(b.pid.path, b.name, own);
  });
  for (const find::IntfcCandidate& c : cands) {
    std::optional<go_proj::PackData> data = go_proj::snap_pack(snap, c.pid);
    if (!data || !data->pack) continue;
    std::shared_ptr<go_query::PackChecker> pc = go_query::cached_pack_checker(snap, *data->pack);
    for (const find::ExtRefTarget& m :
         go_query::intfc_method_impls(snap, *pc->cx, c.name, target.name))
      if (m.pid.path == target.pid.path && m.ty_name == target.ty_name && m.name == target.name)
        return std::unexpected(refusal(core::format(
            "{} implements the interface method {}.{}.{} through an embedding type: its "
            "signature must stay",
            target.name, c.pid.path, c.name, target.name)));
  }
  return {};
}

// What the planning of the calls needs to know of the change.
struct CallRules {
  const find::ExtRefTarget& target;
  const SignDecl& decl;
  const std::vector<SignParam>& params;
  const Rewrite& rw;
  bool identity = false;
  bool infers_from_dropped = false;
};

// The call whose callee is the name `id` (a reference of `e`, its IdExpr or SelExpr): the
// AppExpr, through parentheses and instantiations; whether an instantiation names the type
// arguments.
std::pair<std::optional<RawNode>, bool> enclosing_call(const RawNode& e) {
  RawNode cur = e;
  bool instantiated = false;
  // (f)(x) and f[int](x) call f as well.
  for (;;) {
    std::optional<RawNode> p = cur.parent();
    if (!p) break;
    const bool first =
        p->first_child() && syn::expr_child(*p) && syn::expr_child(*p)->id() == cur.id();
    if (syn::is(*p, GoNodeKind::ParensExpr) || (syn::is(*p, GoNodeKind::IdxExpr) && first)) {
      instantiated = instantiated || syn::is(*p, GoNodeKind::IdxExpr);
      cur = *p;
      continue;
    }
    if (syn::is(*p, GoNodeKind::AppExpr) && first) return {p, instantiated};
    break;
  }
  return {std::nullopt, instantiated};
}

// The plan of one reference: none when it needs no rewrite (the declaration's own name, or an
// unchanged list), a refusal when the new signature would not fit there.
std::expected<std::optional<CallPlan>, core::Error> plan_call(const find::NodeCtx& r,
                                                              const CallRules& cr, Checks& checks) {
  const RawNode id = r.node;
  const RawNode& decl = cr.decl.decl;
  const std::string& name = cr.target.name;
  const std::uint64_t count = cr.rw.entries.size();
  if (cr.decl.name && id.id() == cr.decl.name->id() && id.tree().url() && decl.tree().url() &&
      *id.tree().url() == *decl.tree().url())
    return std::nullopt;
  std::optional<RawNode> e = id.parent();
  const bool callee_ok = e && syn::is_tok(id, GoTokenKind::Id) &&
                         (syn::is(*e, GoNodeKind::IdExpr) || syn::is(*e, GoNodeKind::SelExpr));
  std::optional<RawNode> app;
  bool instantiated = false;
  if (callee_ok) std::tie(app, instantiated) = enclosing_call(*e);
  std::optional<RawNode> list = app ? syn::child(*app, GoNodeKind::ExprList) : std::nullopt;
  if (cr.identity) return std::nullopt;  // nothing changes, whatever the use
  if (!list)
    return std::unexpected(refusal(core::format(
        "{} is used as a value at {}: the new signature would not fit there", name, place_of(id))));
  if (cr.infers_from_dropped && !instantiated)
    return std::unexpected(refusal(core::format(
        "the type arguments of {} would no longer be inferred at {}", name, place_of(id))));
  CallPlan plan{r, *list, false};
  const std::vector<RawNode> args = expr_args(*list);
  if (cr.target.kind == find::ExtRefTarget::Kind::Method && syn::is(*e, GoNodeKind::SelExpr)) {
    if (std::optional<RawNode> operand = syn::expr_child(*e)) {
      std::optional<go_ty::TyData> ty = checks.ty_of(*operand);
      plan.recv_arg = ty && ty->get_if<go_ty::TyData::TyConst>();
    }
  }
  const std::size_t off = plan.recv_arg ? 1 : 0;
  if (args.size() < off)
    return std::unexpected(
        refusal("a method expression is called without a receiver at " + place_of(id)));
  const std::size_t k = args.size() - off;
  const bool spread = syn::token(*list, GoTokenKind::RestArgs).has_value();
  // f(g()) with g returning several values: the arguments can't be told apart.
  if (k == 1 && (count != 1 || cr.rw.variadic) &&
      syn::is(strip_parens(args[off]), GoNodeKind::AppExpr)) {
    std::optional<go_ty::TyData> ty = checks.ty_of(args[off]);
    if (!ty || ty->get_if<go_ty::TyData::Tuple>())
      return std::unexpected(
          refusal("the arguments come from one call returning several values at " + place_of(id)));
  }
  const std::size_t fixed = cr.rw.variadic ? count - 1 : count;
  if (cr.rw.variadic ? (k < fixed || (spread && k != count)) : k != count)
    return std::unexpected(refusal("the arguments don't match the parameters at " + place_of(id)));
  // Arguments that the new list drops must not do anything.
  std::vector<bool> kept(k, false);
  for (const SignParam& p : cr.params)
    if (const auto* o = std::get_if<SignParam::Old>(&p.v)) {
      if (cr.rw.variadic && o->pos == count - 1)
        for (std::size_t i = fixed; i < k; ++i) kept[i] = true;
      else
        kept[o->pos] = true;
    }
  for (std::size_t i = 0; i < k; ++i)
    if (!kept[i] && has_effects(args[off + i], checks))
      return std::unexpected(
          refusal(core::format("the dropped argument {} may have side effects at {}",
                               args[off + i].text_string(), place_of(id))));
  return plan;
}

// Step 6: every call planned on the shared trees, before anything is edited.
std::expected<std::vector<CallPlan>, core::Error> plan_calls(const go_proj::GoProjSnapshot& snap,
                                                             const find::RefsResult& refs,
                                                             const CallRules& cr) {
  Checks checks(snap);
  std::vector<CallPlan> calls;
  for (const find::NodeCtx& r : *refs) {
    auto plan = plan_call(r, cr, checks);
    if (!plan) return std::unexpected(plan.error());
    if (*plan) calls.push_back(std::move(**plan));
  }
  return calls;
}

// Editable copies of the packages a change touches, and of their files by URL.
struct EditableCopies {
  ChangedPackList packs;
  std::map<std::string, go_lang::StGoFile> files;
};

// Step 7: the declaring package, then each referring package once. A file that two packages
// hold (a package and its in-package tests) is one editable copy in both.
EditableCopies copy_packs(const go_proj::GoProjSnapshot& snap, const go_lang::GoPack& declaring,
                          const find::RefsResult& refs) {
  EditableCopies out;
  std::set<go_lang::GoPackId> copied;
  auto copy_pack = [&](const go_lang::GoPack& pack) {
    if (!copied.insert(pack.pid()).second) return;
    std::optional<go_proj::PackData> data = go_proj::snap_pack(snap, pack.pid());
    const go_lang::GoPack& src = data && data->pack ? *data->pack : pack;
    const go_lang::StGoPack st = src.convert_to_st();
    std::vector<go_lang::StGoFile> fs;
    for (const go_lang::StGoFile& f : st.files()) {
      auto [it, fresh] = out.files.try_emplace(std::string(f.url().as_str()), f);
      fs.push_back(it->second);
    }
    out.packs.push_back(st.with_files(std::move(fs)));
  };
  copy_pack(declaring);
  for (const find::NodeCtx& r : *refs) copy_pack(r.pack);
  return out;
}

// Step 9: one call's arguments in the new order, the added ones as placeholders named after
// their parameters.
Refusal rewrite_call(const std::map<std::string, go_lang::StGoFile>& files, const CallPlan& c,
                     const std::vector<SignParam>& params, const Rewrite& rw,
                     const std::vector<std::string>& names) {
  const std::uint64_t count = rw.entries.size();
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
  std::optional<StNode> app = list->parent();
  const std::optional<StNode> open = app ? syn::token(*app, GoTokenKind::LeftParen) : std::nullopt;
  const std::optional<StNode> close =
      app ? syn::token(*app, GoTokenKind::RightParen) : std::nullopt;
  ListText args_text(open && close && one_item_a_line(*open, *close));
  for (std::size_t i = 0; i < items.size(); ++i) {
    const bool last = i + 1 == items.size();
    if (const auto* n = std::get_if<StNode>(&items[i])) {
      if (last && spread_kept) {
        args_text.item("", n->text() + "...");
        continue;
      }
      ElemComments com = elem_comments(*n, &is_expr_node);
      // The comments after the last argument stand after the list, before the parenthesis.
      if (*n == args.back())
        for (std::optional<StNode> k = list->next_sibling();
             k && !syn::is_tok(*k, GoTokenKind::RightParen); k = k->next_sibling())
          if (is_comment(*k)) {
            com.after += " " + k->text();
            com.line_after = syn::is_tok(*k, GoTokenKind::LineComment);
          }
      args_text.item(com.before, n->text());
      args_text.after(com);
    } else {
      args_text.item("", std::get<std::string>(items[i]));
    }
  }
  const std::string text = args_text.finish();
  if (!app || !replace_args(*list, text))
    return std::unexpected(
        refusal("can't write the arguments (" + text + ") at " + place_of(c.ref.node)));
  // The call is laid out again as gofmt does: its spacing depends on the arguments (a slice
  // expression reads `a[i:i+n]` among several arguments), and kept line comments break lines.
  if (std::optional<StNode> root = app->model().root()) {
    const StNode laid_out[] = {*app};
    if (auto f = go_fmt::format_node(*root, laid_out); !f) return std::unexpected(f.error());
  }
  return {};
}

}  // namespace

std::expected<ChangedPackList, core::Error> change_sign(const go_proj::GoProjSnapshot& snap,
                                                        const find::ExtRefTarget& target,
                                                        const std::vector<SignParam>& params) {
  auto d = find_sign_decl(snap, target);
  if (!d) return std::unexpected(d.error());
  Rewrite rw{params, param_entries(d->plist), false};
  rw.variadic = !rw.entries.empty() && is_variadic_group(rw.entries.back().group);
  if (auto r = check_new_list(params, rw); !r) return std::unexpected(r.error());
  if (auto r = check_names(d->decl, params, rw); !r) return std::unexpected(r.error());
  CallRules rules{target, *d, params, rw};
  rules.infers_from_dropped = infers_from_dropped(d->decl, params, rw);
  rules.identity = is_identity(params, rw.entries.size());
  if (target.kind == find::ExtRefTarget::Kind::Method && !rules.identity)
    if (auto r = check_keeps_intfcs(snap, target, *d); !r) return std::unexpected(r.error());

  const find::RefTarget rt = find::to_ref_target(target, snap);
  find::RefsResult refs = find::find_refs(snap, d->found.decl.pack, find::view(rt));
  if (!refs) return std::unexpected(refs.error());
  auto planned = plan_calls(snap, refs, rules);
  if (!planned) return std::unexpected(planned.error());
  std::vector<CallPlan> calls = std::move(*planned);

  EditableCopies copies = copy_packs(snap, d->found.decl.pack, refs);
  std::optional<StNode> st_decl = counterpart(copies.files, d->decl);
  if (!st_decl) return std::unexpected(refusal("can't find the node"));
  if (rules.identity) return std::move(copies.packs);

  // Step 8: the declaration's new list.
  auto names = rewrite_decl_params(*st_decl, rw);
  if (!names) return std::unexpected(names.error());
  // The calls, innermost first: a call nested in the arguments of another is rewritten before
  // the outer call's arguments are taken as text.
  std::sort(calls.begin(), calls.end(), [](const CallPlan& a, const CallPlan& b) {
    const std::string ua(a.ref.file.url().as_str()), ub(b.ref.file.url().as_str());
    if (ua != ub) return ua < ub;
    return a.ref.node.offset() > b.ref.node.offset();
  });
  for (const CallPlan& c : calls)
    if (auto r = rewrite_call(copies.files, c, params, rw, *names); !r)
      return std::unexpected(r.error());
  return std::move(copies.packs);
}

}  // namespace qelvish::go_code_mods
