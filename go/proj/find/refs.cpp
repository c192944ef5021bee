// Reference search: choosing the packages, the per-package pre-filter and matching, and the
// parallel fan-out.

#include "go/proj/find/refs.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/core/base/log.hpp"
#include "core/core/base/memory.hpp"
#include "go/lang/module/body_edit.hpp"
#include "go/lang/module/predeclared.hpp"
#include "go/lang/module/skipped_bodies.hpp"
#include "go/proj/find/file_reach.hpp"
#include "go/proj/find/member_reach.hpp"
#include "go/proj/find/refs_batch.hpp"
#include "go/proj/find/search_trees.hpp"
#include "go/proj/proj.hpp"
#include "go/ty/resolve/syntax.hpp"
#include "go/ty/stubbuild/stub_build.hpp"

namespace qelvish::go_proj::find {

namespace {

using core::RawNode;
using go_lang::GoNodeKind;
using go_lang::GoPack;
using go_lang::GoTokenKind;
namespace syn = go_ty::syn;

const log::Logger& refs_log() {
  static const log::Logger lg = log::get("qelvish_go_proj::find");
  return lg;
}

core::Error cancelled_error() {
  return core::Error(std::string(kCancelledMsg));
}

bool is_cancelled(const CancelCheck& c) {
  return c && c();
}

bool is_top_decl(const RawNode& n) {
  return syn::is(n, GoNodeKind::ImportDecl) || syn::is(n, GoNodeKind::TyDecl) ||
         syn::is(n, GoNodeKind::VarDecl) || syn::is(n, GoNodeKind::FnDecl) ||
         syn::is(n, GoNodeKind::PackDecl) || syn::is(n, GoNodeKind::ErrDecl);
}

bool ident_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c >= 0x80;
}

std::vector<NodeCtx> to_ctxs(const GoPack& pack, std::vector<RawNode> nodes) {
  std::vector<NodeCtx> out;
  out.reserve(nodes.size());
  for (RawNode& n : nodes) out.push_back(go_lang::node_ctx(pack, n));
  return out;
}

std::optional<GoPack> loaded_pack(const GoProjSnapshot& s, const GoPackId& id) {
  auto pd = s.packs.get(id);
  if (!pd || !pd->pack) return std::nullopt;
  return pd->pack;
}

bool imports(const GoPack& pack, const GoPackId& id) {
  return any_import(pack, [&](const GoPackId& i) { return i == id; });
}

// The first error of work that runs on several pool threads.
class FirstError {
 public:
  void set(core::Error e) {
    std::lock_guard lock(mu_);
    if (!e_) e_ = std::move(e);
  }
  std::optional<core::Error> take() {
    std::lock_guard lock(mu_);
    return std::exchange(e_, std::nullopt);
  }

 private:
  std::mutex mu_;
  std::optional<core::Error> e_;
};

// The indexes 0..weights.size() by decreasing weight (stable). Work items of very different sizes
// run side by side in this order, so that the largest start first instead of finishing alone.
std::vector<std::size_t> largest_first(std::span<const std::size_t> weights) {
  std::vector<std::size_t> order(weights.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return weights[a] > weights[b]; });
  return order;
}

// Runs `one(i)` for each index of `order` on the pool, starting them in that order whichever
// thread runs them. A plain parallel_for hands each thread a range of the order: a thread that
// steals takes the far end of it, the smallest items first, and an item in the middle of a range
// waits for the large one before it on the same thread, so a mid-sized item could start only
// after the largest had finished and end alone. Here every task claims the next item instead.
template <typename Fn>
void each_in_order(std::span<const std::size_t> order, Fn&& one) {
  std::atomic<std::size_t> next = 0;
  tbb::parallel_for(
      std::size_t{0}, order.size(),
      [&](std::size_t) { one(order[next.fetch_add(1, std::memory_order_relaxed)]); },
      tbb::simple_partitioner());
}

// The source size of a package's files.
std::size_t source_bytes(const GoPack& pack) {
  std::size_t n = 0;
  for (const auto& f : pack.files())
    if (const core::SharedStr& text = f.source_text()) n += text->size();
  return n;
}

// Runs `one` for every package on the pool, the largest first (by their source), and
// concatenates the lists in package order. A package that started last on a thread busy with
// others would end alone: the package that declares the targets, matched in most of its
// declarations, takes longer than all the others. The searches here are isolated: a thread that
// waits for its packages takes no unrelated pool job (a stub build, another request's work),
// which would hold its answer for as long as that job runs.
template <typename T, typename Fn>
std::vector<std::vector<T>> per_pack(const std::vector<GoPack>& packs, Fn one) {
  std::vector<std::vector<T>> parts(packs.size());
  std::vector<std::size_t> bytes(packs.size());
  for (std::size_t i = 0; i < packs.size(); ++i) bytes[i] = source_bytes(packs[i]);
  const std::vector<std::size_t> order = largest_first(bytes);
  const bool contained = core::ContainScope::active();
  tbb::this_task_arena::isolate([&] {
    each_in_order(order, [&](std::size_t i) {
      core::ContainScope::inherit(contained, [&] { parts[i] = one(packs[i]); });
    });
  });
  return parts;
}

}  // namespace

core::Error skipped_bodies_error(const url::Url& file) {
  return core::Error("find: " + file.last_segment() + std::string(kSkippedBodiesMsgTail));
}

bool is_skipped_bodies_error(const core::Error& e) {
  return e.message.starts_with("find: ") && e.message.ends_with(kSkippedBodiesMsgTail);
}

namespace {

// How a target name is used by the targets of one search: as the name of a package-level or
// local declaration, of a field, of a method, or several of these.
struct NameUse {
  bool plain = false;
  bool field = false;
  bool method = false;
};
// The target names of one search. Most identifiers of a text have a length no name has, so the
// lengths are looked at before the map.
struct Names {
  absl::flat_hash_map<std::string_view, NameUse> uses;
  std::uint64_t lengths = 0;  // bit n: a name of n bytes (bit 63: one of 63 bytes or more)

