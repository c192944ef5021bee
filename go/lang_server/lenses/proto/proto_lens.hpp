#pragma once
// Code lenses of `.proto` documents: from each message, enum, service and rpc to the Go code
// generated from it. Three overlays, each under its own setting:
//
//   "proto.goto.ty"        "go ty" / "go server ty" / "go client ty": open the Go type
//   "proto.refs"           "3 go refs" on messages and enums, "1 go client ref" on rpcs
//   "proto.service.impls"  "2 go server impls" on services and on each of their rpcs
//
// Lenses exist only for declarations whose Go counterpart the project has (generated code
// missing or stale gives no lens). A document outside the proto file set, or one whose Go
// package cannot be found, gets null: no lenses and never an error the editor would show. The
// only error is the request's cancellation.
//
// The code-lens dispatcher hands `.proto` documents here (ProtoLensProvider is the seam it
// calls through); the provider runs on a request-pool worker over the request's snapshots.

#include <memory>
#include <string_view>

#include "core/lang_server/common.hpp"
#include "core/lsp/types.hpp"
#include "core/url/url.hpp"
#include "go/proj/proj.hpp"
#include "pb/proj/proj.hpp"

namespace qelvish::go_ls::lenses::proto {

// The three settings (/codeLens/proto/goto/type, /codeLens/proto/go/refs,
// /codeLens/proto/go/impls).
struct ProtoLensSettings {
  bool goto_ty = false;
  bool go_refs = false;
  bool go_impls = false;
};

// The proto project pinned for a code-lens request.
class PbProtoSnapshot final : public lang_server::ProtoSnapshot {
 public:
  explicit PbProtoSnapshot(pb_proj::PbProjSnapshot s) : snap_(std::move(s)) {}
  const pb_proj::PbProjSnapshot& snapshot() const { return snap_; }

 private:
  pb_proj::PbProjSnapshot snap_;
};

// Whether a document goes to the proto lenses: its URL path ends in ".proto".
bool is_proto_doc(const url::Url& doc);

// The lenses of a `.proto` document: null, a list (empty when every setting is off), or the
// error "cancelled" when the request was cancelled before or after an overlay.
lang_server::HandlerResult<lsp::CodeLensResult> provide_proto_overlays(
    const lsp::Client& client, const url::Url& doc, const go_proj::GoProjSnapshot& proj,
    const pb_proj::PbProjSnapshot& proto, const ProtoLensSettings& settings);

// The seam between the code-lens dispatcher and this provider.
class ProtoLensProvider {
 public:
  virtual ~ProtoLensProvider() = default;
  virtual lang_server::HandlerResult<lsp::CodeLensResult> provide(
      const lsp::Client& client, const url::Url& doc, const go_proj::GoProjSnapshot& proj,
      const lang_server::ProtoSnapshot* proto, const ProtoLensSettings& settings) const = 0;
};

// The provider above; `proto` must be a PbProtoSnapshot (null answers null).
std::shared_ptr<const ProtoLensProvider> proto_lens_provider();

}  // namespace qelvish::go_ls::lenses::proto
