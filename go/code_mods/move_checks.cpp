/*
 * Decides from syntax trees whether a reference to a type would break if it stood in another
 * package. cross_pack_type_use drives the work: it resolves the type to its declaring spec, asks
 * for unexported interface methods, and looks at the code around the reference only when there are
 * none. The field and method listings share one helper that differs only in the node kinds it is
 * given. Nothing is edited or kept between calls.
 */
#include "go/code_mods/move_checks.hpp"

#include <algorithm>

#include "go/lang/ast/children.hpp"
#include "go/proj/find/target_finder.hpp"
#include "go/ty/resolve/syntax.hpp"

namespace qelvish::go_code_mods {

namespace syn = go_ty::syn;
using go_lang::GoNodeKind;
using go_lang::GoTokenKind;

namespace {

// The names of the members a type spec's type lists (fields of a struct, methods of an
// interface) that are unexported.
std::vector<std::string> hidden_members(const core::RawNode& spec, GoNodeKind ty,
                                        GoNodeKind member) {
  std::vector<std::string> out;
  auto t = syn::type_child(spec);
  if (!t || !syn::is(*t, ty)) return out;
  for (auto m = t->first_child(); m; m = m->next_sibling()) {
    if (!syn::is(*m, member)) continue;
    std::vector<core::RawNode> names;
    // One field spec can declare several names, so `a, B, c int` yields a and c. A method's name
    // is a direct token of its element instead. A field spec without an identifier list adds
    // nothing.
    if (auto ids = syn::child(*m, GoNodeKind::IdList)) {
      for (auto id = ids->first_child(); id; id = id->next_sibling())
        if (syn::is_tok(*id, GoTokenKind::Id)) names.push_back(*id);
    } else if (auto id = syn::token(*m, GoTokenKind::Id); id && member == GoNodeKind::MethodElem) {
      names.push_back(*id);
    }
    for (const core::RawNode& n : names)
      if (go_proj::find::is_unexported_name(n.text_string())) out.push_back(n.text_string());
  }
  return out;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

}  // namespace

std::vector<std::string> unexported_fields(const core::RawNode& spec) {
  return hidden_members(spec, GoNodeKind::StructType, GoNodeKind::FieldSpec);
}

std::vector<std::string> unexported_intfc_methods(const core::RawNode& spec) {
  return hidden_members(spec, GoNodeKind::IntfcType, GoNodeKind::MethodElem);
}

// Examines only the literal two levels above the name; a missing parent or another kind of node
// there gives false. `T{1, 2}` is true, while `T{x: 1}` and the empty `T{}` are false, since
// neither has an element without a colon.
bool in_unkeyed_lit(const core::RawNode& ref) {
  auto use = ref.parent();
  auto lit = use ? use->parent() : std::nullopt;
  if (!lit || !syn::is(*lit, GoNodeKind::CompLitExpr)) return false;
  for (auto c = lit->first_child(); c; c = c->next_sibling()) {
    if (!syn::is(*c, GoNodeKind::CompLitValueExpr)) continue;
    for (auto e = c->first_child(); e; e = e->next_sibling())
      if (syn::is(*e, GoNodeKind::KeyedElement) && !go_lang::child_token(*e, GoTokenKind::Colon))
        return true;
  }
  return false;
}

std::optional<std::string> cross_pack_type_use(const go_proj::GoProjSnapshot& snap,
                                               const go_proj::find::ExtRefTarget& ty,
                                               const core::RawNode& ref) {
  if (ty.kind != go_proj::find::ExtRefTarget::Kind::Ty) return std::nullopt;
  auto found = go_proj::find::find_ext_ref_target(snap, ty);
  if (!found) return std::nullopt;
  const core::RawNode& spec = found->decl.node;
  // Unexported methods rule out the use whatever surrounds the reference, so they are tested
  // before the literal.
  if (const auto methods = unexported_intfc_methods(spec); !methods.empty())
    return "interface " + ty.name + " has unexported methods (" + joined(methods) + ")";
  // Both conditions must hold: an unkeyed literal of a struct whose fields are all exported is
  // accepted.
  if (in_unkeyed_lit(ref))
    if (const auto fields = unexported_fields(spec); !fields.empty())
      return "a literal of " + ty.name + " sets its unexported fields (" + joined(fields) +
             ") without keys";
  return std::nullopt;
}

}  // namespace qelvish::go_code_mods