  static std::uint64_t length_bit(std::size_t n) {
    return std::uint64_t{1} << std::min<std::size_t>(n, 63);
  }
  std::size_t size() const { return uses.size(); }
  const NameUse* find(std::string_view id) const {
    if (!(lengths & length_bit(id.size()))) return nullptr;
    auto it = uses.find(id);
    return it == uses.end() ? nullptr : &it->second;
  }
};

Names names_of(std::span<const RefTargetView> targets) {
  Names names;
  for (const RefTargetView& t : targets) {
    const std::string_view name = ref_name(t);
    names.lengths |= Names::length_bit(name.size());
    NameUse& u = names.uses[name];
    if (t.get_if<RefTargetView::Field>())
      u.field = true;
    else if (t.get_if<RefTargetView::Method>())
      u.method = true;
    else
      u.plain = true;
  }
  return names;
}

// Whether the text holds one of the names as a whole identifier-like run (comments and strings
// included). A few names are looked for one by one; many, with one pass over the text.
bool mentions_any(std::string_view text, const Names& names) {
  constexpr std::size_t kFewNames = 4;
  if (names.size() <= kFewNames) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (const auto& [name, use] : names.uses) {
      if (name.empty()) continue;
      for (std::size_t at = text.find(name); at != std::string_view::npos;
           at = text.find(name, at + 1)) {
        const std::size_t end = at + name.size();
        if ((at == 0 || !ident_byte(p[at - 1])) && (end == text.size() || !ident_byte(p[end])))
          return true;
      }
    }
    return false;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    if (!ident_byte(p[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < n && ident_byte(p[i])) ++i;
    if (names.find(text.substr(start, i - start))) return true;
  }
  return false;
}

// What an identifier that spells a target name needs before its recorded reference can be
// read. Name resolution binds every identifier but two kinds, which only the type checker
// binds: the name of a selector `x.f` whose operand is not a package (a field or method), and
// a composite-literal key `{f: v}` (a field of a struct literal, else the value the resolver
// bound). So a field name counts only in those two places, a method name only as a selector,
// and a plain name needs resolution, and the type of its literal when it is a key.
enum class Need : std::uint8_t { Nothing, Resolve, Sel, Key };

struct Hit {
  std::uint32_t offset;
  Need need;
};

// The hits among the identifiers `ids` of `text` (whose first byte is at `base` of the file's
// text) that lie in [from, to) of the file's text, in text order. A plain name after a dot is a
// reference only as a qualified identifier `pkg.Name`, whose qualifier is an identifier that no
// dot precedes.
void add_hits(const TextIdents& ids, std::string_view text, std::uint32_t base, const Names& names,
              std::uint32_t from, std::uint32_t to, std::vector<Hit>& hits) {
  for (const auto& [name, use] : names.uses)
    ids.each(text, name, [&](std::uint32_t at, std::uint8_t flags) {
      at += base;
      if (at < from || at >= to) return;
      const bool sel = flags & TextIdents::kSel;
      const bool qualified = flags & TextIdents::kQualified;
      const bool key = flags & TextIdents::kKey;
      Need need = Need::Nothing;
      if (use.plain && (!sel || qualified)) need = key ? Need::Key : Need::Resolve;
      if ((use.field || use.method) && sel) need = std::max(need, Need::Sel);
      if (use.field && key && !sel) need = std::max(need, Need::Key);
      if (need != Need::Nothing) hits.push_back(Hit{at, need});
    });
  std::sort(hits.begin(), hits.end(),
            [](const Hit& a, const Hit& b) { return a.offset < b.offset; });
}

// The identifiers of a file's text that spell a target name and need something, in text order.
// The text is lexed only when it mentions a name, and its identifiers are kept for the next
// searches (search_trees.hpp).
std::vector<Hit> scan_hits(const core::SharedStr& text, const Names& names) {
  std::vector<Hit> hits;
  std::shared_ptr<const TextIdents> ids = search_trees().kept_idents(text);
  if (!ids) {
    if (!text || !mentions_any(*text, names)) return hits;
    ids = search_trees().idents(text);
  }
  add_hits(*ids, *text, 0, names, 0, UINT32_MAX, hits);
  return hits;
}

// Whether the text spells one of the names as an identifier (kept identifiers are looked up).
bool spells_any(const core::SharedStr& text, const Names& names) {
  if (!text) return false;
  if (std::shared_ptr<const TextIdents> ids = search_trees().kept_idents(text)) {
    for (const auto& [name, use] : names.uses) {
      bool found = false;
      ids->each(*text, name, [&](std::uint32_t, std::uint8_t) { found = true; });
      if (found) return true;
    }
    return false;
  }
  return mentions_any(*text, names);
}

std::atomic<bool> file_reach_on{true};

// What a search learns of its targets' reach (file_reach.hpp); null when it reads every file.
std::shared_ptr<TargetReach> target_reach(const GoProjSnapshot& s,
                                          std::span<const RefTargetView> targets,
                                          DepsCtx known = {}) {
  if (!file_reach_on.load(std::memory_order_relaxed)) return nullptr;
  return TargetReach::make(s, targets, std::move(known));
}

// The files of a package that may refer to one of the targets, asked of files with a hit only;
// empty when every file may.
FileFilter reach_filter(std::shared_ptr<TargetReach> targets, const GoPack& pack) {
  std::shared_ptr<FileReach> reach = FileReach::make(std::move(targets), pack);
  if (!reach) return {};
  auto leading = std::make_shared<std::optional<Names>>();
  return [reach, leading](const go_lang::GoFile& file) {
    if (reach->imports_reach(file)) return true;
    if (!reach->has_members()) return false;
    const FileReach::Leading& l = reach->leading();
    if (l.all) return true;
    if (!*leading) {
      Names& n = leading->emplace();
      for (const std::string& name : l.names) {
        n.lengths |= Names::length_bit(name.size());
        n.uses[name].plain = true;
      }
    }
    return spells_any(file.source_text(), **leading);
  };
}

// The hits of a file whose top-level declarations `decls` picks, in those declarations only: a
// parsed file is lexed from the first picked declaration to the end of the last (a declaration
// starts and ends between tokens), so that a search of the declarations an edit touched does
// not lex the whole of a large file. An unparsed file is scanned whole, as it would have to be
// parsed to find its declarations.
std::vector<Hit> scan_decl_hits(const go_lang::GoFile& file, const Names& names,
                                const DeclFilter& decls) {
  const core::SharedStr& text = file.source_text();
  if (!file.parsed() || !text) return scan_hits(text, names);
  std::uint32_t from = UINT32_MAX, to = 0, pos = 0;
  const RawNode root = file.ast();
  for (auto d = root.first_child(); d; d = d->next_sibling()) {
    const std::uint32_t at = pos;
    pos += d->len();
    if (!is_top_decl(*d) || !decls(file, at, d->len())) continue;
    from = std::min(from, at);
    to = pos;
  }
  std::vector<Hit> hits;
  if (from >= to || to > text->size()) return hits;
  if (std::shared_ptr<const TextIdents> kept = search_trees().kept_idents(text)) {
    add_hits(*kept, *text, 0, names, from, to, hits);
    return hits;
  }
  const std::string_view part = std::string_view(*text).substr(from, to - from);
  if (!mentions_any(part, names)) return hits;
  add_hits(TextIdents(part), part, from, names, from, to, hits);
  return hits;
}

// The files of a package that a search reads: the member files with a hit. A file without one
// has no identifier that could refer to a target, so it is never parsed; the names it declares
// come from the package's stub. The part holds copies of the package's records: the snapshot's
// tree where its record holds one, else a tree a search kept, else none yet (`fresh`: parsed by
// this search and kept for the next ones).
struct PackPart {
  GoPack part;
  bool all = false;       // every file of the package
  std::size_t bytes = 0;  // the source size of the files
  // Per file of `part`, its hits.
  std::vector<std::vector<Hit>> hits;
  std::vector<go_lang::GoFile> fresh;
};

void add_file(PackPart& p, std::vector<go_lang::GoFile>& files, const go_lang::GoFile& file,
              bool in_build) {
  if (file.parsed()) {
    files.push_back(file.convert_to_shared(in_build));
  } else if (auto kept = search_trees().find(file, in_build)) {
    files.push_back(std::move(*kept));
  } else {
    files.push_back(file.convert_to_shared(in_build));
    p.fresh.push_back(files.back());
  }
  p.bytes += file.source_text()->size();
}

// The built files of a package that a search reads, in runs of consecutive files of about
// `run_bytes` of source each (one run when it is the largest size). Each run is matched by a
// checker of its own, so the runs of a large package are matched side by side.
std::vector<PackPart> select_file_runs(const GoPack& pack, const Names& names,
                                       std::size_t run_bytes, const FileFilter& only = {},
                                       const DeclFilter& decls = {}, const FileFilter& reach = {}) {
  std::vector<PackPart> runs;
  std::vector<std::vector<go_lang::GoFile>> files;
  std::size_t taken = 0;
  for (const auto& file : pack.files()) {
    if (!pack.counts(file) || (only && !only(file))) continue;
    std::vector<Hit> h =
        decls ? scan_decl_hits(file, names, decls) : scan_hits(file.source_text(), names);
    if (h.empty() || (reach && !reach(file))) continue;
    // A file starts a new run when the run would grow past the size with it: a run of about the
    // size and a large file after it would take twice as long as the others and end alone.
    const std::size_t size = file.source_text() ? file.source_text()->size() : 0;
    if (runs.empty() ||
        (!runs.back().hits.empty() && (size > run_bytes || runs.back().bytes > run_bytes - size))) {
      runs.push_back(PackPart{pack, false, 0, {}, {}});
      files.emplace_back();
    }
    add_file(runs.back(), files.back(), file, file.in_build());
    runs.back().hits.push_back(std::move(h));
    ++taken;
  }
  if (runs.empty()) {
    runs.push_back(PackPart{pack, false, 0, {}, {}});
    files.emplace_back();
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    runs[i].all = runs.size() == 1 && taken == pack.files().size();
    runs[i].part = pack.with_files(std::move(files[i]));
  }
  return runs;
}

PackPart select_files(const GoPack& pack, const Names& names) {
  return std::move(select_file_runs(pack, names, SIZE_MAX).front());
}

// Source bytes of the built files one checker of a search matches (see select_file_runs). Each
// run's checker declares the package's stub names again, a few milliseconds for the largest
// packages, so runs are large; but not so large that the last run of the largest package, which
// often ends alone, holds the answer back for long.
std::atomic<std::size_t> search_run_size{std::size_t{512} << 10};

// Which parts of a package a search reads: called with null for the built files, and with each
// file that the build leaves out. An empty filter reads every part.
using PartFilter = std::function<bool(const go_lang::GoFile* left_out)>;

// Every part a search reads: the built files above, checked together, then each file of the
// package that the build configuration leaves out and that has a hit, resolved alone against
// the package's stub (uses are found in every configuration, and no configuration is checked
// together with another). Parts that `wanted` turns down are not read at all, nor files that
// `only` turns down, nor files with a hit that `reach` turns down; in the built files, only the
// declarations that `decls` picks are read.
std::vector<PackPart> select_parts(const GoPack& pack, const Names& names, const PartFilter& wanted,
                                   const FileFilter& only = {}, const DeclFilter& decls = {},
                                   const FileFilter& reach = {}) {
  std::vector<PackPart> parts;
  if (!wanted || wanted(nullptr))
    parts = select_file_runs(pack, names, search_run_size.load(std::memory_order_relaxed), only,
                             decls, reach);
  for (const auto& file : pack.files()) {
    if (file.in_build() || file.pack_name() != pack.name()) continue;
    if ((wanted && !wanted(&file)) || (only && !only(file))) continue;
    std::vector<Hit> h = scan_hits(file.source_text(), names);
    if (h.empty() || (reach && !reach(file))) continue;
    PackPart p{pack, false, 0, {}, {}};
    std::vector<go_lang::GoFile> files;
    add_file(p, files, file, true);
    p.hits.push_back(std::move(h));
    p.part = pack.with_files(std::move(files));
    parts.push_back(std::move(p));
  }
  return parts;
}

// Bounds the source size of the packages searched at once, process-wide: their trees and
// checkers take a large multiple of it. A package larger than the whole budget is searched
// alone. Callers hold it only around a package's own work, inside an isolated region, so a
// thread never waits for budget that it holds itself.
class SourceBudget {
 public:
  class Lease {
   public:
    Lease(SourceBudget& b, std::size_t n) : b_(&b), n_(n) { b.acquire(n); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { b_->release(n_); }

   private:
    SourceBudget* b_;
    std::size_t n_;
  };

 private:
  static constexpr std::size_t kCap = std::size_t{6} << 20;
  static constexpr std::chrono::seconds kPatience{2};
  // A package that has waited for a while is let in before any newcomer, so that a large one is
  // not kept waiting for ever by a stream of small ones; short waits keep the order free, which
  // keeps the pool busy.
  void acquire(std::size_t n) {
    std::unique_lock lock(mu_);
    const auto fits = [&] { return used_ == 0 || used_ + n <= kCap; };
    if (!cv_.wait_for(lock, kPatience, [&] { return overdue_ == 0 && fits(); })) {
      ++overdue_;
      cv_.wait(lock, fits);
      --overdue_;
    }
    used_ += n;
  }
  void release(std::size_t n) {
    {
      std::lock_guard lock(mu_);
      used_ -= n;
    }
    cv_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t used_ = 0;
  std::size_t overdue_ = 0;  // waiters past their patience
};

SourceBudget& source_budget() {
  static SourceBudget* b = new SourceBudget();
  return *b;
}

// The outermost composite literal around a key: keys of a brace value whose type is elided
// (`[]T{{f: 1}}`) take their type from the enclosing literals. None when `key` is no key of a
// literal's element, or when the brace values lead to no literal.
std::optional<RawNode> literal_of_key(const RawNode& key) {
  std::optional<RawNode> el = key.parent();
  if (!el || !syn::is(*el, GoNodeKind::KeyedElement)) return std::nullopt;
  for (;;) {
    std::optional<RawNode> value = el->parent();
    if (!value || !syn::is(*value, GoNodeKind::CompLitValueExpr)) return std::nullopt;
    std::optional<RawNode> up = value->parent();
    if (!up) return std::nullopt;
    if (syn::is(*up, GoNodeKind::CompLitExpr)) return up;
    if (!syn::is(*up, GoNodeKind::KeyedElement)) return std::nullopt;
    el = std::move(up);
  }
}

// Whether the operand of a selector is a package name (a qualified identifier, which name
// resolution binds).
bool selects_from_pack(const RefChecker& cx, const RawNode& sel) {
  std::optional<RawNode> x = sel.first_child();
  if (!x || !syn::is(*x, GoNodeKind::IdExpr)) return false;
  std::optional<RawNode> id = syn::id_token(*x);
  if (!id) return false;
  std::optional<go_ty::RefTarget> r = cx.resolution.decl_ref_of_node(core::RawRef(*id));
  if (!r) return false;
  const auto* v = r->get_if<go_ty::RefTarget::Var>();
  return v && std::holds_alternative<go_ty::VarTarget::Pack>(v->target.v);
}

// Types the local variables that an expression uses before the expression itself is typed out
// of statement order. The checker types a variable of a `:=` statement or a range clause when it
// checks that statement, in order; typed first, a use would find no type and keep an error type
// for good. So each such declaration the expression reaches (through the right-hand sides of
// the declarations it reaches in turn) is typed first, the way checking its statement would.
// Variables of `var` specs and parameters are typed on demand by the checker itself.
class LocalDecls {
 public:
  explicit LocalDecls(RefChecker& cx) : cx_(cx) {}

  // False when a variable is declared in a shape this does not know: the caller then checks
  // the whole declaration instead.
  bool prepare(const core::RawRef& expr) { return walk(expr, 0); }

 private:
  static constexpr int kMaxDepth = 64;

  bool walk(const core::RawRef& top, int depth) {
    if (depth > kMaxDepth) return false;
    std::vector<core::RawRef> stack{top};
    while (!stack.empty()) {
      const core::RawRef n = stack.back();
      stack.pop_back();
      if (syn::is_tok(n, GoTokenKind::Id)) {
        if (!declare(n, depth)) return false;
        continue;
      }
      for (std::optional<core::RawRef> c = n.first_child(); c; c = c->next_sibling())
        if (!c->is_token() || syn::is_tok(*c, GoTokenKind::Id)) stack.push_back(*c);
    }
    return true;
  }

  bool declare(const core::RawRef& id, int depth) {
    const go_ty::DeclRef* d = cx_.resolution.interned_ref_of_node(id);
    if (!d) return true;
    const go_ty::RefTarget r = go_ty::view_decl_ref(*d, cx_.resolution.interner);
    const auto* v = r.get_if<go_ty::RefTarget::Var>();
    if (!v) return true;
    const auto* local = std::get_if<go_ty::VarTarget::Local>(&v->target.v);
    if (!local) return true;
    std::optional<core::RawRef> decl = cx_.node_at(local->url, local->id);
    if (!decl) return false;
    if (!done_.insert({&decl->tree(), decl->id().raw}).second) return true;
    if (syn::is_tok(*decl, GoTokenKind::Id)) {
      // A name of a var spec or of a parameter list.
      std::optional<core::RawRef> ids = decl->parent();
      std::optional<core::RawRef> spec = ids ? ids->parent() : std::nullopt;
      if (!spec) return false;
      if (syn::is(*spec, GoNodeKind::ParamSpec)) return true;
      if (!syn::is(*spec, GoNodeKind::VarSpec)) return false;
      std::optional<core::RawRef> values = syn::child(*spec, GoNodeKind::ExprList);
      return !values || walk(*values, depth + 1);
    }
    // A name that a `:=` statement or range clause declares.
    std::optional<core::RawRef> list = decl->parent();
    std::optional<core::RawRef> stmt = list ? list->parent() : std::nullopt;
    if (!syn::is(*decl, GoNodeKind::IdExpr) || !stmt || !syn::is_short_decl_op(*stmt)) return false;
    if (syn::is(*stmt, GoNodeKind::AssignStmt)) {
      if (syn::assign_side(*stmt, false) != list) return false;
      if (auto rhs = syn::assign_side(*stmt, true))
        if (!walk(*rhs, depth + 1)) return false;
      cx_.check_short_var_decl(*stmt);
      return true;
    }
    if (syn::is(*stmt, GoNodeKind::RangeClauseStmt)) {
      if (syn::child(*stmt, GoNodeKind::ExprList) != list) return false;
      for (std::optional<core::RawRef> c = stmt->first_child(); c; c = c->next_sibling())
        if (*c != *list && syn::is_expr(*c) && !walk(*c, depth + 1)) return false;
      std::vector<go_ty::TyId> elems;
      cx_.range_iter_tys(*stmt, elems);
      cx_.assign_range_lhs(*list, elems);
      return true;
    }
    return false;
  }

  RefChecker& cx_;
  absl::flat_hash_set<std::pair<const core::RawTree*, std::uint32_t>> done_;
};

// The identifier tokens at the hits inside `node` (which starts at `start`), from hits[h] on,
// found in one walk that enters only the children holding a hit; a hit where no identifier
// starts gets none, and a hit inside a function body that the tree keeps as one token gets that
// SkippedBody token.
void hit_tokens(const core::RawRef& node, std::uint32_t start, std::span<const Hit> hits,
                std::size_t& h, std::vector<std::optional<RawNode>>& out) {
  const std::uint32_t end = start + node.len();
  if (node.is_token()) {
    const bool skipped = syn::is_tok(node, GoTokenKind::SkippedBody);
    for (; h < hits.size() && hits[h].offset < end; ++h)
      if (skipped || (hits[h].offset == start && syn::is_tok(node, GoTokenKind::Id)))
        out[h] = node.to_owned();
    return;
  }
  std::uint32_t pos = start;
  for (std::optional<core::RawRef> c = node.first_child(); c && h < hits.size();
       c = c->next_sibling()) {
    const std::uint32_t next = pos + c->len();
    if (hits[h].offset < next) hit_tokens(*c, pos, hits, h, out);
    pos = next;
  }
  while (h < hits.size() && hits[h].offset < end) ++h;
}

// Binds the hits of one top-level declaration (their tokens in `toks`): resolves it, then types
// the selectors and literals of its hits (after the local variables they use), or checks it
// whole where a hit lies in a shape this does not know.
void bind_hits(RefChecker& cx, const RawNode& decl, std::span<const Hit> hits,
               std::span<const std::optional<RawNode>> toks) {
  const core::RawRef ref(decl);
  Need most = Need::Nothing;
  for (const Hit& h : hits) most = std::max(most, h.need);
  if (most == Need::Nothing) return;
  cx.resolve_decl_once(ref);
  if (most == Need::Resolve) return;
  // What to type, found before anything is typed, each expression once: every key of a large
  // literal leads to the same outermost literal, which is walked once, not once per key.
  std::vector<RawNode> exprs;
  absl::flat_hash_set<std::uint32_t> taken;
  auto take = [&](RawNode e) {
    if (taken.insert(e.id().raw).second) exprs.push_back(std::move(e));
  };
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const Hit& h = hits[i];
    if ((h.need != Need::Sel && h.need != Need::Key) || !toks[i]) continue;
    std::optional<RawNode> at = toks[i]->parent();
    if (!at) continue;
    if (h.need == Need::Sel) {
      if (!syn::is(*at, GoNodeKind::SelExpr)) return cx.check_decl_on_demand(ref);
      if (!selects_from_pack(cx, *at)) take(std::move(*at));
      continue;
    }
    // A key: only the key of a literal's element is bound by the checker.
    if (!syn::is(*at, GoNodeKind::IdExpr) || !syn::is_element_key(*at)) continue;
    std::optional<RawNode> lit = literal_of_key(*at);
    if (!lit) return cx.check_decl_on_demand(ref);
    take(std::move(*lit));
  }
  LocalDecls locals(cx);
  for (const RawNode& e : exprs)
    if (!locals.prepare(core::RawRef(e))) return cx.check_decl_on_demand(ref);
  for (const RawNode& e : exprs) cx.memo_node_ty(core::RawRef(e));
}

// A part's checker, with the declarations that hold hits bound, and the identifier tokens at
// the part's hits (the only ones that can refer to a target), in file and text order.
// A hit inside a skipped function body (go/lang/module/skipped_bodies.hpp) cannot be bound: the
// match names the first file that holds one, and the names such hits spell.
struct Matched {
  std::unique_ptr<RefChecker> cx;
  std::optional<go_lang::GoPack> part;  // the files matched
  std::vector<RawNode> sites;
  std::optional<url::Url> skipped_file;
  absl::flat_hash_set<std::string> skipped_names;
  // The URLs of the files where a hit is the key of a literal's element, bound by the type of
  // the literal rather than by the file's scopes.
  absl::flat_hash_set<std::string> element_key_files;

  std::optional<core::Error> skipped_error() const {
    if (!skipped_file) return std::nullopt;
    return skipped_bodies_error(*skipped_file);
  }
};

// The identifier that starts at `at` in `text`.
std::string_view ident_at(std::string_view text, std::uint32_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t end = at;
  while (end < text.size() && ident_byte(p[end])) ++end;
  return text.substr(at, end - at);
}

Matched match_part(const ProjStubProvider& provider, const PackPart& p,
                   const CancelCheck& cancelled, const DeclFilter& decls = {}) {
  auto stub = provider.get_stub(p.part.pid());
  if (!stub) return {};
  Matched m;
  m.part = p.part;
  m.cx = std::make_unique<RefChecker>(p.part, go_ty::copy_stub(stub), provider, false,
                                      go_ty::RefSearchClient{.names_from_own_stub = !p.all});
  // Making the checker parsed every file of the part.
  for (const go_lang::GoFile& f : p.fresh) search_trees().keep(f);
  if (is_cancelled(cancelled)) return {};
  std::size_t i = 0;
  for (const auto& file : p.part.files()) {
    if (!p.part.counts(file)) continue;
    if (i >= p.hits.size()) break;
    const std::span<const Hit> hits = p.hits[i++];
    const RawNode root = file.ast();
    std::size_t h = 0;
    std::uint32_t pos = 0;
    for (auto d = root.first_child(); d && h < hits.size(); d = d->next_sibling()) {
      const std::uint32_t next = pos + d->len();
      const std::size_t from = h;
      std::vector<std::optional<RawNode>> toks;
      if (hits[h].offset < next) {
        while (h < hits.size() && hits[h].offset < next) ++h;
        toks.resize(h - from);
        std::size_t k = 0;
        hit_tokens(core::RawRef(*d), pos, hits.subspan(from, h - from), k, toks);
        for (std::size_t j = 0; j < toks.size(); ++j) {
          if (toks[j] && hits[from + j].need == Need::Key) {
            std::optional<RawNode> at = toks[j]->parent();
            if (at && syn::is(*at, GoNodeKind::IdExpr) && syn::is_element_key(*at))
              m.element_key_files.emplace(std::string(file.url().as_str()));
          }
          if (!toks[j] || !syn::is_tok(*toks[j], GoTokenKind::SkippedBody)) continue;
          if (!m.skipped_file) m.skipped_file = file.url();
          m.skipped_names.emplace(ident_at(*file.source_text(), hits[from + j].offset));
          toks[j].reset();
        }
      }
      const std::uint32_t at = pos;
      pos = next;
      if (from == h || !is_top_decl(*d)) continue;
      if (decls && !decls(file, at, d->len())) continue;
      if (is_cancelled(cancelled)) return {};
      bind_hits(*m.cx, *d, hits.subspan(from, h - from), toks);
      for (auto& t : toks)
        if (t) m.sites.push_back(std::move(*t));
    }
  }
  return m;
}

// The sites of a match that refer to the targets, per target in the order of their first
// reference, as the checker's map_resolved_refs gives them. A receiver's type argument, bound to
// the base type's parameter whatever its name, is no site: such a target is looked for over the
// whole trees.
std::vector<std::pair<RefTargetView, std::vector<RawNode>>> refs_at_sites(
    const Matched& m, std::span<const RefTargetView> targets) {
  for (const RefTargetView& t : targets)
    if (const auto* ty = t.get_if<RefTargetView::Ty>())
      if (std::holds_alternative<go_ty::TyTarget::QNameTyVar>(ty->target.v))
        return m.cx->map_resolved_refs(targets);
  std::vector<std::pair<RefTargetView, std::vector<RawNode>>> out;
  std::vector<int> slot(targets.size(), -1);
  // The first index of each target: a batch of many targets is looked up, not walked, per site.
  constexpr std::size_t kFewTargets = 8;
  absl::flat_hash_map<RefTargetView, std::size_t, RefTargetHash, RefTargetEq> index;
  if (targets.size() > kFewTargets)
    for (std::size_t k = 0; k < targets.size(); ++k) index.try_emplace(targets[k], k);
  auto index_of = [&](const RefTargetView& v) -> std::optional<std::size_t> {
    if (targets.size() > kFewTargets) {
      auto it = index.find(v);
      return it == index.end() ? std::nullopt : std::optional(it->second);
    }
    for (std::size_t k = 0; k < targets.size(); ++k)
      if (targets[k] == v) return k;
    return std::nullopt;
  };
  for (const RawNode& site : m.sites) {
    const go_ty::DeclRef* r = m.cx->resolution.interned_ref_of_node(core::RawRef(site));
    if (!r) continue;
    const std::optional<std::size_t> k =
        index_of(go_ty::view_decl_ref(*r, m.cx->resolution.interner));
    if (!k) continue;
    if (slot[*k] < 0) {
      slot[*k] = static_cast<int>(out.size());
      out.emplace_back(targets[*k], std::vector<RawNode>{});
    }
    out[static_cast<std::size_t>(slot[*k])].second.push_back(site);
  }
  return out;
}

// refs_at_sites of a match that can answer; none when it cannot: a match whose skipped bodies
// hold a name records that in `failed`, and a match without a checker has no sites.
std::optional<std::vector<std::pair<RefTargetView, std::vector<RawNode>>>> answered_sites(
    const Matched& m, std::span<const RefTargetView> targets, FirstError& failed) {
  if (auto e = m.skipped_error()) {
    failed.set(std::move(*e));
    return std::nullopt;
  }
  if (!m.cx) return std::nullopt;
  return refs_at_sites(m, targets);
}

// One package's share of a search, within the source budget: `use` gets the match of each part
// (a null checker when the package has no stub or the search was cancelled) while the budget is
// held, and the lists it returns are joined in part order. The parts are matched side by side,
// each under its own lease: a thread waits for budget only between parts, never holding any. The
// checker reads copies of the package's records: the trees it parses go with the copies (and the
// kept trees) instead of staying in the snapshot's files; trees parsed before are shared, not
// parsed again. Its nodes lie in files of the same texts as the snapshot's, so sites can name the
// snapshot's package.
//
// The caller runs it inside an isolated region (its search's), and the parts are tasks of that
// region: a thread that waits for the other packages of the search helps with the parts of a
// large one instead of spinning until they are done one after the other. Each part's leased work
// is isolated on its own, so a thread that holds a lease never takes another part meanwhile.
template <typename Use>
auto with_pack_match(const ProjStubProvider& provider, const GoPack& pack, const Names& names,
                     const CancelCheck& cancelled, Use&& use, const PartFilter& wanted = {},
                     const FileFilter& only = {}, const DeclFilter& decls = {},
                     const FileFilter& reach = {}) {
  const std::vector<PackPart> parts = select_parts(pack, names, wanted, only, decls, reach);
  using Out = decltype(use(Matched{}));
  std::vector<Out> got(parts.size());
  const bool contained = core::ContainScope::active();
  std::vector<std::size_t> bytes(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) bytes[i] = parts[i].bytes;
  const std::vector<std::size_t> order = largest_first(bytes);
  each_in_order(order, [&](std::size_t i) {
    const PackPart& p = parts[i];
    if (p.bytes == 0) return;
    core::ContainScope::inherit(contained, [&] {
      tbb::this_task_arena::isolate([&] {
        SourceBudget::Lease lease(source_budget(), p.bytes);
        got[i] = use(match_part(provider, p, cancelled, decls));
      });
    });
  });
  Out out;
  for (Out& g : got)
    out.insert(out.end(), std::make_move_iterator(g.begin()), std::make_move_iterator(g.end()));
  return out;
}

}  // namespace

bool set_file_reach_filter(bool on) {
  return file_reach_on.exchange(on);
}

std::size_t set_search_run_bytes(std::size_t bytes) {
  return search_run_size.exchange(std::max<std::size_t>(bytes, 1));
}

std::expected<std::unique_ptr<RefChecker>, core::Error> match_refs_in_pack(
    const ProjStubProvider& provider, const GoPack& pack, std::span<const RefTargetView> targets,
    const CancelCheck& cancelled) {
  const Names names = names_of(targets);
  Matched m = match_part(provider, select_files(pack, names), cancelled);
  if (auto e = m.skipped_error()) return std::unexpected(std::move(*e));
  return std::move(m.cx);
}

namespace {

RefsResult search_pack_parts(const ProjStubProvider& provider, const RefTargetView& t,
                             const GoPack& pack, const PartFilter& wanted,
                             const FileFilter& reach = {}) {
  const std::span<const RefTargetView> targets(&t, 1);
  FirstError failed;
  std::vector<NodeCtx> found = with_pack_match(
      provider, pack, names_of(targets), {},
      [&](const Matched& m) -> std::vector<NodeCtx> {
        auto found = answered_sites(m, targets, failed);
        if (!found || found->empty()) return {};
        // The sites name the snapshot's package and files (same texts), so a result keeps alive
        // only the trees of the files that hold a site.
        return to_ctxs(pack, std::move(found->front().second));
      },
      wanted, {}, {}, reach);
  if (auto e = failed.take()) return std::unexpected(std::move(*e));
  return found;
}

}  // namespace

RefsResult search_pack(const ProjStubProvider& provider, const RefTargetView& t,
                       const GoPack& pack) {
  return tbb::this_task_arena::isolate([&] { return search_pack_parts(provider, t, pack, {}); });
}

std::optional<LocalSite> local_site(const GoProjSnapshot& s, const RefTargetView& t) {
  const RefScope sc = ref_scope(t);
  const auto* local = std::get_if<RefScope::Local>(&sc.v);
  if (!local) return std::nullopt;
  auto pid = s.files.get(local->url);
  if (!pid) return std::nullopt;
  auto pack = loaded_pack(s, *pid);
  if (!pack) return std::nullopt;
  auto file = pack->file_by_url(local->url);
  if (!file) return std::nullopt;
  const RawNode root = file->ast();
  auto node = syn::live_node(root, local->id);
  if (!node) return std::nullopt;
  std::optional<RawNode> decl;
  for (std::optional<RawNode> a = node; a; a = a->parent())
    if (is_top_decl(*a)) decl = a;
  if (!decl) return std::nullopt;
  LocalSite site{*pack, *file, {}};
  if (syn::is(*decl, GoNodeKind::ImportDecl)) {
    // An imported package name is used all over its file, not in its import declaration.
    for (auto d = root.first_child(); d; d = d->next_sibling())
      if (is_top_decl(*d)) site.decls.push_back(*d);
  } else {
    site.decls.push_back(*decl);
  }
  return site;
}

std::optional<core::Error> skipped_uses_at_local_site(const LocalSite& site,
                                                      const RefTargetView& t) {
  if (!site.file.bodies_skipped() || site.decls.empty()) return std::nullopt;
  const std::string_view name = ref_name(t);
  bool found = false;
  go_lang::for_each_skipped_body(site.decls.front().tree(),
                                 [&](std::uint32_t at, std::string_view body) {
                                   if (found) return;
                                   for (const RawNode& d : site.decls)
                                     if (at >= d.offset() && at < d.offset() + d.len()) {
                                       found = go_lang::skipped_body_mentions(body, name);
                                       break;
                                     }
                                 });
  if (!found) return std::nullopt;
  return skipped_bodies_error(site.file.url());
}

RefsResult find_refs_decl_local(const GoProjSnapshot& s, const RefTargetView& t) {
  if (!std::holds_alternative<RefScope::Local>(ref_scope(t).v))
    core::fatal("It should be decl local");
  std::optional<LocalSite> site = local_site(s, t);
  if (!site) return std::vector<NodeCtx>{};
  const ProjStubProvider provider = s.stub_provider();
  // Over the declaring file alone; over the whole package, with its stub built afresh, only when
  // there is no frozen stub.
  const GoPack& pack = site->pack;
  std::unique_ptr<RefChecker> cx = file_ref_checker(provider, pack, site->file);
  if (!cx)
    cx = go_ty::build_pack_stub<core::SharedLayer, go_ty::RefSearchClient>(pack, provider, false);
  return refs_at_local_site(*cx, *site, t);
}

std::unique_ptr<RefChecker> file_ref_checker(const ProjStubProvider& provider, const GoPack& pack,
                                             const go_lang::GoFile& file) {
  auto stub = provider.get_stub(pack.pid());
  if (!stub) return nullptr;
  return std::make_unique<RefChecker>(pack.with_files({file.convert_to_shared(true)}),
                                      go_ty::copy_stub(stub), provider, false,
                                      go_ty::RefSearchClient{.names_from_own_stub = true});
}

namespace {

using Done = std::expected<void, core::Error>;

// The parts of a package that can hold a reference to a field or method: the built files when
// their imports reach the declaring package, and the files left out by the build whose own
// imports, or the built files' imports (whose types the package's stub holds), reach it. A part
// that reaches it through no import can hold no value of its types.
struct PartReach {
  bool built = false;
  absl::flat_hash_set<std::string> left_out;  // URLs
};

PartReach part_reach(DepsCtx& deps, const GoPack& pack) {
  auto reaches = [&](const GoPackId& id) {
    absl::flat_hash_set<GoPackId> path;
    return depends_on_decl_pack(deps, id, path);
  };
  PartReach r;
  r.built = pack.pid() == deps.decl_pack ||
            std::any_of(pack.import_ids().begin(), pack.import_ids().end(), reaches);
  for (const go_lang::GoFile& file : pack.files()) {
    if (file.in_build() || file.pack_name() != pack.name()) continue;
    const bool own = r.built || std::any_of(file.imports().begin(), file.imports().end(),
                                            [&](const std::string& path) {
                                              return reaches(GoPackId{path, GoPackKind::Prod});
                                            });
    if (own) r.left_out.insert(std::string(file.url().as_str()));
  }
  return r;
}

// Hands the memory that wide searches freed back to the system once searches pause. Trimming
// the heaps after a wide search takes tens of milliseconds in the kernel with the allocator's
// locks held, so a search that runs meanwhile waits for it, as it would for a pool thread taken
// by it. A thread of its own waits until no search has run for kQuiet, then trims; searches that
// end while a trim is pending share it. Searches that follow each other closely reuse the freed
// memory instead.
class QuietTrim {
 public:
  static constexpr std::chrono::milliseconds kQuiet{500};

  // Marks a search running for its lifetime.
  class Activity {
   public:
    explicit Activity(QuietTrim& t) : t_(&t) { t.enter(); }
    Activity(const Activity&) = delete;
    Activity& operator=(const Activity&) = delete;
    ~Activity() { t_->leave(); }

   private:
    QuietTrim* t_;
  };

  // Asks for a trim once searches pause.
  void request() {
    std::lock_guard lock(mu_);
    pending_ = true;
    if (!started_) {
      started_ = true;
      std::thread([this] { run(); }).detach();
    }
    cv_.notify_all();
  }

 private:
  void enter() {
    std::lock_guard lock(mu_);
    ++active_;
  }
  void leave() {
    std::lock_guard lock(mu_);
    --active_;
    last_ = std::chrono::steady_clock::now();
  }
  void run() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return pending_; });
      // Waits for a pause: no search running, none ended within kQuiet.
      for (;;) {
        const auto quiet_at = last_ + kQuiet;
        if (active_ == 0 && std::chrono::steady_clock::now() >= quiet_at) break;
        if (active_ == 0)
          cv_.wait_until(lock, quiet_at);
        else
          cv_.wait_for(lock, kQuiet);
      }
      pending_ = false;
      lock.unlock();
      memory::release_free_memory();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t active_ = 0;
  std::chrono::steady_clock::time_point last_{};
  bool pending_ = false;
  bool started_ = false;
};

// Never destroyed: its thread may be trimming while the process exits.
QuietTrim& quiet_trim() {
  static QuietTrim* t = new QuietTrim();
  return *t;
}

Done path_each(const GoProjSnapshot& s, std::string_view path, const RefTargetView& t,
               const SiteSink& sink, const CancelCheck& cancelled) {
  log::Span span(refs_log(), "find_refs_path");
  const ProjStubProvider provider = s.stub_provider();
  std::size_t order = 0;
  for (GoPackKind k : {GoPackKind::Prod, GoPackKind::Test, GoPackKind::TestPack}) {
    if (is_cancelled(cancelled)) return std::unexpected(cancelled_error());
    auto pack = loaded_pack(s, GoPackId{std::string(path), k});
    if (!pack) continue;
    RefsResult part = search_pack(provider, t, *pack);
    if (!part) return std::unexpected(std::move(part.error()));
    sink(order++, std::move(*part));
  }
  return {};
}

// Whether the package scope of a stub declares `name`, which then hides the universe's in every
// file of the package.
bool declares_at_pack_level(const go_ty::PackStub& stub, std::string_view name) {
  return stub.lookup_ty(name) || stub.lookup_alias(name) || stub.lookup_var_const(name) ||
         stub.lookup_func(name);
}

// Where a built file refers to the universe name `name`, read from its identifiers without a
// tree where it can be, when its package scope does not declare the name: in a top-level
// declaration that spells the name only as plain references (go/lang/module/predeclared.hpp),
// every identifier that spells it outside selectors refers to the universe. `rest`, when some
// declarations spell it otherwise, is a record of a text where every other declaration is blanked
// out (same length, same offsets, the package clause and imports kept), parsed: matching it binds
// the identifiers of those declarations alone. None when the text was never parsed (its shape,
// which tells all that, is unknown) or its imports spell the name.
struct PlainUses {
  std::vector<std::uint32_t> offsets;
  std::optional<go_lang::GoFile> rest;
};

std::optional<PlainUses> plain_universe_uses(const go_lang::GoFile& f, std::string_view name) {
  const std::optional<unsigned> bit = go_lang::predeclared_bit(name);
  if (!bit || !f.in_build()) return std::nullopt;
  const std::shared_ptr<const go_lang::TopShape> shape = f.top_shape();
  const core::SharedStr& text = f.source_text();
  if (!shape || !text) return std::nullopt;
  const auto spells = [&](const go_lang::TopShape::Decl& d) {
    return (d.predeclared_non_refs >> *bit & 1) != 0;
  };
  const auto header = [](const go_lang::TopShape::Decl& d) {
    return d.kind.is_composite(go_lang::raw(GoNodeKind::ImportDecl)) ||
           d.kind.is_composite(go_lang::raw(GoNodeKind::PackDecl));
  };
  bool some = false;
  for (const go_lang::TopShape::Decl& d : shape->decls) {
    if (!spells(d)) continue;
    if (header(d) || std::size_t{d.start} + d.len > text->size()) return std::nullopt;
    some = true;
  }
  std::shared_ptr<const TextIdents> ids = search_trees().kept_idents(text);
  if (!ids) return std::nullopt;
  PlainUses out;
  // The declarations are in text order, and so are the occurrences.
  std::size_t d = 0;
  ids->each(*text, name, [&](std::uint32_t at, std::uint8_t flags) {
    while (d < shape->decls.size() && shape->decls[d].start + shape->decls[d].len <= at) ++d;
    if (flags & TextIdents::kSel) return;
    if (d < shape->decls.size() && shape->decls[d].start <= at && spells(shape->decls[d])) return;
    out.offsets.push_back(at);
  });
  if (!some) return out;
  std::string rest = *text;
  for (const go_lang::TopShape::Decl& d : shape->decls) {
    if (spells(d) || header(d)) continue;
    for (std::size_t i = d.start; i < std::size_t{d.start} + d.len && i < rest.size(); ++i)
      if (rest[i] != '\n') rest[i] = ' ';
  }
  go_lang::GoFile file = go_lang::GoFile::make(f.url(), core::make_shared_str(std::move(rest)));
  file.ast();
  out.rest = std::move(file);
  return out;
}

// The stubs that the places where a package's files refer to a field or method depend on: the
// package's own and those of every package it reaches through imports, the imports of its files
// that the build leaves out included, in the order of a walk from the package; null for a package
// without a stub (such as one that is not loaded).
std::vector<std::shared_ptr<const void>> reached_stubs(const GoProjSnapshot& s,
                                                       const ProjStubProvider& provider,
                                                       const GoPack& pack) {
  std::vector<std::shared_ptr<const void>> out;
  absl::flat_hash_set<GoPackId> seen{pack.pid()};
  std::vector<GoPackId> queue{pack.pid()};
  for (std::size_t i = 0; i < queue.size(); ++i) {
    out.push_back(provider.get_stub(queue[i]));
    std::optional<GoPack> p = i == 0 ? std::optional(pack) : loaded_pack(s, queue[i]);
    if (!p) continue;
    any_import(*p, [&](const GoPackId& id) {
      if (seen.insert(id).second) queue.push_back(id);
      return false;
    });
  }
  return out;
}

// How kept_text_sites finds and keeps places.
struct KeptSitesMode {
  // The stubs the places depend on (StubSet).
  std::vector<std::shared_ptr<const void>> stubs;
  // A universe name that the package scope does not declare: a file that spells it only as
  // plain references needs no match (plain_universe_uses).
  bool plain_universe = false;
  // Whether the places of a file where a hit is the key of a literal's element are kept: the
  // type of the literal binds such a key, which `stubs` covers only when they are the stubs of
  // every package reached.
  bool keep_element_keys = false;
};

// One package's references to a target by place, in the order of search_pack_parts (parts that
// `wanted` turns down are not read): kept places of unchanged files found with the same stubs
// are read, so are the places of files that spell a universe name only as plain references, and
// the other files are searched; the places of both are kept.
std::expected<std::vector<TextSites>, core::Error> kept_text_sites(
    const ProjStubProvider& provider, const RefTargetView& t, const GoPack& pack,
    const KeptSitesMode& mode, const PartFilter& wanted, std::atomic<std::size_t>& matched,
    const FileFilter& reach) {
  const std::string_view name = ref_name(t);
  const auto len = static_cast<std::uint32_t>(name.size());
  const std::span<const RefTargetView> targets(&t, 1);
  const Names names = names_of(targets);
  // Nothing is kept without the stubs the places depend on.
  const bool keeping = !mode.stubs.empty();
  const auto stubs = keeping ? std::make_shared<const StubSet>(mode.stubs) : nullptr;
  // The files a search reads, in its order: the built ones, then those the build leaves out.
  std::vector<go_lang::GoFile> files;
  if (!wanted || wanted(nullptr))
    for (const auto& f : pack.files())
      if (pack.counts(f)) files.push_back(f);
  for (const auto& f : pack.files())
    if (!f.in_build() && f.pack_name() == pack.name() && (!wanted || wanted(&f)))
      files.push_back(f);
  std::vector<TextSites> out;
  absl::flat_hash_map<url::Url, std::size_t> missing;  // its place in `out`
  // Per file of `out` that is matched, its plain uses and the rest to match, when it has them.
  absl::flat_hash_map<std::size_t, PlainUses> split;
  // Which files hold a hit, and the places kept for them, found side by side: lexing the files
  // of a large package the first time takes tens of milliseconds before any part can start.
  std::vector<char> hit(files.size(), 0);
  std::vector<std::optional<std::vector<std::uint32_t>>> kept_at(files.size());
  const bool contained = core::ContainScope::active();
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
      core::ContainScope::inherit(contained, [&] {
        const go_lang::GoFile& f = files[i];
        if (scan_hits(f.source_text(), names).empty()) return;
        hit[i] = 1;
        kept_at[i] = search_trees().kept_uses(f.source_text(), t, mode.stubs, f.in_build());
      });
    });
  });
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!hit[i]) continue;
    const go_lang::GoFile& f = files[i];
    std::optional<std::vector<std::uint32_t>> kept = std::move(kept_at[i]);
    // A file whose places are not kept is read only when the target can reach it.
    if (!kept && reach && !reach(f)) continue;
    if (!kept && mode.plain_universe)
      if (std::optional<PlainUses> plain = plain_universe_uses(f, name)) {
        if (plain->rest)
          split.emplace(out.size(), std::move(*plain));
        else
          kept = std::move(plain->offsets);
        if (kept && keeping)
          search_trees().keep_uses(f.source_text(), t, stubs, f.in_build(), *kept);
      }
    if (!kept) missing.emplace(f.url(), out.size());
    out.push_back(TextSites{f, kept ? std::move(*kept) : std::vector<std::uint32_t>{}, len});
  }
  if (missing.empty()) return out;
  matched.fetch_add(1, std::memory_order_relaxed);
  // Split files are matched on their rest. Not when the match would take every file of the
  // package: it would then read the package-level names from its files rather than from the
  // package's stub, and the rests lack most of them.
  GoPack match_pack = pack;
  DeclFilter decls;
  if (!split.empty() && missing.size() < pack.files().size()) {
    std::vector<go_lang::GoFile> with_rests;
    for (const go_lang::GoFile& f : pack.files()) {
      auto m = missing.find(f.url());
      auto sp = m == missing.end() || !f.in_build() ? split.end() : split.find(m->second);
      if (sp == split.end()) {
        with_rests.push_back(f);
        continue;
      }
      with_rests.push_back(sp->second.rest->convert_to_shared(true));
      out[sp->first].offsets = std::move(sp->second.offsets);
    }
    match_pack = pack.with_files(std::move(with_rests));
    // Hits are then found declaration by declaration, so that a rest's identifiers are not kept.
    decls = [](const go_lang::GoFile&, std::uint32_t, std::uint32_t) { return true; };
  }
  FirstError failed;
  with_pack_match(
      provider, match_pack, names, {},
      [&](const Matched& m) -> std::vector<int> {
        auto found = answered_sites(m, targets, failed);
        if (!found) return {};
        if (!found->empty())
          for (const RawNode& site : found->front().second)
            if (const core::UrlRef& u = site.url())
              if (auto it = missing.find(*u); it != missing.end())
                out[it->second].offsets.push_back(site.range().start);
        for (const go_lang::GoFile& f : m.part->files()) {
          const std::string url(f.url().as_str());
          auto it = missing.find(f.url());
          if (it == missing.end()) continue;
          TextSites& sites = out[it->second];
          std::sort(sites.offsets.begin(), sites.offsets.end());
          if (keeping && (mode.keep_element_keys || !m.element_key_files.contains(url)))
            search_trees().keep_uses(sites.file.source_text(), t, stubs, sites.file.in_build(),
                                     sites.offsets);
        }
        return {};
      },
      wanted, [&](const go_lang::GoFile& f) { return missing.contains(f.url()); }, decls);
  if (auto e = failed.take()) return std::unexpected(std::move(*e));
  return out;
}

