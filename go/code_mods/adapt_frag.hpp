#pragma once
// Fragment adaptation: a piece of code of one package (a type node, a declaration) copied into a
// file of another place. In the copy every package member the fragment names is spelled with
// the qualifier the target file uses for it (planned imports included), members of the target
// package lose their qualifier, and local declarations of the fragment that would capture an
// import name or an unqualified member get fresh names. The source and the project are not
// changed; the copy is detached in the target's editable tree, and the caller inserts it and
// adds the returned imports (add_imports or go_lang::imports::add_import).

#include <expected>
#include <optional>
#include <vector>

#include "core/core/base/fatal.hpp"
#include "go/code_mods/import_defs.hpp"
#include "go/code_mods/pack_use.hpp"
#include "go/lang/ctx/node_ctx.hpp"

namespace qelvish::go_code_mods {

struct AdaptedFrag {
  // The root of the copy (detached, in the target tree).
  core::StNode node;
  // Ascending by path.
  std::vector<NewImport> new_imports;
};

// Adapts the subtree of `src` for insertion at `target` (a node of the target file, whose
// editable tree is `target_tree`). Fails (and changes nothing) when the fragment needs a package
// the target package may not import: an import cycle, an `internal` package of another tree, a
// test-only or `main` package.
std::expected<AdaptedFrag, core::Error> adapt_frag(const go_proj::GoProjSnapshot& snap,
                                                   const go_lang::NodeCtx& src,
                                                   const go_lang::NodeCtx& target,
                                                   const core::StModel& target_tree);

// Every package use inside the subtrees of `roots` (nodes of one package's files), pre-order,
// roots in order.
std::vector<PackUse> frag_pack_uses(const go_ty::StubProvider& stubs, const go_lang::GoPack& pack,
                                    const std::vector<core::RawNode>& roots);

// The same over fragments of an editable copy of a package (the declarations around them are
// checked in that copy).
std::vector<StPackUse> frag_pack_uses(const go_ty::StubProvider& stubs,
                                      const go_lang::StGoPack& pack,
                                      const std::vector<core::StNode>& roots);

// The uses that the plan writes without a qualifier (members of the target package).
std::vector<PackUse> frag_self_uses(const std::vector<PackUse>& uses, const ImportChanges& plan);
std::vector<StPackUse> frag_self_uses(const std::vector<StPackUse>& uses,
                                      const ImportChanges& plan);

// The qualifier the plan gives the package of a use: under the id as the use holds it, else
// under the production id of its path; null when the plan does not know the package.
const std::string* planned_qualifier(const ImportChanges& plan, const GoPackId& pid);

// The import candidates of the uses for a file of package `target`: one per use of a member of
// another package (fields and methods never), the declared name for a bare use, the written
// qualifier for a qualified one (explicit when it differs from the declared name).
std::vector<ImportCandidate> frag_import_candidates(const std::vector<PackUse>& uses,
                                                    const GoPackId& target,
                                                    const go_proj::GoProjSnapshot& snap);
std::vector<ImportCandidate> frag_import_candidates(const std::vector<StPackUse>& uses,
                                                    const GoPackId& target,
                                                    const go_proj::GoProjSnapshot& snap);

// The outermost declaration among the node and its ancestors (the top-level declaration that
// holds it).
std::optional<core::RawNode> top_level_decl_of(const core::RawNode& node);
std::optional<core::StNode> top_level_decl_of(const core::StNode& node);

}  // namespace qelvish::go_code_mods
