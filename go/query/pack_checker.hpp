#pragma once
// The type checker of one package over a project snapshot, as every query that needs types uses
// it: the one of the project stub build (TyChecker over shared trees with the StubBuildClient).
// A PackChecker keeps it together with the stub provider it reads, which must outlive it.
// Function bodies are checked on demand, one top-level declaration at a time.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

#include "core/core/model/raw/raw_node.hpp"
#include "go/lang/module/go_pack.hpp"
#include "go/proj/snapshot.hpp"
#include "go/ty/check/checker.hpp"

namespace qelvish::go_query {

// The type checker that queries and handlers type-check with.
using HandlerChecker = go_ty::TyChecker<core::SharedLayer, go_ty::StubBuildClient>;

// The stubs of one snapshot as a checker reads them, with a note of every stub handed out, so
// that a kept checker can tell whether a later snapshot gives it the very same stubs. Once the
// checker is idle at an older version, its snapshot is let go (it would pin every version the
// project wrote since) until it is pointed at a new one.
class CheckerStubs final : public go_ty::StubProvider {
 public:
  explicit CheckerStubs(go_proj::ProjStubProvider stubs);
  ~CheckerStubs() override;
  std::shared_ptr<const go_ty::Stub> get_stub(const go_lang::GoPackId& id) const override;
  // Whether `now` answers every stub handed out so far with the same stub (or none alike).
  bool same_in(const go_proj::ProjStubProvider& now) const;
  void repoint(go_proj::ProjStubProvider now) { stubs_.emplace(std::move(now)); }
  void let_go() { stubs_.reset(); }

 private:
  std::optional<go_proj::ProjStubProvider> stubs_;
  mutable std::mutex mu_;
  // The stubs handed out, by package id (a hash map, defined in the .cpp).
  struct Seen;
  std::unique_ptr<Seen> seen_;
};

// A package's type-check context together with the stub provider it reads.
struct PackChecker {
  std::unique_ptr<CheckerStubs> provider;
  std::unique_ptr<HandlerChecker> cx;
};

// The package's type-check context over the snapshot's stubs, started from a copy of the
// package's own frozen stub (built afresh only when the snapshot has none); nothing of the
// function bodies is checked yet.
PackChecker build_pack_checker(const go_proj::GoProjSnapshot& snap, const go_lang::GoPack& pack);

// The same, reused across requests: the process keeps the last few checkers that requests
// finished with (one per package), each for the snapshot's stub version and that very package
// record (a checker only grows its memo of types, so later requests reuse what earlier ones
// computed). A kept checker of an earlier record of the package is moved over when the new record
// differs from it only inside function bodies and every stub it read is still the same: what it
// resolved and typed outside the edited files stays (go_ty::TyChecker::take_body_edits). The caller
// has the checker to itself while it holds the pointer; dropping it hands the checker back. For a
// package of very large sources, a caller that holds no checker waits (up to seconds) for the one
// another thread has out rather than build a second. The checker gives detailed messages, as the
// open-file check wants them (costly_pack_checker).
std::shared_ptr<PackChecker> cached_pack_checker(const go_proj::GoProjSnapshot& snap,
                                                 const go_lang::GoPack& pack);
// The checker of a package whose checker is costly to build (very large sources), as
// cached_pack_checker gives it; null for any other package. For work that runs beside requests
// (the open-file check): it shares such a checker with them rather than build a second, and
// leaves the checker of an ordinary package to the requests, which would otherwise find it taken
// while the user types.
std::shared_ptr<PackChecker> costly_pack_checker(const go_proj::GoProjSnapshot& snap,
                                                 const go_lang::GoPack& pack);
// A kept checker for the package, as cached_pack_checker finds one, without building one when
// none is kept: null then.
std::shared_ptr<PackChecker> kept_pack_checker(const go_proj::GoProjSnapshot& snap,
                                               const go_lang::GoPack& pack);
// Frees the kept checkers of the project of `current` made at older versions, and keeps later
// hand-backs of such checkers from staying: a kept checker pins its snapshot, and with it every
// version the project wrote since. The state thread calls it whenever the project moved on.
void drop_stale_checkers(const go_proj::GoProjSnapshot& current);
// Moves the kept checkers that drop_stale_checkers left at older versions over to their
// packages' records in `current`, when those differ only inside function bodies (as a request
// would, see cached_pack_checker), and frees the others. A checker left behind holds the trees of
// the files the edits replaced: while the user types in a very large file with no request in
// between, each kept tree is hundreds of megabytes. The state thread calls it after
// drop_stale_checkers.
void move_stale_checkers(const go_proj::GoProjSnapshot& current);
// How many checkers are kept (for tests).
std::size_t kept_checkers();
// Sets the size of sources from which a package's checker is waited for rather than built twice
// (16 MiB; for tests).
void set_costly_checker_bytes(std::size_t bytes);

// Type-checks the outermost top-level declaration around the node (memoised by the checker), so
// that the types and declaration references of its identifiers are recorded. Nothing for a node
// outside any declaration.
void check_enclosing_top_decl(HandlerChecker& cx, const core::RawNode& node);

// Resolves and type-checks every top-level declaration of a file of the checker's package that
// the checker has not checked yet, so that every identifier of the file is recorded.
void check_file_on_demand(HandlerChecker& cx, const go_lang::GoFile& file);

}  // namespace qelvish::go_query
