#include "go/code_mods/imports.hpp"
#include "core/core/base/algo.hpp"

#include <string>

#include "core/core/base/fatal.hpp"

#include "go/lang/comments/commented_node.hpp"
#include "go/lang/sc_list/imports.hpp"
#include "go/lang/sc_list/sc_list.hpp"
#include "go/ty/stubbuild/unused_imports.hpp"

namespace qelvish::go_code_mods::imports {

using core::StNode;
using go_lang::CommentedNode;
using go_lang::ImportSpec;

namespace {

bool has_dot(std::string_view p) {
  return p.find('.') != std::string_view::npos;
}

}  // namespace

bool spec_path_less(const std::optional<std::string_view>& a,
                    const std::optional<std::string_view>& b) {
  if (!a || !b) return !a && b;
  if (has_dot(*a) != has_dot(*b)) return !has_dot(*a);
  return *a < *b;
}

// The order the "Sort imports" command and the commands that write imports ask for: the whole
// declaration in two groups, whatever runs the author made. The formatter sorts differently
// (go/fmt/lang/imports.cpp): as gofmt, inside each run of consecutive specs only, since a layout
// must not regroup what the author grouped.
void sort_import_specs(const go_lang::ImportDecl<StNode>& decl, std::vector<StNode>& relayout) {
  struct Item {
    CommentedNode group;
    std::optional<std::string> path;
  };
  const go_lang::ScList list = go_lang::ScList::of_parens(decl.node());
  std::vector<Item> items;
  for (const ImportSpec<StNode>& spec : decl.specs()) {
    std::optional<std::string> path = spec.path();
    items.push_back(Item{list.remove(spec), std::move(path)});
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return spec_path_less(a.path, b.path); });
  go_lang::imports::make_grouped(decl);
  const go_lang::ScList grouped = go_lang::ScList::of_parens(decl.node());
  for (std::size_t i = 0; i < items.size(); ++i) {
    grouped.append_import_spec(items[i].group);
    if (i == 0) continue;
    const auto& prev = items[i - 1].path;
    const auto& cur = items[i].path;
    if (prev && cur && !has_dot(*prev) && has_dot(*cur))
      items[i].group.start().insert_before(
          decl.node().model().new_token(raw(go_lang::GoTokenKind::Ws), "\n"));
  }
  relayout.push_back(decl.node());
}

namespace {

// Whether a blank line stands between the previous spec (with its attached comments) and
// `spec`'s group: such a line ends a run of specs, which gofmt sorts on its own.
bool blank_line_before(const CommentedNode& group) {
  int lines = 0;
  for (auto t = group.prev_sibling(); t; t = t->prev_sibling()) {
    if (go_lang::ImportSpec<StNode>::can_cast(*t)) break;
    if (!t->is_token_of(raw(go_lang::GoTokenKind::Ws)) &&
        !t->is_token_of(raw(go_lang::GoTokenKind::Semicolon)))
      break;
    const std::string text = t->text();
    lines += static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
  return lines >= 2;
}

}  // namespace

void sort_runs(const go_lang::ImportDecl<StNode>& decl, std::size_t old_count) {
  // A lone spec is in order, and keeps its form (`import "fmt"`).
  if (old_count <= 1 && decl.specs().size() == old_count) return;
  struct Item {
    CommentedNode group;
    std::string path;
  };
  std::vector<std::vector<Item>> runs;
  std::vector<Item> added;
  const go_lang::ScList list = go_lang::ScList::of_parens(decl.node());
  std::size_t i = 0;
  std::vector<std::pair<CommentedNode, bool>> groups;  // with "starts a run"
  for (const ImportSpec<StNode>& spec : decl.specs()) {
    CommentedNode g = CommentedNode::collect(spec.node());
    groups.emplace_back(g, i == 0 || (i < old_count && blank_line_before(g)));
    ++i;
  }
  i = 0;
  for (const ImportSpec<StNode>& spec : decl.specs()) {
    Item item{list.remove(spec), spec.path().value_or("")};
    if (i >= old_count)
      added.push_back(std::move(item));
    else {
      if (groups[i].second || runs.empty()) runs.emplace_back();
      runs.back().push_back(std::move(item));
    }
    ++i;
  }
  // gofmt sorts each run by path; equal paths keep their order.
  for (std::vector<Item>& run : runs)
    std::stable_sort(run.begin(), run.end(),
                     [](const Item& a, const Item& b) { return a.path < b.path; });
  for (Item& a : added) {
    // The first run of its kind (standard library or not), else a run of its own at the end.
    auto run = std::find_if(runs.begin(), runs.end(), [&](const std::vector<Item>& r) {
      return std::any_of(r.begin(), r.end(),
                         [&](const Item& x) { return has_dot(x.path) == has_dot(a.path); });
    });
    if (run == runs.end()) {
      runs.emplace_back();
      run = std::prev(runs.end());
    }
    auto at =
        std::find_if(run->begin(), run->end(), [&](const Item& x) { return a.path < x.path; });
    run->insert(at, std::move(a));
  }
  go_lang::imports::make_grouped(decl);
  const go_lang::ScList grouped = go_lang::ScList::of_parens(decl.node());
  for (std::size_t r = 0; r < runs.size(); ++r)
    for (std::size_t k = 0; k < runs[r].size(); ++k) {
      grouped.append_import_spec(runs[r][k].group);
      if (r > 0 && k == 0)
        runs[r][k].group.start().insert_before(
            decl.node().model().new_token(raw(go_lang::GoTokenKind::Ws), "\n"));
    }
}

}  // namespace qelvish::go_code_mods::imports

