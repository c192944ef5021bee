#pragma once
// Shadowed declarations: the listener of the shadowing inspection.
//
// ShadowListener rides on a normal resolution of shared trees. For every function scope it is
// told about (parameters, results and, of a declaration, type parameters) and every local
// declaration site (var/const specs, local type specs, ":="), it looks each declared name up
// from the scope around the declaring one; a hit is a ShadowRecord. Range-clause variables,
// receivers, type parameters of type specs, labels and type-switch variables are never examined,
// and the names "_", "err" and "ok" are never reported.
//
// The check of one file walks, with the listener, the file's package-level declarations
// (function literals in initialisers) and the body of every function declaration of the file,
// in the package's scopes. The other files' declarations are not walked: whatever they declare,
// their records would lie in their own trees. The scopes (ShadowScopes) depend on the package
// and its stubs only, so the checks of a package's files may share them.

#include <string>
#include <vector>

#include "go/ty/resolve/resolver.hpp"

namespace qelvish::go_ty {

enum class ShadowSiteKind : std::uint8_t { VarSpec, Param, ShortVar, TySpec, TyParam };

struct ShadowSite {
  ShadowSiteKind kind;
  core::RawNode node;  // the spec, ParamSpec, assignment or TyParamDecl
  core::RawNode name;  // the name's Id token (VarSpec, Param) or IdExpr (ShortVar); else = node
};

struct ShadowRecord {
  ShadowSite site;
  OwnedDeclRef shadowed;
};

class ShadowListener {
 public:
  static constexpr bool kListens = true;
  static constexpr bool kIdRefs = false;
  using L = core::SharedLayer;

  void notify(ResolveEvent<L>&& ev, const Scope<L>& scope, const ResolveResult<L>& state);

  std::vector<ShadowRecord> records;

 private:
  void check_name(ShadowSiteKind kind, const core::RawRef& node, const core::RawRef& name_node,
                  std::string_view name, const Scope<L>& outer, const ResolveResult<L>& state);
  void check_sign(const core::RawRef& sign, const Scope<L>& outer, const ResolveResult<L>& state);
};

// "Declaration shadows variable x", "... constant c", "... imported package url (net/url)", ...
// `is_const` tells a constant from a variable (both are variable references).
std::string shadow_message(const OwnedDeclRef& shadowed, bool is_const = false);

// The range a diagnostic marks: the name token or expression, the whole type spec or the whole
// type-parameter declaration.
core::TextRange shadow_range(const ShadowSite& site);

struct ShadowDiag {
  core::TextRange range;
  std::string message;
  core::NodeId node;  // the declaring node: the name, the type spec or the type parameter
};

// The package half of the check, made once and shared by the checks of the package's files:
// the package scope and the import maps, and every stub they were made from. It never changes
// once made, so checks on several threads may share it; each check walks in a copy of its own.
class ShadowScopes {
 public:
  ShadowScopes(const go_lang::GoPack& pack, const StubProvider& stubs);

  // Whether these are the scopes of `pack` (the very package object: a changed package is
  // another one) over `stubs` (each stub they were made from is still the one `stubs` has).
  bool serves(const go_lang::GoPack& pack, const StubProvider& stubs) const;
  // The package the scopes were made for.
  GoPackId pid() const;
  // The shadowing diagnostics of one file of the package, `stubs` as the scopes were made with.
  std::vector<ShadowDiag> check_file(const url::Url& file, const StubProvider& stubs) const;

 private:
  ResolveResult<core::SharedLayer> base_;
  std::vector<std::pair<GoPackId, std::shared_ptr<const Stub>>> read_;
};

// The shadowing diagnostics of one file of the package (scopes made for this call alone).
std::vector<ShadowDiag> check_file_shadows(const go_lang::GoPack& pack, const url::Url& file,
                                           const StubProvider& stubs);

extern template class Resolver<core::SharedLayer, ShadowListener>;

}  // namespace qelvish::go_ty
