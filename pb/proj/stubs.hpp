#pragma once
// Proto stubs: the summary of one `.proto` file (its package, the messages, enums and services
// it declares under their package-relative qualified names with the node ids of their
// declarations, and the paths it imports publicly), and the versioned map of the stubs of all
// workspace files.
//
// The project update calls PbStubs::update right after PbFileSet::update with the same batch.
// The stubs of added and changed files are computed on the data-parallel pool, each from a
// fresh parse, and applied on the calling thread in the batch's order, so that two runs over
// the same batch give the same map. Mismatches between the batch and the map are logged and
// repaired as in the file set.

#include <cstdint>
#include <memory>
#include <string>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/core/model/raw/node.hpp"
#include "core/vdata/hash_map.hpp"
#include "pb/lang/ast.hpp"
#include "pb/proj/file_set.hpp"

namespace qelvish::pb_proj {

enum class PbTypeKind : std::uint8_t { Message, Enum };

struct PbTypeEntry {
  core::NodeId id;
  PbTypeKind kind = PbTypeKind::Message;
  friend bool operator==(const PbTypeEntry&, const PbTypeEntry&) = default;
};

struct PbStub {
  // The package statement's name, dots included and comments left out; empty without one.
  std::string package;
  // The file the stub was collected from (the URL its tree records).
  std::optional<Url> url;
  // "Outer", "Outer.Inner", "Outer.Inner.Kind" -> declaration; the later of two equal names wins.
  absl::flat_hash_map<std::string, PbTypeEntry> types;
  absl::flat_hash_map<std::string, core::NodeId> services;
  // Paths of the `import public` statements, quotes removed.
  absl::flat_hash_set<std::string> public_imports;
};
using PbStubPtr = std::shared_ptr<const PbStub>;

// The stub of a parsed file. Reads the tree only; any thread.
PbStub collect_stub(const pb_lang::FileRoot& root);

class PbStubs {
 public:
  using StubMap = vdata::VHashMap<Url, PbStubPtr>;

  explicit PbStubs(const vdata::VDataReader& vd) : map_(vd) {}

  // Applies a batch at the current version (state thread, inside a write scope).
  void update(const PbFilesUpd& upd);

  StubMap::View view(const vdata::VSnapshot& s) const { return map_.view(s); }
  const StubMap& map() const { return map_; }
  StubMap& map_mut() { return map_; }

 private:
  StubMap map_;
};

}  // namespace qelvish::pb_proj
