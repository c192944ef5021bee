#include "go/checker/checker.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

#include "core/core/base/fatal.hpp"
#include "core/core/base/log.hpp"
#include "go/lang/ast/typed.hpp"
#include "go/ty/stubbuild/stub_build.hpp"

namespace qelvish::go_checker {

namespace {

const log::Logger& checker_log() {
  static const log::Logger lg = log::get("qelvish_go_checker::registry");
  return lg;
}

// Reports a checker's failure the way every failure of a unit of work is reported; the next
// checker runs.
template <typename F>
void run_contained(F&& f) {
  try {
    f();
  } catch (const core::FatalError&) {
    // Already reported by fatal().
    checker_log()->error("One of the checkers failed");
  } catch (const std::exception& e) {
    core::report_failure(e.what());
    checker_log()->error("One of the checkers failed");
  }
}

// The top-level nodes of a file, in order.
std::vector<core::RawRef> top_nodes(const core::RawNode& root) {
  std::vector<core::RawRef> out;
  for (auto n = core::RawRef(root).first_child(); n; n = n->next_sibling()) out.push_back(*n);
  return out;
}

class ByDecl final : public Checker {
 public:
  explicit ByDecl(std::shared_ptr<const DeclChecker> c) : c_(std::move(c)) {}
  void check(const FileCheckCtx& ctx, FileTyChecker& cx, std::vector<Diag>& out) const override {
    c_->check(ctx, cx, out);
  }
  bool single_file() const override { return c_->single_file(); }
  const DeclChecker* reused_by_decl() const override { return c_.get(); }

