/*
 * Builds the interface-name, identifier and import indexes of a package, and gathers them with the
 * navigation, documentation and deprecation indexes into one record. Interface names come from the
 * built files alone, while identifiers and imports come from each file that bears the package's
 * name. build_pack_idx_records runs the record builder for many packages in parallel. Identifiers
 * pass through add_ident whether they come from a flat scan, a tree walk or the text of a skipped
 * body, so one filter holds for all three.
 */
#include "go/proj/idxs/intfcs.hpp"

#include <algorithm>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <absl/container/flat_hash_set.h>

#include "core/core/model/raw/raw_ref.hpp"
#include "go/lang/ast/ast.hpp"
#include "go/lang/module/skipped_bodies.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/proj/idxs/decl_walk.hpp"
#include "go/proj/idxs/files.hpp"
// add_subtree_idents, declared with the body edits that use it.
#include "go/proj/body_edits.hpp"

namespace qelvish::go_proj {

namespace {

using core::RawRef;
using decl_walk::first_id_text;

void add_ident(absl::flat_hash_set<std::string>& out, std::string_view text) {
  if (text.empty() || starts_lower_or_underscore(text)) return;
  out.emplace(text);
}

// A skipped function body (huge files keep each as one token) holds its identifiers as text:
// they are lexed, so that a package whose only mention of a name is inside such a body is still
// picked by a search for it.
void add_skipped_body_idents(absl::flat_hash_set<std::string>& out, std::string_view body) {
  go_lang::for_each_body_ident(body, [&](std::string_view id) { add_ident(out, id); });
}

constexpr std::uint8_t kSkippedBody = go_lang::raw(go_lang::GoTokenKind::SkippedBody);

}  // namespace

bool starts_lower_or_underscore(std::string_view s) {
  if (s.empty()) return false;
  const auto b = static_cast<unsigned char>(s[0]);
  if (b == '_' || (b >= 'a' && b <= 'z')) return true;
  // ASCII is decided without ICU: "Foo" is kept by the index and "foo" is not.
  if (b < 0x80) return false;
  int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
  // U8_NEXT gives a negative value for ill-formed UTF-8, which counts as not lower-case, so such a
  // name is kept. "é" is true here; "世" has no case and is false.
  return c >= 0 && u_hasBinaryProperty(c, UCHAR_LOWERCASE);
}

void add_tree_idents(const core::RawTree& t, absl::flat_hash_set<std::string>& out) {
  if (t.root().is_null()) return;
  const core::Lang& lang = t.lang();
  // The flat scan visits entries in arena order, which is enough because the result is a set.
  if (!t.modified()) {
    for (std::uint32_t i = 0; i < t.node_count(); ++i) {
      const core::NodeEntry& e = t.entry(core::NodeId{i});
      if (e.state == 0 || e.tag != lang.token_tag) continue;
      if (e.token_kind == lang.id_token)
        add_ident(out, t.token_text(core::NodeId{i}));
      else if (e.token_kind == kSkippedBody)
        add_skipped_body_idents(out, t.token_text(core::NodeId{i}));
    }
    return;
  }
  add_subtree_idents(t, t.root(), out);
}

// Walks just the nodes reachable from `node`, so it also serves a part of a tree. It adds to `out`
// and never removes from it.
void add_subtree_idents(const core::RawTree& t, core::NodeId node,
                        absl::flat_hash_set<std::string>& out) {
  if (node.is_null()) return;
  const core::Lang& lang = t.lang();
  core::IdDescendants d(t, node);
  for (core::NodeId id = d.next(); !id.is_null(); id = d.next()) {
    if (t.kind(id).is_token_of(lang.id_token))
      add_ident(out, t.token_text(id));
    else if (t.kind(id).is_token_of(kSkippedBody))
      add_skipped_body_idents(out, t.token_text(id));
  }
}

IntfcsIdx IntfcsIdx::build(go_lang::GoPack pack) {
  IntfcsIdx idx;
  for_each_built_file(pack, [&](const go_lang::GoFile&, const core::RawNode& root_node) {
    const RawRef root(root_node);
    for (auto c = root.first_child(); c; c = c->next_sibling()) {
      if (!go_lang::TyDecl<RawRef>::can_cast(*c)) continue;
      for (auto s = c->first_child(); s; s = s->next_sibling()) {
        if (!go_lang::TyDefSpec<RawRef>::can_cast(*s)) continue;
        auto ty = go_lang::child<go_lang::Type>(*s);
        // Looks at the type written in the spec itself: `type A interface{}` is listed, but `type
        // B A` is not, although its underlying type is an interface. Aliases were passed over
        // above.
        if (ty && ty->kind() == go_lang::TypeVariant::IntfcType)
          idx.names.emplace_back(first_id_text(*s));
      }
    }
  });
  // unique drops only neighbours, so the sort has to come first. A name can repeat when two files
  // declare it.
  std::stable_sort(idx.names.begin(), idx.names.end());
  idx.names.erase(std::unique(idx.names.begin(), idx.names.end()), idx.names.end());
  idx.names.shrink_to_fit();
  return idx;
}

IdentIdx IdentIdx::build(go_lang::GoPack pack) {
  IdentIdx idx;
  idx.pack = share_pack_id(pack.pid());
  for_each_pack_file(pack, [&](const go_lang::GoFile&, const core::RawNode& root) {
    add_tree_idents(root.tree(), idx.idents);
  });
  return idx;
}

ImportIdx ImportIdx::build(go_lang::GoPack pack) {
  ImportIdx idx;
  for_each_pack_file(pack, [&](const go_lang::GoFile&, const core::RawNode& root_node) {
    const RawRef root(root_node);
    for (auto c = root.first_child(); c; c = c->next_sibling()) {
      if (!go_lang::ImportDecl<RawRef>::can_cast(*c)) continue;
      for (auto s = c->first_child(); s; s = s->next_sibling()) {
        auto spec = go_lang::ImportSpec<RawRef>::cast(*s);
        if (!spec) continue;
        // A new path starts at zero, so two files that import "fmt" leave a count of 2. A spec
        // whose path cannot be read is not counted.
        if (auto path = spec->path()) ++idx.imports[*path];
      }
    }
  });
  idx.imports.rehash(0);
  idx.pack = share_pack_id(pack.pid());
  return idx;
}

// An inactive package leaves file_idxs empty, so readers must test it; intfcs is set in both
// cases.
PackIdxRecord build_pack_idxs(go_lang::GoPack pack, bool active) {
  PackIdxRecord r{pack.pid(), std::nullopt, nullptr};
  if (active) {
    FileIdxs f;
    f.nav = std::make_shared<const NavIdx>(NavIdx::build(pack));
    f.docs = std::make_shared<const DocIdx>(DocIdx::build(pack));
    f.deprs = std::make_shared<const DeprIdx>(DeprIdx::build(pack));
    f.idents = IdentIdx::build(pack);
    f.imports = ImportIdx::build(pack);
    r.file_idxs = std::move(f);
  }
  // Last, because it moves `pack` away; the builders above took copies.
  r.intfcs = std::make_shared<const IntfcsIdx>(IntfcsIdx::build(std::move(pack)));
  return r;
}

std::vector<PackIdxRecord> build_pack_idx_records(std::span<const PackIdxJob> jobs) {
  // One slot per job, written by its own task: no lock is needed and the order of `jobs` is kept
  // however the tasks finish.
  std::vector<std::optional<PackIdxRecord>> out(jobs.size());
  // While this thread waits for the loop, isolation keeps it from picking up unrelated outer
  // tasks, which would otherwise run nested inside this call.
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(std::size_t(0), jobs.size(), std::size_t(1), [&](std::size_t i) {
      out[i] = build_pack_idxs(jobs[i].pack.convert_to_shared(), jobs[i].active);
    });
  });
  std::vector<PackIdxRecord> records;
  records.reserve(out.size());
  // Each slot is filled by now: the loop covers every index, and an exception from a task would
  // have left the function before this point.
  for (auto& r : out) records.push_back(std::move(*r));
  return records;
}

}  // namespace qelvish::go_proj
