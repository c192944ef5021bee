#include "go/proj/body_edits.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "go/lang/module/body_edit.hpp"

namespace qelvish::go_proj {

namespace {

// Calls f(i) for each entry i of `list` that names a node of an edited file, until f returns
// false (then false); the entries of one file share its URL, so each run of them costs one
// look-up.
template <typename F>
bool for_edited_entries(const std::vector<NavEntry>& list, const UrlSet& edited, F&& f) {
  const url::Url* last = nullptr;
  bool last_edited = false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const NavEntry& e = list[i];
    if (!last || !e.url.same_instance(*last)) {
      last = &e.url;
      last_edited = edited.contains(e.url);
    }
    if (last_edited && !f(i)) return false;
  }
  return true;
}

bool holds_edited(const std::vector<NavEntry>& list, const UrlSet& edited) {
  return !for_edited_entries(list, edited, [](std::size_t) { return false; });
}

// `old` with the entries of the edited files replaced, in order, by those of `fresh` (the entries
// of the edited files alone); false when the two do not name the same things. A list that holds
// no entry of an edited file stays shared with the index it came from.
bool take_nav_entries_again(SharedList<NavEntry>& old, std::span<const NavEntry> fresh,
                            const UrlSet& edited) {
  if (fresh.empty() && !holds_edited(old, edited)) return true;
  std::vector<NavEntry>& list = old.edit();
  std::size_t j = 0;
  const bool same = for_edited_entries(list, edited, [&](std::size_t i) {
    NavEntry& e = list[i];
    if (j == fresh.size() || *fresh[j].name != *e.name) return false;
    e.node = fresh[j].node;
    e.range = fresh[j].range;
    ++j;
    return true;
  });
  return same && j == fresh.size();
}

// The same for groups: only a group that holds an entry of an edited file, or that the edited
// files give entries, changes.
bool take_nav_groups_again(SharedList<NavGroup>& old, std::span<const NavGroup> fresh,
                           const UrlSet& edited) {
  for (const NavGroup& g : fresh)
    if (!NavIdx::find_group(old, *g.ty_name)) return false;
  std::vector<std::size_t> touched;
  for (std::size_t i = 0; i < old.size(); ++i)
    if (NavIdx::find_group(fresh, *old[i].ty_name) || holds_edited(old[i].entries, edited))
      touched.push_back(i);
  if (touched.empty()) return true;
  std::vector<NavGroup>& groups = old.edit();
  for (const std::size_t i : touched) {
    NavGroup& g = groups[i];
    const NavGroup* f = NavIdx::find_group(fresh, *g.ty_name);
    const std::span<const NavEntry> entries =
        f ? std::span<const NavEntry>(f->entries) : std::span<const NavEntry>();
    if (!take_nav_entries_again(g.entries, entries, edited)) return false;
  }
  return true;
}

// Whether a byte may be part of an identifier: ASCII letters, digits and '_', and any byte of a
// multi-byte UTF-8 sequence (letters of other scripts; other symbols only make a word too many).
bool word_byte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x80 || b == '_' || (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') ||
         (b >= 'A' && b <= 'Z');
}

// Adds the words of `text` that overlap [from, to) or touch it (an edit that joins two words
// makes one), as identifiers: the lexer reads a name wherever such a word stands in code, and a
// word in a comment or a string only adds a name too many. Leading digits are left out (a
// number literal), and so are names the index leaves out (add_tree_idents).
void add_words_around(std::string_view text, std::size_t from, std::size_t to,
                      absl::flat_hash_set<std::string>& out) {
  from = std::min(from, text.size());
  to = std::clamp(to, from, text.size());
  while (from > 0 && word_byte(text[from - 1])) --from;
  while (to < text.size() && word_byte(text[to])) ++to;
  for (std::size_t i = from; i < to;) {
    if (!word_byte(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < to && word_byte(text[j])) ++j;
    std::size_t k = i;
    while (k < j && text[k] >= '0' && text[k] <= '9') ++k;
    const std::string_view word = text.substr(k, j - k);
    if (!word.empty() && !starts_lower_or_underscore(word)) out.emplace(word);
    i = j;
  }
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
    if (fn_starts) fn_starts->insert_or_assign(f.url(), *e);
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
    if (f.bodies_skipped()) {
      add_words_around(*f.text(), at->second.changed_from, at->second.changed_to, fresh);
      continue;
    }
    const core::RawNode root = f.ast();
    bool found = false;
    for (auto d = root.first_child(); d && !found; d = d->next_sibling())
      if (d->offset() == at->second.decl_start && !d->is_token()) {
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
