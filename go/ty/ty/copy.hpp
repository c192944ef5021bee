#pragma once
// Copying types, signatures and generic declarations from one table into another.
//
// A copy is a structural rebuild: every part is re-interned in the destination, so the result is
// the destination's id of an equal type, and copying the same thing twice adds nothing the
// second time. Named and Local types are copied as their identity (never followed into their
// declarations). The source is only read and may be shared between threads; the destination
// needs exclusive access. A type nested deeper or larger than the walk bounds (limits.hpp)
// copies as an error type.

#include <memory>

#include "go/ty/table/table.hpp"

namespace qelvish::go_ty {

TyId copy_ty(const TyTable& src, TyId id, TyTable& dst);
SignId copy_sign(const TyTable& src, SignId id, TyTable& dst);
GenericId copy_generic(const TyTable& src, GenericId id, TyTable& dst);

// Many copies from one source into one destination (freezing a stub, importing a package's
// declarations). It remembers what it copied, so a type or signature reached again is not walked
// again; the results are the ids the stateless copies above would give.
class TyCopier {
 public:
  TyCopier(const TyTable& src, TyTable& dst);
  ~TyCopier();
  TyCopier(const TyCopier&) = delete;
  TyCopier& operator=(const TyCopier&) = delete;

  TyId ty(TyId id);
  SignId sign(SignId id);
  GenericId generic(GenericId id);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qelvish::go_ty
