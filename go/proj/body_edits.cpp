#include "go/proj/body_edits.hpp"

#include <span>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "go/lang/module/body_edit.hpp"

namespace qelvish::go_proj {

namespace {

// `old` with the entries of the edited files replaced, in order, by those of `fresh` (the entries
// of the edited files alone); false when the two do not name the same things.
bool take_nav_entries_again(std::vector<NavEntry>& old, std::span<const NavEntry> fresh,
                            const UrlSet& edited) {
  std::size_t j = 0;
  for (NavEntry& e : old) {
    if (!edited.contains(e.url)) continue;
    if (j == fresh.size() || *fresh[j].name != *e.name) return false;
    e.node = fresh[j].node;
    e.range = fresh[j].range;
    ++j;
  }
  return j == fresh.size();
}

bool take_nav_groups_again(std::vector<NavGroup>& old, std::span<const NavGroup> fresh,
                           const UrlSet& edited) {
  for (const NavGroup& g : fresh)
    if (!NavIdx::find_group(old, *g.ty_name)) return false;
  for (NavGroup& g : old) {
    const NavGroup* f = NavIdx::find_group(fresh, *g.ty_name);
    const std::span<const NavEntry> entries =
        f ? std::span<const NavEntry>(f->entries) : std::span<const NavEntry>();
    if (!take_nav_entries_again(g.entries, entries, edited)) return false;
  }
  return true;
}

}  // namespace

std::optional<UrlSet> body_edited_files(const GoProj& proj, const GoPackId& id,
                                        FnStarts* fn_starts) {
  const vdata::Version now = proj.pack_set.packs.reader().version();
  if (now == 0) return std::nullopt;
  auto before = get_pack_data(*proj.pack_set.packs.contents(), id, now - 1);
  auto after = proj.pack_set.packs.get_current(id);
  if (!before || !before->pack || !after || !after->pack) return std::nullopt;
  const GoPack& old = *before->pack;
  const GoPack& pack = *after->pack;
  if (old.name() != pack.name() || !(old.lang() == pack.lang()) ||
      old.files().size() != pack.files().size())
    return std::nullopt;
  UrlSet edited;
  for (const GoFile& f : pack.files()) {
    std::optional<GoFile> was = old.file_by_url(f.url());
    if (!was) return std::nullopt;
    if (was->same_record(f)) continue;
    if (was->pack_name() != f.pack_name() || was->imports() != f.imports() ||
        was->in_build() != f.in_build())
      return std::nullopt;
    const std::optional<go_lang::BodyEdit> e = go_lang::body_only_edit(*was, f);
    if (!e) return std::nullopt;
    edited.insert(f.url());
    if (fn_starts) fn_starts->insert_or_assign(f.url(), e->decl_start);
  }
  if (edited.empty()) return std::nullopt;
  return edited;
}

std::optional<NavIdx> nav_idx_read_again(const NavIdx& old, const GoPack& pack,
                                         const UrlSet& edited) {
  std::vector<GoFile> files;
  for (const GoFile& f : pack.files())
    if (edited.contains(f.url())) files.push_back(f);
  const NavIdx fresh = NavIdx::build(pack.with_files(std::move(files)));
  NavIdx out = old;
  if (!take_nav_entries_again(out.types, fresh.types, edited) ||
      !take_nav_entries_again(out.aliases, fresh.aliases, edited) ||
      !take_nav_entries_again(out.vars, fresh.vars, edited) ||
      !take_nav_entries_again(out.funcs, fresh.funcs, edited) ||
      !take_nav_groups_again(out.methods, fresh.methods, edited) ||
      !take_nav_groups_again(out.fields, fresh.fields, edited))
    return std::nullopt;
  return out;
}

std::optional<absl::flat_hash_set<std::string>> idents_with_edits(
    const absl::flat_hash_set<std::string>& old, const GoPack& pack, const FnStarts& fn_starts) {
  absl::flat_hash_set<std::string> fresh;
  for (const GoFile& f : pack.files()) {
    auto at = fn_starts.find(f.url());
    if (at == fn_starts.end() || f.pack_name() != pack.name()) continue;
    const core::RawNode root = f.ast();
    bool found = false;
    for (auto d = root.first_child(); d && !found; d = d->next_sibling())
      if (d->offset() == at->second && !d->is_token()) {
        add_subtree_idents(d->tree(), d->id(), fresh);
        found = true;
      }
    // Not where the edit said: the whole tree is read.
    if (!found) add_tree_idents(root.tree(), fresh);
  }
  bool gains = false;
  for (const std::string& s : fresh)
    if (!old.contains(s)) {
      gains = true;
      break;
    }
  if (!gains) return std::nullopt;
  absl::flat_hash_set<std::string> out = old;
  out.insert(fresh.begin(), fresh.end());
  return out;
}

}  // namespace qelvish::go_proj
