// The project fixture: a workspace on disk, the file-system mirror and the project database, kept
// together for the length of one test.

#include "go/proj/testing/proj_fixture.hpp"

#include <filesystem>
#include <fstream>

#include "core/fs/fs_sync_multi.hpp"
#include "core/fs/tests/test_util.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/proj/mod_sync.hpp"

namespace qelvish::go_proj::testing {

// The returned tool owns a copy of std_folder, so the caller's Url need not outlive it. Errors of
// the listing pass through unchanged.
ModTool std_stand_in_tool(url::Url std_folder) {
  return ModTool{
      [](const std::string&) -> std::expected<void, GoToolError> { return {}; },
      [std_folder](const std::string& root) -> std::expected<std::vector<ModData>, GoToolError> {
        auto r = go_tools::list_mod_data(root);
        if (!r) return r;
        std::erase_if(*r, [](const ModData& md) { return md.role == ModRole::Std; });
        r->insert(r->begin(), ModData{.path = "", .folder = std_folder, .role = ModRole::Std});
        return r;
      }};
}

// Member order matters: members are built in this order and destroyed in reverse. slot comes from
// m, fsc uses both, and proj takes a reader of vd, so each must follow what it uses. temp stands
// first and is therefore destroyed last.
struct ProjFixture::Impl {
  std::optional<fs::testing::TempDir> temp;
  fs::FsSyncMulti m;
  std::size_t slot;
  fs::FsClient fsc;
  vdata::VData vd;
  GoProj proj;
  bool started = false;
  bool use_go_tool = false;

  Impl() : slot(m.add_client()), fsc(m, slot), proj(vd.reader()) {}
};

ProjFixture::ProjFixture(std::string mod_path) : d_(std::make_unique<Impl>()) {
  // The order of the body matters: root_ needs the temporary folder, and write needs both root_
  // and mod_path_. Writing go.mod also creates the "ws" folder.
  d_->temp.emplace();
  root_ = d_->temp->path("ws");
  mod_path_ = std::move(mod_path);
  write("go.mod", "module " + mod_path_ + "\n\ngo 1.22\n");
  // Made even if write_std is never called, because sync lists this folder as the standard
  // library.
  d_->temp->mkdir("std");
}

// Leaves temp empty and turns the go tool on; sync relies on these two going together.
ProjFixture::ProjFixture(std::string root, std::string mod_path, bool)
    : d_(std::make_unique<Impl>()), root_(std::move(root)), mod_path_(std::move(mod_path)) {
  d_->use_go_tool = true;
}

std::unique_ptr<ProjFixture> ProjFixture::open_folder(const std::string& folder) {
  std::string mod;
  std::ifstream in(folder + "/go.mod");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("module ", 0) == 0) {
      // Seven is the length of "module ", so "module example.com/m" yields "example.com/m".
      // Without such a line mod stays empty.
      mod = line.substr(7);
      break;
    }
  // std::make_unique could not reach the private constructor.
  return std::unique_ptr<ProjFixture>(new ProjFixture(folder, mod, false));
}

// Defined here because unique_ptr needs the complete Impl to destroy it.
ProjFixture::~ProjFixture() = default;

namespace {
void write_file(const std::string& path, std::string_view text) {
  const std::filesystem::path p(path);
  std::filesystem::create_directories(p.parent_path());
  // Binary mode keeps the bytes as given, so offsets in the test's text match those on disk. An
  // existing file is replaced.
  std::ofstream(p, std::ios::binary) << text;
}
}  // namespace

void ProjFixture::write(std::string_view rel, std::string_view text) {
  write_file(root_ + "/" + std::string(rel), text);
}

void ProjFixture::write_std(std::string_view rel, std::string_view text) {
  if (d_->temp) d_->temp->write("std/" + std::string(rel), text);
}

void ProjFixture::remove(std::string_view rel) {
  std::error_code ec;
  // The error code overload does not throw on a file-system error, and a missing path is not an
  // error.
  std::filesystem::remove_all(root_ + "/" + std::string(rel), ec);
}

