#pragma once
// Which packages can refer to the declarations of another package.
//
// Outside its path, a declaration with an unexported name is never referred to, and a
// package-level one only by the packages that import its package. A field or method of a named
// type T is selected only through a value whose type leads to T: T itself, a pointer, slice,
// map... of it, a struct that embeds it, a type whose exported methods or fields give one. Every
// type a package sees comes from the exported declarations of the packages it imports (its own
// declarations are built from them). So the package may refer to T's members only when the
// exported declarations of one of its imports lead to T, following exported fields, embedded
// fields, exported methods, signatures, element types, type arguments and constraints, through
// named types of any package that reaches T's package through imports (no other package can name
// T). A call through an interface refers to the interface's method, not to T's: values held as
// interfaces do not lead to T.
//
// An unexported type that no exported declaration leads to is thus seen only in its own path
// (whose test files may export more); an exported one, only by the packages that import its
// package or a package whose exported declarations lead to it. Files that the build leaves out
// count with the imports they spell.
//
// One instance serves one search on one thread, keeping what it learnt of each package.

#include <memory>

#include "go/proj/find/ref_target.hpp"

namespace qelvish::go_proj::find {

class MemberReach {
 public:
  explicit MemberReach(const GoProjSnapshot& s);
  ~MemberReach();
  MemberReach(const MemberReach&) = delete;
  MemberReach& operator=(const MemberReach&) = delete;

  // Whether files of package `p` may refer to `t`: always for a target of p's path or one that no
  // package-level declaration owns (locals, labels, the universe's names).
  bool may_refer(const GoPackId& p, const RefTargetView& t);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace qelvish::go_proj::find
