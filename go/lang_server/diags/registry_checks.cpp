#include "go/lang_server/diags/registry_checks.hpp"

#include "core/core/base/log.hpp"
#include "core/pos_conv/line_index.hpp"
#include "go/checker/registry.hpp"
#include "go/lang/ast/typed.hpp"
#include "go/ty/stubbuild/stub_build.hpp"

namespace qelvish::go_ls {
namespace {

const log::Logger& server_log() {
  static const log::Logger lg = log::get("qelvish_go_ls::server");
  return lg;
}

class RegistryChecks final : public FileChecks {
 public:
  explicit RegistryChecks(go_checker::Registry reg) : reg_(std::move(reg)) {}

  std::vector<lsp::Diagnostic> check(const GoProjSnapshot& snap, const GoPack& pack,
                                     const GoFile& file,
                                     std::optional<std::int32_t> version) const override {
    std::vector<go_checker::Diag> found;
    {
      const auto stubs = snap.stub_provider();
      std::unique_ptr<go_ty::TyChecker<core::SharedLayer, go_ty::StubBuildClient>> cx;
      {
        log::Span span(server_log(), "ty_check");
        cx = go_ty::build_pack_stub<core::SharedLayer, go_ty::StubBuildClient>(pack, stubs, true);
        const core::RawNode root = file.ast();
        for (auto d = core::RawRef(root).first_child(); d; d = d->next_sibling())
          if (go_lang::Decl<core::RawRef>::can_cast(*d)) cx->check_decl_on_demand(*d);
      }
      const go_checker::FileCheckCtx ctx{snap, pack, file};
      found = go_checker::run_checkers(*reg_.checkers, ctx, *cx);
    }
    const core::SharedStr text = file.text();
    const pos_conv::LineIndex index(text);
    const std::uint32_t hash = go_checker::text_hash(*text);
    std::vector<lsp::Diagnostic> out;
    out.reserve(found.size());
    for (const go_checker::Diag& d : found)
      out.push_back(go_checker::to_lsp_diagnostic(d, index, version, hash));
    return out;
  }

 private:
  go_checker::Registry reg_;
};

}  // namespace

FileChecksPtr registry_checks(const GoLsConfig& settings) {
  return std::make_shared<RegistryChecks>(go_checker::Registry::build(settings));
}

}  // namespace qelvish::go_ls