Done global_each(const GoProjSnapshot& s, const RefTargetView& t, const SiteSink& sink,
                 const CancelCheck& cancelled, const TextSiteSink& text_sink = {}) {
  log::Span span(refs_log(), "find_refs_global");
  const RefScope sc = ref_scope(t);
  const auto* pl = std::get_if<RefScope::PackLevel>(&sc.v);
  if (!pl) core::fatal("target should have package decl as its source");
  const GoPackId decl = pack_id(pl->pid);
  // The package "builtin" is served by the universe and has no package record of its own.
  const bool builtin = is_builtin_target(t);
  if (!builtin && !s.packs.get(decl)) return {};

  std::vector<GoPack> cands;
  // Per candidate, for a field or method, the parts that can hold one of its references.
  std::vector<PartReach> reach;
  // What the choice of the candidates learns of imports, handed on to the search of their files.
  DepsCtx deps{builtin ? GoPackId{} : decl, &s, {}, {}};
  if (builtin) {
    // A universe name is used by nearly every package; its uses that matter are the
    // workspace's own, as for workspace symbols. Searching the standard library and the
    // dependencies too would take seconds for nothing the user can change.
    for (const auto& pd : s.packs.values())
      if (pd.active && pd.pack && pd.role == ModRole::Main) cands.push_back(*pd.pack);
  } else {
    // A package-level name is used by its package and the packages that import it; a field or
    // method, by any package whose types can hold the declaring type: one that reaches it through
    // imports.
    const bool member = t.get_if<RefTargetView::Field>() || t.get_if<RefTargetView::Method>();
    for (const PackRef& o : s.idxs->ident_idx.owners_with_key(std::string(ref_name(t)))) {
      const GoPackId& id = *o;
      auto pack = loaded_pack(s, id);
      if (!pack) continue;
      if (member) {
        absl::flat_hash_set<GoPackId> path;
        if (!depends_on_decl_pack(deps, id, path)) continue;
        reach.push_back(part_reach(deps, *pack));
      } else if (!(id == decl) && !imports(*pack, decl)) {
        continue;
      }
      cands.push_back(std::move(*pack));
    }
  }
  refs_log()->debug("Considering {} packages", cands.size());
  const std::shared_ptr<TargetReach> targets_reach =
      builtin ? nullptr : target_reach(s, {&t, 1}, std::move(deps));
  const ProjStubProvider provider = s.stub_provider();

  std::atomic<bool> gave_up = false;
  // Places are kept for universe names and members, whose searches are wide.
  const bool by_place = text_sink && (builtin || !reach.empty());
  // The packages matched (their files parsed and bound), not only read from kept places or
  // plain uses.
  std::atomic<std::size_t> matched = by_place ? 0 : cands.size();
  FirstError failed;
  const bool contained = core::ContainScope::active();
  // The largest packages first (by the source of their files).
  std::vector<std::size_t> bytes(cands.size());
  for (std::size_t i = 0; i < cands.size(); ++i) bytes[i] = source_bytes(cands[i]);
  const std::vector<std::size_t> order = largest_first(bytes);
  tbb::this_task_arena::isolate([&] {
    each_in_order(order, [&](std::size_t i) {
      if (gave_up.load(std::memory_order_relaxed)) return;
      if (is_cancelled(cancelled)) {
        gave_up = true;
        return;
      }
      core::ContainScope::inherit(contained, [&] {
        PartFilter wanted;
        if (!reach.empty())
          wanted = [&](const go_lang::GoFile* left_out) {
            const PartReach& r = reach[i];
            return left_out ? r.left_out.contains(std::string(left_out->url().as_str())) : r.built;
          };
        const FileFilter file_reach = reach_filter(targets_reach, cands[i]);
        if (by_place) {
          KeptSitesMode mode;
          if (builtin) {
            std::shared_ptr<const go_ty::Stub> stub = provider.get_stub(cands[i].pid());
            mode.plain_universe = !stub || !declares_at_pack_level(*stub, ref_name(t));
            if (stub) mode.stubs.push_back(std::move(stub));
          } else {
            mode.stubs = reached_stubs(s, provider, cands[i]);
            mode.keep_element_keys = true;
          }
          auto part = kept_text_sites(provider, t, cands[i], mode, wanted, matched, file_reach);
          if (!part) {
            failed.set(std::move(part.error()));
            gave_up = true;
            return;
          }
          text_sink(i, std::move(*part));
          return;
        }
        RefsResult part = search_pack_parts(provider, t, cands[i], wanted, file_reach);
        if (!part) {
          failed.set(std::move(part.error()));
          gave_up = true;
          return;
        }
        sink(i, std::move(*part));
      });
    });
  });
  // The trees and checkers of a wide search were freed on many pool threads; that memory goes
  // back to the system instead of staying with the threads' allocators, after the answer. Only
  // the widest searches hand it back: on few cores a hand-back slows the searches right after.
  // A search that matched few packages and read the others' places freed little, and a hand-back
  // would also drop the line indexes that the next such search reads.
  constexpr std::size_t kWideSearch = 64;
  if (matched.load() >= kWideSearch) quiet_trim().request();
  if (auto e = failed.take()) return std::unexpected(std::move(*e));
  if (gave_up) return std::unexpected(cancelled_error());
  return {};
}

