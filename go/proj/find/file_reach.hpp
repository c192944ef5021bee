#pragma once
// Which files of a package can refer to targets that other packages declare.
//
// A file names a package-level declaration of another package only through an import of that
// package: qualified, or unqualified after a dot import, which is an import of it all the same.
// A field or method of a named type T is selected through a value whose type leads to T
// (member_reach.hpp), and every value of a file comes from something the file names: a package it
// imports, whose types lead to T only when it reaches T's package through imports (a dot import
// brings in nothing else), or a package-level declaration of its own package. Such a declaration
// leads to T when what its stub records does (the type of a variable or constant, a signature,
// a type with its fields, methods, type parameters and constraints, an alias), directly or through
// another declaration of the package that leads there. Whatever the stub could not type counts
// as leading.
//
// So, in a package of another path than the targets', a file is read for package-level targets
// only when it imports a declaring package, and for fields and methods only when it imports a
// package that reaches a receiver's package or spells the name of a leading declaration. A file
// that imports "C", or a path that no package of the snapshot has, is always read. Files of the
// declaring path are always read.

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "go/lang/module/go_pack.hpp"
#include "go/proj/find/ref_target.hpp"
#include "go/proj/find/refs_batch.hpp"

namespace qelvish::go_proj::find {

// What one search learns of its targets' packages, shared by the packages it reads side by side.
class TargetReach {
 public:
  // None when every file may refer to one of the targets: a local or universe one, a field of a
  // type without a name. `known`, when given, is an import memo of the search for the package
  // that declares them.
  static std::shared_ptr<TargetReach> make(const GoProjSnapshot& s,
                                           std::span<const RefTargetView> targets,
                                           DepsCtx known = {});

  // Whether files of a package of `path` are all read: it is a path of the targets.
  bool own_path(const std::string& path) const;
  // Whether named types of package `id` may lead to a receiver's package. Thread-safe.
  bool leads(const GoPackId& id);

  const GoProjSnapshot& snapshot() const { return *s_; }
  bool plain(const std::string& path) const { return plain_.contains(path); }
  bool has_members() const { return !members_.empty(); }

 private:
  explicit TargetReach(const GoProjSnapshot& s) : s_(&s) {}

  const GoProjSnapshot* s_;
  absl::flat_hash_set<std::string> plain_;  // paths of the package-level targets
  absl::flat_hash_set<std::string> paths_;  // every path of the targets and receivers
  std::mutex mu_;
  std::vector<DepsCtx> members_;  // per receiver package, its import memo
};

// Which files of one package may refer to the targets.
class FileReach {
 public:
  // Null when every file of `pack` may.
  static std::shared_ptr<FileReach> make(std::shared_ptr<TargetReach> targets,
                                         const go_lang::GoPack& pack);

  // Whether the imports of `file` (one of the package's) let it refer to a target.
  bool imports_reach(const go_lang::GoFile& file);
  // Whether fields or methods are among the targets; only then do leading declarations matter.
  bool has_members() const { return t_->has_members(); }
  // The package-level declarations of the package that lead to a receiver of the targets (worked
  // out on first use); `all` when every declaration counts.
  struct Leading {
    bool all = false;
    std::vector<std::string> names;
  };
  const Leading& leading();

 private:
  FileReach(std::shared_ptr<TargetReach> t, const go_lang::GoPack& pack)
      : t_(std::move(t)), pack_(pack) {}

  std::shared_ptr<TargetReach> t_;
  go_lang::GoPack pack_;
  absl::flat_hash_map<std::string, bool> import_reach_;
  bool leading_done_ = false;
  Leading leading_;
};

}  // namespace qelvish::go_proj::find
