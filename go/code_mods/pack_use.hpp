#pragma once
// Package-member uses: the places where code names a package-level member (type, alias,
// variable or constant, function), bare (`Name`, the member of the code's own package) or
// qualified (`q.Name`, q an imported package name). Moving code between packages rewrites each
// such place: a bare name gets a qualifier, a qualifier of the target package goes, a renamed
// member gets its new name. Fields and methods reached through a value are never package uses.
//
// The collectors read resolved shared trees; the rewriting primitives change editable trees.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/core/model/raw/raw_node.hpp"
#include "core/core/model/st/st_model.hpp"
#include "go/code_mods/import_defs.hpp"
#include "go/proj/find/ref_target.hpp"

namespace qelvish::go_code_mods {

using go_proj::find::ExtRefTarget;

enum class UseForm : std::uint8_t {
  Id,   // a bare identifier: the node is the IdExpr
  Sel,  // q.Name with an identifier q: the node is the SelExpr
};

template <typename N>
struct BasicPackUse {
  UseForm form = UseForm::Id;
  N node;
  // Never a Field or a Method.
  ExtRefTarget target;
};
using PackUse = BasicPackUse<core::RawNode>;
using StPackUse = BasicPackUse<core::StNode>;

// The package-level member a definition names: Var/Ty/TyAlias with a qualified-name target, any
// Func, a Field or Method of a package-level type; none otherwise (locals, imports, labels).
std::optional<ExtRefTarget> pack_member_of_def(const go_ty::RefTarget& d);

// The use that the identifier token `id` makes of `target`: an Id use when it is the name of an
// IdExpr, a Sel use when it is the selected name of a SelExpr whose operand is an IdExpr; none
// for any other token (a declaring name, a field key ...) and for Field or Method targets.
std::optional<StPackUse> pack_use_at_id(const core::StNode& id, const ExtRefTarget& target);
// The same for the definition the token resolves to (none when it names no member).
std::optional<PackUse> pack_use_of_ref(const core::RawNode& id, const go_ty::RefTarget& def);
std::optional<StPackUse> pack_use_of_ref(const core::StNode& id, const go_ty::RefTarget& def);

// Every use under the roots (pre-order, roots in order) that the resolution recorded.
std::vector<PackUse> pack_uses_in(const go_ty::ResolveResult<core::SharedLayer>& res,
                                  const std::vector<core::RawNode>& roots);
std::vector<StPackUse> pack_uses_in(const go_ty::ResolveResult<core::StLayer>& res,
                                    const std::vector<core::StNode>& roots);

// Every use in one file of the package, in document order (one per occurrence). The package is
// resolved with every function body.
std::vector<PackUse> collect_file_pack_uses(const go_ty::StubProvider& stubs,
                                            const go_lang::GoPack& pack,
                                            const go_lang::GoFile& file);

// The qualifier text of a Sel use.
std::string import_name(const PackUse& use);
std::string import_name(const StPackUse& use);

// Re-points the use to package `pid` and writes its qualifier: an empty name leaves the bare
// Name (q.Name becomes Name), another name gives name.Name in the same place.
void set_pack(StPackUse& use, std::string_view name, const GoPackId& pid);
// Gives the member a new name at the use (the qualifier stays).
void set_name(StPackUse& use, std::string_view name);

// The use at node `id` of `tree` (the copy of the shared use's node).
StPackUse use_counterpart(const PackUse& use, const core::StModel& tree, core::NodeId id);

}  // namespace qelvish::go_code_mods