// Runs a search through a sink that keeps each part at its order, then concatenates the parts.
template <typename Each>
RefsResult collect(Each&& each) {
  std::mutex mu;
  std::vector<std::vector<NodeCtx>> parts;
  Done done = each([&](std::size_t order, std::vector<NodeCtx>&& sites) {
    std::lock_guard lock(mu);
    if (parts.size() <= order) parts.resize(order + 1);
    parts[order] = std::move(sites);
  });
  if (!done) return std::unexpected(std::move(done.error()));
  std::vector<NodeCtx> out;
  for (auto& p : parts)
    out.insert(out.end(), std::make_move_iterator(p.begin()), std::make_move_iterator(p.end()));
  return out;
}

}  // namespace

RefsResult find_refs_path(const GoProjSnapshot& s, std::string_view path, const RefTargetView& t,
                          const CancelCheck& cancelled) {
  return collect([&](const SiteSink& sink) { return path_each(s, path, t, sink, cancelled); });
}

RefsResult find_refs_global(const GoProjSnapshot& s, const RefTargetView& t,
                            const CancelCheck& cancelled) {
  return collect([&](const SiteSink& sink) { return global_each(s, t, sink, cancelled); });
}

std::expected<void, core::Error> find_refs_each(const GoProjSnapshot& s, const GoPack& decl_pack,
                                                const RefTargetView& t, const SiteSink& sink,
                                                const CancelCheck& cancelled,
                                                const TextSiteSink& text_sink) {
  log::Span span(refs_log(), "find_refs");
  const QuietTrim::Activity activity(quiet_trim());
  const RefScope sc = ref_scope(t);
  if (std::holds_alternative<RefScope::None>(sc.v)) return {};
  if (is_builtin_target(t)) return global_each(s, t, sink, cancelled, text_sink);
  if (std::holds_alternative<RefScope::Local>(sc.v)) {
    if (is_cancelled(cancelled)) return std::unexpected(cancelled_error());
    RefsResult local = find_refs_decl_local(s, t);
    if (!local) return std::unexpected(std::move(local.error()));
    sink(0, std::move(*local));
    return {};
  }
  if (is_unexported_name(ref_name(t)))
    return path_each(s, decl_pack.pid().path, t, sink, cancelled);
  return global_each(s, t, sink, cancelled, text_sink);
}

