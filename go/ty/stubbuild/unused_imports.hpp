#pragma once
// The import specs of one Go file that nothing in the file uses.
//
// unused_import_specs reads the file's import specs (the import declarations that follow the
// package clause; blank imports are never examined) and compares what each one declares with
// what the file's identifiers were resolved to in the checker's resolution. Every function body
// of the file is resolved first, so that an import used only inside a body counts as used. A
// named or default import is used when an identifier resolves to its package name (the written
// name, else the package name in the imported package's stub); a dot import is used when a plain
// identifier of the file resolves to one of the imported package's types, aliases, variables,
// constants or functions. An import that cannot be judged is never reported: one without a path,
// one whose package has no stub, and, when some import has no stub and a plain identifier of the
// file is unresolved (it may come from that package), every import of the file. Nothing is
// judged in a file whose function bodies were skipped (BasicGoFile::bodies_skipped).
//
// The result lists the unused ImportSpec nodes in file order; the tree is not changed.

#include <span>
#include <vector>

#include "go/lang/module/go_file.hpp"
#include "go/ty/check/checker.hpp"

namespace qelvish::go_ty {

template <typename L, typename C>
std::vector<typename L::Node> unused_import_specs(TyChecker<L, C>& cx,
                                                  const go_lang::BasicGoFile<L>& file);

// The unused specs of several files of an editable package, one list per URL (empty for a URL
// that is no file of the package), judged in one fresh checker of the package in which every
// top-level declaration of those files is checked. No tree is changed.
std::vector<std::vector<core::StNode>> find_unused_imports(const go_lang::StGoPack& pack,
                                                           std::span<const url::Url> urls,
                                                           const StubProvider& provider);
// Removes the specs find_unused_imports listed for the file at `url`, as remove_unused_imports
// does. The checker that found them must be gone.
void remove_import_specs(const go_lang::StGoPack& pack, const url::Url& url,
                         const std::vector<core::StNode>& unused,
                         std::vector<core::StNode>& changed);

// The code-command form on an editable package: checks every top-level declaration of the file
// at `url` in a fresh checker of the package, then removes each unused spec with its comments.
// An import declaration that keeps specs is appended to `changed` (for reprinting); one left
// empty is removed from the file. A URL that is no file of the package changes nothing.
void remove_unused_imports(const go_lang::StGoPack& pack, const url::Url& url,
                           const StubProvider& provider, std::vector<core::StNode>& changed);

extern template std::vector<core::SharedLayer::Node>
unused_import_specs<core::SharedLayer, StubBuildClient>(
    TyChecker<core::SharedLayer, StubBuildClient>&, const go_lang::BasicGoFile<core::SharedLayer>&);
extern template std::vector<core::SharedLayer::Node>
unused_import_specs<core::SharedLayer, RefSearchClient>(
    TyChecker<core::SharedLayer, RefSearchClient>&, const go_lang::BasicGoFile<core::SharedLayer>&);
extern template std::vector<core::StLayer::Node>
unused_import_specs<core::StLayer, SourceModClient>(TyChecker<core::StLayer, SourceModClient>&,
                                                    const go_lang::BasicGoFile<core::StLayer>&);

}  // namespace qelvish::go_ty