bool ProjFixture::sync() {
  Impl& d = *d_;
  if (!d.started) {
    d.started = true;
    d.fsc.watch(fs::testing::file_url(root_));
    ModTool tool = ModTool::go();
    // d.temp may be dereferenced here: the only constructor that leaves it empty sets use_go_tool.
    if (!d.use_go_tool) {
      // The main module and the stand-in standard library, as the go tool would list them.
      const Url std_folder = d.temp->url("std");
      const Url main_folder = fs::testing::file_url(root_);
      const std::string path = mod_path_;
      tool.download = [](const std::string&) -> std::expected<void, GoToolError> { return {}; };
      tool.list = [std_folder, main_folder,
                   path](const std::string&) -> std::expected<std::vector<ModData>, GoToolError> {
        return std::vector<ModData>{
            ModData{.path = "", .folder = std_folder, .role = ModRole::Std},
            ModData{.path = path, .folder = main_folder, .main = true, .role = ModRole::Main}};
      };
    }
    ModSyncResult r = sync_mods(root_, d.proj.sync, d.fsc, false, tool);
    if (r.sync_error) return false;
  } else {
    // Later calls do not run sync_mods again; they only refresh the folders.
    d.m.fs().sync(fs::testing::file_url(root_));
    if (d.temp) d.m.fs().sync(d.temp->url("std"));
  }
  d.m.flush();
  {
    // w is held just for the update; the inner scope ends it before the garbage collection below.
    auto w = d.vd.begin_write();
    update_proj(d.proj, d.fsc);
  }
  if (auto b = d.vd.gc()) d.proj.gc(*b);
  return true;
}

GoProj& ProjFixture::proj() {
  return d_->proj;
}

std::size_t ProjFixture::drop_parsed_trees(const PackIdSet& keep) {
  // The qualification is needed, since the member function of the same name hides the free one.
  const std::size_t n = go_proj::drop_parsed_trees(d_->proj, d_->vd, keep);
  if (auto b = d_->vd.gc()) d_->proj.gc(*b);
  return n;
}

GoProjSnapshot ProjFixture::snapshot() const {
  return d_->proj.snapshot();
}

url::Url ProjFixture::url(std::string_view rel) const {
  return fs::testing::file_url(root_ + "/" + std::string(rel));
}

GoPackId ProjFixture::pid(std::string_view rel_dir, go_lang::GoPackKind kind) const {
  // With the default module path, "" gives "example.com/m" and "a" gives "example.com/m/a".
  return GoPackId{rel_dir.empty() ? mod_path_ : mod_path_ + "/" + std::string(rel_dir), kind};
}

std::optional<go_lang::GoPack> ProjFixture::pack(const GoPackId& id) const {
  auto pd = snapshot().packs.get(id);
  if (!pd) return std::nullopt;
  return pd->pack;
}

std::optional<std::pair<go_lang::GoPack, go_lang::GoFile>> ProjFixture::file(
    std::string_view rel) const {
  // Both lookups use one snapshot, so the file's package id and the package belong to the same
  // version.
  const GoProjSnapshot s = snapshot();
  const Url u = url(rel);
  auto id = s.files.get(u);
  if (!id) return std::nullopt;
  auto pd = s.packs.get(*id);
  if (!pd || !pd->pack) return std::nullopt;
  auto f = pd->pack->file_by_url(u);
  if (!f) return std::nullopt;
  return std::pair{*pd->pack, *f};
}

std::optional<std::size_t> ProjFixture::offset(std::string_view rel, std::string_view needle,
                                               int nth) const {
  auto f = file(rel);
  if (!f) return std::nullopt;
  const core::SharedStr text = f->second.text();
  const std::string_view s(*text);
  std::size_t at = s.find(needle);
  // The search resumes one byte further on, so overlapping matches count: "aa" in "aaaa" is found
  // at 0, 1 and 2.
  for (int i = 0; i < nth && at != std::string_view::npos; ++i) at = s.find(needle, at + 1);
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

std::optional<core::RawNode> ProjFixture::id_at(std::string_view rel, std::string_view needle,
                                                int nth) const {
  auto off = offset(rel, needle, nth);
  if (!off) return std::nullopt;
  auto f = file(rel);
  const core::RawNode root = f->second.ast();
  for (const core::RawNode& t : root.tokens_at_offset(*off))
    if (t.is_token_of(go_lang::raw(go_lang::GoTokenKind::Id)) && t.offset() == *off) return t;
  return std::nullopt;
}

std::string skipped_bodies_text(std::string_view head, std::string_view tail) {
  std::string out(head);
  out += "// ";
  // The comment alone exceeds the limit by a sixteenth, whatever head and tail hold: a limit of
  // 1600 bytes would give 1700 of 'x'. The newline after it keeps tail out of the comment.
  out.append(go_lang::kDeclsOnlyBytes + (go_lang::kDeclsOnlyBytes >> 4), 'x');
  out += '\n';
  out += tail;
  return out;
}

}  // namespace qelvish::go_proj::testing