RefsResult find_refs(const GoProjSnapshot& s, const GoPack& decl_pack, const RefTargetView& t,
                     const CancelCheck& cancelled) {
  return collect(
      [&](const SiteSink& sink) { return find_refs_each(s, decl_pack, t, sink, cancelled); });
}

bool depends_on_decl_pack(DepsCtx& cx, const GoPackId& p, absl::flat_hash_set<GoPackId>& path) {
  // The result, and whether an import on the path was skipped on the way (a negative answer is
  // then only valid for this search, not for the memo).
  struct Walk {
    DepsCtx& cx;
    absl::flat_hash_set<GoPackId>& path;
    std::pair<bool, bool> go(const GoPackId& p, int depth) {
      if (cx.decl_pack.path == "builtin") return {true, false};
      if (p == cx.decl_pack || cx.reaching.contains(p)) return {true, false};
      if (cx.not_reaching.contains(p)) return {false, false};
      // Import chains are bounded; a deeper one counts as reaching, so nothing is lost.
      if (depth > 1000) return {true, false};
      path.insert(p);
      bool cut = false;
      if (auto pd = cx.snapshot->packs.get(p); pd && pd->pack) {
        const bool reaches = any_import(*pd->pack, [&](const GoPackId& imp) {
          if (path.contains(imp)) {
            cut = true;
            return false;
          }
          auto [r, c] = go(imp, depth + 1);
          cut |= c;
          return r;
        });
        if (reaches) {
          cx.reaching.insert(p);
          return {true, false};
        }
      }
      path.erase(p);
      if (!cut) cx.not_reaching.insert(p);
      return {false, cut};
    }
  } w{cx, path};
  return w.go(p, 0).first;
}

