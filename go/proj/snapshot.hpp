#pragma once
// A request's pinned view of the Go project database (GoProjSnapshot) and the stub service over
// it (ProjStubProvider), without the database itself: this header names the versioned maps and
// their views but not the concurrent table under them, so code that only passes a snapshot
// around or asks it for stubs stays light. Reading the maps directly needs hash_map.hpp (through
// proj.hpp); the functions at the end read them out of line for code that should not include it.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/url/url.hpp"
#include "core/vdata/hash_map_view.hpp"
#include "go/lang/module/go_pack.hpp"
#include "go/ty/stub/stub.hpp"

namespace qelvish::go_tools {
enum class ModRole : std::uint8_t;
}  // namespace qelvish::go_tools

namespace qelvish::go_proj {

using go_lang::GoFile;
using go_lang::GoPack;
using go_lang::GoPackId;

// A package's record in the package map (pack_data.hpp).
struct PackData;

using PacksMap = vdata::VHashMap<GoPackId, PackData>;
using FilesMap = vdata::VHashMap<url::Url, GoPackId>;
using StubsMap = vdata::VHashMap<GoPackId, std::shared_ptr<const go_ty::Stub>>;
// Their pinned views (the same types as PacksMap::View and so on).
using PacksView = vdata::VHashMapView<GoPackId, PackData>;
using FilesView = vdata::VHashMapView<url::Url, GoPackId>;
using StubsView = vdata::VHashMapView<GoPackId, std::shared_ptr<const go_ty::Stub>>;

struct ProjIdxsView;

// The stub service over one pinned version of the stubs map.
class ProjStubProvider final : public go_ty::StubProvider {
 public:
  ProjStubProvider(std::shared_ptr<const go_ty::Stub> universe, StubsView stubs)
      : universe_(std::move(universe)), stubs_(std::move(stubs)) {}
  std::shared_ptr<const go_ty::Stub> get_stub(const GoPackId& id) const override;
  vdata::Version version() const { return stubs_.version(); }

 private:
  std::shared_ptr<const go_ty::Stub> universe_;
  StubsView stubs_;
};

// One request's pinned view of the project.
struct GoProjSnapshot {
  PacksView packs;
  FilesView files;
  std::shared_ptr<const go_ty::Stub> universe;
  StubsView stubs;
  // The indexes pinned at the same version (proj_idxs.hpp), shared by the snapshot's copies.
  std::shared_ptr<const ProjIdxsView> idxs;
  // The project's count of updates that changed more than function bodies (GoProj::decls_gen)
  // when the snapshot was taken: two snapshots with the same count differ at most inside the
  // bodies of functions, so whatever depends on a declaration's own text and the package-level
  // declarations it sees holds in both.
  std::uint64_t decls_gen = 0;

  vdata::Version version() const { return packs.version(); }
  ProjStubProvider stub_provider() const { return ProjStubProvider(universe, stubs); }
};

// The package record of `id` in a pinned package map, or none.
std::optional<PackData> pack_at(const PacksView& packs, const GoPackId& id);
// The package record of `id` in the snapshot, or none.
std::optional<PackData> snap_pack(const GoProjSnapshot& s, const GoPackId& id);
// The package that the file `url` belongs to in the snapshot, or none.
std::optional<GoPackId> snap_file_pack(const GoProjSnapshot& s, const url::Url& url);
// Every package id the snapshot holds, in no particular order.
std::vector<GoPackId> snap_pack_ids(const GoProjSnapshot& s);
// The packages that import `path` (the import index of the snapshot), in no particular order.
std::vector<GoPackId> snap_importers(const GoProjSnapshot& s, const std::string& path);
// The stored stub of `id` (no universe for "builtin"), or null.
std::shared_ptr<const go_ty::Stub> snap_stored_stub(const GoProjSnapshot& s, const GoPackId& id);

// Read side, on a snapshot's `packs` view.
go_tools::ModRole pack_role(const PacksView& packs, const GoPack& pack);
// The next pack of `seq` from `pos` on whose role is Main (empty entries skipped); `pos` moves
// past it. None at the end of the sequence.
std::optional<GoPack> workspace_packs(const PacksView& packs,
                                      std::span<const std::optional<GoPack>> seq, std::size_t& pos);

}  // namespace qelvish::go_proj