 private:
  std::shared_ptr<const DeclChecker> c_;
};

}  // namespace

void DeclChecker::check(const FileCheckCtx& ctx, FileTyChecker& cx, std::vector<Diag>& out) const {
  const core::RawNode root = ctx.file.ast();
  for (const core::RawRef& top : top_nodes(root)) check_decl(ctx, cx, top, out);
}

std::shared_ptr<const Checker> reuse_by_decl(std::shared_ptr<const DeclChecker> c) {
  return std::make_shared<const ByDecl>(std::move(c));
}

// One checked file: what its findings were computed from, and the findings of the reuse_by_decl
// checkers by top-level node.
struct DeclReuse::Entry {
  explicit Entry(go_lang::GoFile f) : file(std::move(f)) {}
  struct Top {
    core::NodeKind kind;
    std::uint32_t start = 0, len = 0;
  };
  const void* proj = nullptr;  // the project's identity: its stubs map
  std::uint64_t decls_gen = 0;
  go_lang::GoPackId pid;
  CheckerList checkers;
  // The checked record, unparsed: its text without its tree.
  go_lang::GoFile file;
  std::vector<Top> tops;
  // By checker of the list: the findings of each top-level node; none for a checker that is not
  // kept by node or that failed.
  std::vector<std::optional<std::vector<std::vector<Diag>>>> found;
};

DeclReuse::DeclReuse() = default;
DeclReuse::~DeclReuse() = default;

std::shared_ptr<const DeclReuse::Entry> DeclReuse::find(const url::Url& url) const {
  std::lock_guard lock(mu_);
  for (const auto& e : entries_)
    if (e->file.url() == url) return e;
  return nullptr;
}

void DeclReuse::keep(std::shared_ptr<const Entry> e) {
  std::vector<std::shared_ptr<const Entry>> dropped;  // freed outside the lock
  std::lock_guard lock(mu_);
  std::erase_if(entries_, [&](const std::shared_ptr<const Entry>& o) {
    if (!(o->file.url() == e->file.url())) return false;
    dropped.push_back(o);
    return true;
  });
  entries_.insert(entries_.begin(), std::move(e));
  if (entries_.size() > kKept) {
    dropped.push_back(std::move(entries_.back()));
    entries_.pop_back();
  }
}

std::size_t DeclReuse::taken() const {
  std::lock_guard lock(mu_);
  return taken_;
}

void DeclReuse::count_taken(std::size_t n) {
  std::lock_guard lock(mu_);
  taken_ += n;
}

void DeclReuse::clear() {
  std::vector<std::shared_ptr<const Entry>> dropped;
  std::lock_guard lock(mu_);
  dropped.swap(entries_);
}

namespace {

// Where each top-level node of an earlier check is now, for the nodes whose findings hold
// again: node i of both checks when its text stayed the same (its start may have moved); none for
// the others. Every update between the two checks changed function bodies only (the same
// decls_gen), so the package's declarations are the same and so are the findings of a node whose
// text is.
using TopMap = std::vector<std::optional<std::uint32_t>>;

std::optional<TopMap> map_tops(const DeclReuse::Entry& was, const DeclReuse::Entry& now) {
  auto none = [](const char* why) -> std::optional<TopMap> {
    checker_log()->debug("decl_reuse: nothing taken: {}", why);
    return std::nullopt;
  };
  if (was.proj != now.proj || !(was.pid == now.pid) || was.checkers != now.checkers)
    return none("another project, package or checker list");
  if (was.decls_gen != now.decls_gen) return none("declarations changed");
  if (was.tops.size() != now.tops.size()) return none("top-level nodes differ");
  const std::string_view a_text = *was.file.source_text(), b_text = *now.file.source_text();
  TopMap m(now.tops.size());
  for (std::size_t i = 0; i < now.tops.size(); ++i) {
    const DeclReuse::Entry::Top &a = was.tops[i], &b = now.tops[i];
    if (!(a.kind == b.kind)) return none("top-level nodes differ");
    if (a.len == b.len && std::uint64_t(a.start) + a.len <= a_text.size() &&
        std::uint64_t(b.start) + b.len <= b_text.size() &&
        a_text.substr(a.start, a.len) == b_text.substr(b.start, b.len))
      m[i] = b.start;
  }
  return m;
}

// The earlier findings of one top-level node moved to its start `now`, when they hold as they
// are: each within the node and without data (data names nodes by id, and ids may differ in the
// new tree).
std::optional<std::vector<Diag>> take_found(const std::vector<Diag>& found,
                                            const DeclReuse::Entry::Top& top, std::uint32_t now) {
  const std::int64_t shift = std::int64_t(now) - std::int64_t(top.start);
  std::vector<Diag> out;
  out.reserve(found.size());
  for (const Diag& d : found) {
    if (!d.data.is_null() || d.start < top.start ||
        std::uint64_t(d.start) + d.len > std::uint64_t(top.start) + top.len)
      return std::nullopt;
    Diag moved = d;
    moved.start = std::uint32_t(std::int64_t(d.start) + shift);
    out.push_back(std::move(moved));
  }
  return out;
}

std::vector<Diag> run_checkers_reusing(const CheckerList& checkers, const FileCheckCtx& ctx,
                                       FileTyChecker& cx, DeclReuse& reuse) {
  const core::RawNode root = ctx.file.ast();
  const std::vector<core::RawRef> tops = top_nodes(root);
  auto entry = std::make_shared<DeclReuse::Entry>(ctx.file.unparsed());
  entry->proj = ctx.snapshot.stubs.contents_id();
  entry->decls_gen = ctx.snapshot.decls_gen;
  entry->pid = ctx.pack.pid();
  entry->checkers = checkers;
  for (const core::RawRef& t : tops) {
    const core::TextRange r = t.range();
    entry->tops.push_back({t.kind(), r.start, r.len});
  }
  entry->found.resize(checkers.size());

  const std::shared_ptr<const DeclReuse::Entry> was = reuse.find(ctx.file.url());
  const std::optional<TopMap> map = was ? map_tops(*was, *entry) : std::nullopt;
  std::size_t taken = 0, checked = 0;
  std::vector<Diag> out;
  for (std::size_t k = 0; k < checkers.size(); ++k) {
    // A stopped check's list is dropped, and so is its entry: the next check takes from the
    // last whole one.
    if (ctx.stop_requested()) return out;
    const DeclChecker* dc = checkers[k]->reused_by_decl();
    run_contained([&] {
      if (!dc) {
        checkers[k]->check(ctx, cx, out);
        return;
      }
      const auto* earlier = map && was->found[k] ? &*was->found[k] : nullptr;
      std::vector<std::vector<Diag>> by_top(tops.size());
      for (std::size_t i = 0; i < tops.size(); ++i) {
        std::optional<std::vector<Diag>> kept;
        if (earlier && (*map)[i]) kept = take_found((*earlier)[i], was->tops[i], *(*map)[i]);
        if (kept) {
          ++taken;
          by_top[i] = std::move(*kept);
          out.insert(out.end(), by_top[i].begin(), by_top[i].end());
          continue;
        }
        ++checked;
        const std::size_t from = out.size();
        dc->check_decl(ctx, cx, tops[i], out);
        by_top[i].assign(out.begin() + std::ptrdiff_t(from), out.end());
      }
      entry->found[k] = std::move(by_top);
    });
  }
  checker_log()->debug("decl_reuse: {} of {} top-level checks taken from the last check", taken,
                       taken + checked);
  reuse.count_taken(taken);
  reuse.keep(std::move(entry));
  return out;
}

}  // namespace

std::vector<Diag> run_checkers(const CheckerList& checkers, const FileCheckCtx& ctx,
                               FileTyChecker& cx) {
  std::vector<Diag> out;
  for (const auto& c : checkers) {
    if (ctx.stop_requested()) break;
    run_contained([&] { c->check(ctx, cx, out); });
  }
  return out;
}

std::vector<Diag> check_file(const CheckerList& checkers, const FileCheckCtx& ctx,
                             DeclReuse* reuse) {
  const auto stubs = ctx.snapshot.stub_provider();
  if (!ctx.file.in_build()) {
    CheckerList alone;
    for (const auto& c : checkers)
      if (c->single_file()) alone.push_back(c);
    const go_lang::GoFile file = ctx.file.convert_to_shared(true);
    const FileCheckCtx one{ctx.snapshot, ctx.pack.with_files({file}), file, ctx.stop};
    auto cx =
        go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(one.pack, stubs, true);
    return run_checkers(alone, one, *cx);
  }
  std::unique_ptr<FileTyChecker> cx;
  {
    // The package's type check, timed apart from the checkers that read it.
    log::Span span(checker_log(), "ty_check");
    // The snapshot's frozen stub of the package is what the stub passes would make again: the
    // check starts from a copy of it, which costs far less on a large package. Every declaration
    // of the checked file is checked again below, with detailed messages.
    if (auto stub = stubs.get_stub(ctx.pack.pid()))
      cx =
          std::make_unique<FileTyChecker>(ctx.pack, go_ty::copy_stub(std::move(stub)), stubs, true);
    else
      cx = go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(ctx.pack, stubs, true);
  }
  return check_file(checkers, ctx, *cx, reuse);
}

std::vector<Diag> check_file(const CheckerList& checkers, const FileCheckCtx& ctx,
                             FileTyChecker& cx, DeclReuse* reuse) {
  if (!ctx.file.in_build()) return check_file(checkers, ctx);
  {
    log::Span span(checker_log(), "ty_check");
    const core::RawNode root = ctx.file.ast();
    for (auto d = core::RawRef(root).first_child(); d; d = d->next_sibling()) {
      if (!go_lang::Decl<core::RawRef>::can_cast(*d)) continue;
      if (ctx.stop_requested()) return {};
      cx.check_decl_on_demand(*d);
    }
  }
  if (reuse) return run_checkers_reusing(checkers, ctx, cx, *reuse);
  return run_checkers(checkers, ctx, cx);
}

}  // namespace qelvish::go_checker