absl::flat_hash_set<GoPackId> get_packs_to_scan(const GoProjSnapshot& s, const GoPackId& decl_pack,
                                                const RefTargetSet& targets) {
  absl::flat_hash_set<GoPackId> out;
  for (GoPackKind k : {GoPackKind::Prod, GoPackKind::Test, GoPackKind::TestPack})
    out.insert(GoPackId{decl_pack.path, k});
  DepsCtx cx{decl_pack, &s, {}, {}};
  MemberReach reach(s);
  // Packages known not to import the declaring one: many targets share their owners.
  absl::flat_hash_set<GoPackId> not_importing;
  for (const RefTarget& t : targets) {
    if (t.get_if<RefTarget::Label>()) continue;
    const RefTargetView v = view(t);
    const std::string_view name = ref_name(v);
    if (is_unexported_name(name)) continue;
    const bool member = t.get_if<RefTarget::Field>() || t.get_if<RefTarget::Method>();
    for (const PackRef& o : s.idxs->ident_idx.owners_with_key(std::string(name))) {
      const GoPackId& id = *o;
      if (out.contains(id)) continue;
      if (member) {
        absl::flat_hash_set<GoPackId> path;
        if (depends_on_decl_pack(cx, id, path) && reach.may_refer(id, v)) out.insert(id);
      } else if (!not_importing.contains(id)) {
        if (auto pack = loaded_pack(s, id); pack && imports(*pack, decl_pack))
          out.insert(id);
        else
          not_importing.insert(id);
      }
    }
  }
  return out;
}