namespace qelvish::go_code_mods {

using core::StNode;

std::optional<go_lang::ImportDecl<StNode>> add_imports(const StNode& root,
                                                       std::vector<NewImport> imports) {
  go_lang::imports::ImportRequest req;
  req.reserve(imports.size());
  for (NewImport& i : imports)
    req.push_back(go_lang::imports::ImportEntry{std::move(i.path), std::move(i.alias)});
  std::size_t old_count = 0;
  for (auto c = root.first_child(); c; c = c->next_sibling())
    if (auto d = go_lang::ImportDecl<StNode>::cast_ref(*c)) {
      old_count = d->specs().size();
      break;
    }
  auto done = go_lang::imports::add_import(root, std::move(req));
  // A plan never holds an empty alias or a path that makes no spec.
  if (!done) core::fatal("imports: " + done.error().message);
  if (*done && (*done)->specs().size() > old_count) imports::sort_runs(**done, old_count);
  return *done;
}

void update_imports(const go_ty::StubProvider& stubs, const go_lang::StGoPack& pack,
                    std::span<const url::Url> urls, std::vector<std::vector<StNode>>& reprint) {
  if (reprint.size() != urls.size()) core::fatal("imports: one reprint list per file expected");
  for (const url::Url& url : urls)
    if (!pack.file_by_url(url)) core::fatal("imports: no file " + std::string(url.as_str()));
  const auto unused = go_ty::find_unused_imports(pack, urls, stubs);
  for (std::size_t i = 0; i < urls.size(); ++i) {
    go_ty::remove_import_specs(pack, urls[i], unused[i], reprint[i]);
    auto file = pack.file_by_url(urls[i]);
    if (!file) core::fatal("imports: no file " + std::string(urls[i].as_str()));
    const StNode root = file->ast();
    const go_lang::ScList list = go_lang::ScList::of_root(root);
    for (auto c = root.first_child(); c; c = c->next_sibling()) {
      auto decl = go_lang::Decl<StNode>::cast_ref(*c);
      if (!decl) continue;
      if (c->is_composite(go_lang::raw(go_lang::GoNodeKind::PackDecl))) continue;
      auto imp = go_lang::ImportDecl<StNode>::cast_ref(*c);
      if (!imp) break;
      sort_import_specs(*imp, reprint[i]);
      list.insert_nodes_after(*decl);
    }
  }
}

void update_imports(const go_ty::StubProvider& stubs, const go_lang::StGoPack& pack,
                    const url::Url& url, std::vector<StNode>& reprint) {
  std::vector<std::vector<StNode>> lists(1);
  lists.front() = std::move(reprint);
  update_imports(stubs, pack, std::span(&url, 1), lists);
  reprint = std::move(lists.front());
}

}  // namespace qelvish::go_code_mods
