#pragma once
// Reference counts of the top-level declarations of a package, shared by the reference lenses
// and the inlay hints and kept from one project version to the next.
//
// What a declaration's text refers to depends only on that text while the package-level
// declarations it sees stay the same, which holds between two snapshots of the same
// GoProjSnapshot::decls_gen (they differ only inside function bodies). So the store keeps, per
// declaring package, the counts by place: for every file of the packages searched its text, and
// per top-level declaration holding references how many go to each target. When a request comes
// with a newer version of the same generation, only the declarations of changed files that lie
// in their changed part are matched again, and the packages that now mention a target name for
// the first time are searched (looked for only when a package not searched yet gained
// identifiers: imports stay within a generation); targets never counted before are counted over
// their packages. A
// newer generation starts afresh. A lens request and the hint requests for the windows of one
// text thus count each declaration once, and an edit inside a function body costs what that
// function refers to.
//
// A target whose count a search left out (a possible reference in a skipped function body, see
// find::get_ref_counts_opt) is remembered as such and left out until the generation changes.
// Any thread; one count runs at a time. A cancelled count answers find::kCancelledMsg and
// forgets the package's counts.

#include <expected>
#include <memory>

#include "go/proj/find/refs_batch.hpp"

namespace qelvish::go_ls::lenses::overlays {

class RefCountStore {
 public:
  RefCountStore();
  ~RefCountStore();
  RefCountStore(const RefCountStore&) = delete;
  RefCountStore& operator=(const RefCountStore&) = delete;

  // The counts of `targets`, declared in package `pid`, as of `snap`: every target but those
  // left out.
  std::expected<go_proj::find::RefCounts, core::Error> get(
      const go_proj::GoProjSnapshot& snap, const go_lang::GoPackId& pid,
      const go_proj::find::RefTargetSet& targets, const go_proj::find::CancelCheck& cancelled);

  // How many top-level declarations the last get() matched (for tests).
  std::size_t last_matched() const;
  // Whether the last get() looked for the packages that may refer to the targets (for tests).
  bool last_searched_packs() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

// The store of the process.
RefCountStore& shared_ref_counts();

}  // namespace qelvish::go_ls::lenses::overlays