namespace {

std::vector<RefTargetView> views_of(const RefTargetSet& targets) {
  std::vector<RefTargetView> out;
  out.reserve(targets.size());
  for (const RefTarget& t : targets) out.push_back(view(t));
  return out;
}

std::vector<GoPack> packs_of(const GoProjSnapshot& s, const absl::flat_hash_set<GoPackId>& ids) {
  std::vector<GoPack> out;
  for (const GoPackId& id : ids)
    if (auto p = loaded_pack(s, id)) out.push_back(std::move(*p));
  return out;
}

// The names to match in each package: those of the targets it may refer to (MemberReach), none
// when it may refer to none of them, every name (no entry) when it may refer to all. Packages
// that `read` turns down are not looked at.
std::vector<std::optional<Names>> names_by_pack(
    const GoProjSnapshot& s, const std::vector<GoPack>& packs, std::span<const RefTargetView> views,
    const std::function<bool(const GoPack&)>& read = {}) {
  std::vector<std::optional<Names>> out(packs.size());
  MemberReach reach(s);
  std::vector<RefTargetView> kept;
  for (std::size_t i = 0; i < packs.size(); ++i) {
    if (read && !read(packs[i])) continue;
    kept.clear();
    for (const RefTargetView& t : views)
      if (reach.may_refer(packs[i].pid(), t)) kept.push_back(t);
    if (kept.size() < views.size()) out[i] = names_of(kept);
  }
  return out;
}

}  // namespace

namespace {

// The count of a target whose name a skipped function body of a searched file spells.
constexpr std::size_t kUnknownCount = SIZE_MAX;
using PackCounts = std::vector<std::pair<RefTargetView, std::size_t>>;

// The references of the targets in one package's files, counted per part (a target may come
// once per part, kUnknownCount where a skipped body spells its name); `gave_up` is set when the
// search was cancelled.
PackCounts count_in_pack(const ProjStubProvider& provider, const GoPack& pack,
                         std::span<const RefTargetView> views, const Names& names,
                         const CancelCheck& cancelled, std::atomic<bool>& gave_up,
                         const FileFilter& reach = {}) {
  if (gave_up.load(std::memory_order_relaxed) || is_cancelled(cancelled)) {
    gave_up = true;
    return {};
  }
  return with_pack_match(
      provider, pack, names, cancelled,
      [&](const Matched& m) -> PackCounts {
        if (!m.cx) {
          if (is_cancelled(cancelled)) gave_up = true;
          return {};
        }
        PackCounts out;
        for (auto& [t, nodes] : refs_at_sites(m, views)) out.emplace_back(t, nodes.size());
        if (!m.skipped_names.empty())
          for (const RefTargetView& t : views)
            if (m.skipped_names.contains(std::string(ref_name(t))))
              out.emplace_back(t, kUnknownCount);
        return out;
      },
      {}, {}, {}, reach);
}

}  // namespace

std::expected<std::vector<RefTarget>, core::Error> targets_used_in_pack(
    const ProjStubProvider& provider, const GoPack& pack, std::span<const RefTargetView> targets,
    const CancelCheck& cancelled) {
  std::atomic<bool> gave_up = false;
  const PackCounts counts = tbb::this_task_arena::isolate([&] {
    return count_in_pack(provider, pack, targets, names_of(targets), cancelled, gave_up);
  });
  if (gave_up) return std::unexpected(cancelled_error());
  RefTargetSet used;
  for (const auto& [t, n] : counts)
    if (n > 0) used.insert(own(t));
  return std::vector<RefTarget>(used.begin(), used.end());
}

std::expected<RefCounts, core::Error> get_ref_counts_opt(const GoProjSnapshot& s,
                                                         const GoPackId& decl_pack,
                                                         const RefTargetSet& targets,
                                                         const CancelCheck& cancelled) {
  log::Span span(refs_log(), "get_ref_counts_opt");
  const QuietTrim::Activity activity(quiet_trim());
  const auto scan = get_packs_to_scan(s, decl_pack, targets);
  refs_log()->debug("{} packages to scan", scan.size());
  const std::vector<RefTargetView> views = views_of(targets);
  const Names names = names_of(views);
  const std::vector<GoPack> packs = packs_of(s, scan);
  const std::vector<std::optional<Names>> pack_names = names_by_pack(s, packs, views);
  const ProjStubProvider provider = s.stub_provider();
  const std::shared_ptr<TargetReach> targets_reach = target_reach(s, views);
  std::atomic<bool> gave_up = false;
  constexpr std::size_t kUnknown = kUnknownCount;
  auto parts = per_pack<std::pair<RefTargetView, std::size_t>>(packs, [&](const GoPack& p) {
    const std::optional<Names>& own = pack_names[std::size_t(&p - packs.data())];
    if (own && own->size() == 0) return PackCounts{};
    return count_in_pack(provider, p, views, own ? *own : names, cancelled, gave_up,
                         reach_filter(targets_reach, p));
  });
  if (gave_up) return std::unexpected(cancelled_error());
  RefCounts out;
  out.reserve(targets.size());
  for (const RefTarget& t : targets) out.emplace(t, 0);
  for (const auto& part : parts)
    for (const auto& [t, n] : part) {
      auto it = out.find(t);
      if (it == out.end()) core::fatal("get_ref_counts_opt: a count of a target outside the set");
      it->second = n == kUnknown || it->second == kUnknown ? kUnknown : it->second + n;
    }
  absl::erase_if(out, [&](const auto& e) { return e.second == kUnknown; });
  return out;
}

std::expected<RefCountsByPlace, core::Error> get_ref_counts_by_place(
    const GoProjSnapshot& s, std::span<const GoPackId> packs, std::span<const RefTarget> targets,
    const FileFilter& files, const DeclFilter& decls, const CancelCheck& cancelled) {
  log::Span span(refs_log(), "get_ref_counts_by_place");
  const QuietTrim::Activity activity(quiet_trim());
  std::vector<RefTargetView> views;
  views.reserve(targets.size());
  for (const RefTarget& t : targets) views.push_back(view(t));
  const Names names = names_of(views);
  std::vector<GoPack> loaded;
  for (const GoPackId& id : packs)
    if (auto p = loaded_pack(s, id)) loaded.push_back(std::move(*p));
  const std::vector<std::optional<Names>> pack_names =
      names_by_pack(s, loaded, views, [&](const GoPack& p) {
        return !files || std::any_of(p.files().begin(), p.files().end(), files);
      });
  const ProjStubProvider provider = s.stub_provider();
  const std::shared_ptr<TargetReach> targets_reach = target_reach(s, views);
  std::atomic<bool> gave_up = false;
  auto parts = per_pack<RefCountsByPlace>(loaded, [&](const GoPack& p) {
    if (gave_up.load(std::memory_order_relaxed) || is_cancelled(cancelled)) {
      gave_up = true;
      return std::vector<RefCountsByPlace>{};
    }
    const std::optional<Names>& own = pack_names[std::size_t(&p - loaded.data())];
    if (own && own->size() == 0) return std::vector<RefCountsByPlace>{};
    const FileFilter reach = reach_filter(targets_reach, p);
    return with_pack_match(
        provider, p, own ? *own : names, cancelled,
        [&](const Matched& m) -> std::vector<RefCountsByPlace> {
          if (!m.cx) {
            if (is_cancelled(cancelled)) gave_up = true;
            return {};
          }
          RefCountsByPlace out;
          if (!m.skipped_names.empty())
            for (std::uint32_t k = 0; k < views.size(); ++k)
              if (m.skipped_names.contains(std::string(ref_name(views[k]))))
                out.unknown.push_back(k);
          // The files of the part by tree, and per file the declarations by offset.
          absl::flat_hash_map<const core::RawTree*, std::size_t> file_of;
          std::vector<absl::flat_hash_map<std::uint32_t, std::size_t>> decl_at;
          for (const go_lang::GoFile& f : m.part->files()) {
            if (!f.parsed()) continue;
            file_of.emplace(&f.ast().tree(), out.files.size());
            out.files.push_back(FileRefCounts{f.url(), f.source_text(), {}});
            decl_at.emplace_back();
          }
          for (auto& [t, nodes] : refs_at_sites(m, views)) {
            const auto k = std::uint32_t(std::find(views.begin(), views.end(), t) - views.begin());
            for (const RawNode& n : nodes) {
              auto f = file_of.find(&n.tree());
              if (f == file_of.end()) continue;
              RawNode top = n;
              for (std::optional<RawNode> up = top.parent(); up && up->parent(); up = up->parent())
                top = *up;
              FileRefCounts& fc = out.files[f->second];
              auto [d, fresh] = decl_at[f->second].try_emplace(top.offset(), fc.decls.size());
              if (fresh) fc.decls.push_back(DeclRefCounts{top.offset(), top.len(), {}});
              auto& counts = fc.decls[d->second].counts;
              if (counts.empty() || counts.back().first != k) counts.emplace_back(k, 0);
              ++counts.back().second;
            }
          }
          for (FileRefCounts& fc : out.files)
            std::sort(fc.decls.begin(), fc.decls.end(),
                      [](const auto& a, const auto& b) { return a.offset < b.offset; });
          return {std::move(out)};
        },
        {}, files, decls, reach);
  });
  if (gave_up) return std::unexpected(cancelled_error());
  RefCountsByPlace out;
  for (auto& pack_parts : parts)
    for (RefCountsByPlace& part : pack_parts) {
      std::move(part.files.begin(), part.files.end(), std::back_inserter(out.files));
      out.unknown.insert(out.unknown.end(), part.unknown.begin(), part.unknown.end());
    }
  std::sort(out.unknown.begin(), out.unknown.end());
  out.unknown.erase(std::unique(out.unknown.begin(), out.unknown.end()), out.unknown.end());
  return out;
}

std::expected<std::vector<std::pair<RefTarget, std::vector<NodeCtx>>>, core::Error>
find_refs_batch_list(const GoProjSnapshot& s, const GoPackId& decl_pack,
                     const std::vector<RefTarget>& targets) {
  const RefTargetSet set(targets.begin(), targets.end());
  auto batch = find_refs_batch(s, decl_pack, set);
  if (!batch) return std::unexpected(std::move(batch.error()));
  RefsByTarget& found = *batch;
  std::vector<std::pair<RefTarget, std::vector<NodeCtx>>> out;
  out.reserve(set.size());
  RefTargetSet done;
  for (const RefTarget& t : targets) {
    if (!done.insert(t).second) continue;
    auto it = found.find(t);
    out.emplace_back(t, it == found.end() ? std::vector<NodeCtx>{} : std::move(it->second));
  }
  return out;
}

std::expected<RefsByTarget, core::Error> find_refs_batch(const GoProjSnapshot& s,
                                                         const GoPackId& decl_pack,
                                                         const RefTargetSet& targets) {
  log::Span span(refs_log(), "find_refs_batch");
  const QuietTrim::Activity activity(quiet_trim());
  if (!s.packs.get(decl_pack)) core::fatal("find_refs_batch: no declaring package");
  const auto scan = get_packs_to_scan(s, decl_pack, targets);
  refs_log()->debug("{} packages to scan", scan.size());
  const std::vector<RefTargetView> views = views_of(targets);
  const Names names = names_of(views);
  const std::vector<GoPack> packs = packs_of(s, scan);
  const ProjStubProvider provider = s.stub_provider();
  using Part = std::pair<RefTargetView, std::vector<NodeCtx>>;
  const std::shared_ptr<TargetReach> targets_reach = target_reach(s, views);
  FirstError failed;
  auto parts = per_pack<Part>(packs, [&](const GoPack& p) -> std::vector<Part> {
    return with_pack_match(
        provider, p, names, {},
        [&](const Matched& m) -> std::vector<Part> {
          auto found = answered_sites(m, views, failed);
          if (!found) return {};
          std::vector<Part> out;
          for (auto& [t, nodes] : *found) out.emplace_back(t, to_ctxs(p, std::move(nodes)));
          return out;
        },
        {}, {}, {}, reach_filter(targets_reach, p));
  });
  if (auto e = failed.take()) return std::unexpected(std::move(*e));
  RefsByTarget out;
  for (const RefTarget& t : targets) out.emplace(t, std::vector<NodeCtx>{});
  for (auto& part : parts)
    for (auto& [t, refs] : part) {
      auto it = out.find(t);
      if (it == out.end()) core::fatal("find_refs_batch: a reference of a target outside the set");
      it->second.insert(it->second.end(), std::make_move_iterator(refs.begin()),
                        std::make_move_iterator(refs.end()));
    }
  return out;
}

}  // namespace qelvish::go_proj::find
