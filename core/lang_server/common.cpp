/*
 * Turns URIs from the editor into canonical URLs and makes the calls that go from the server to
 * the editor. A URI that does not parse is logged and dropped, and a failed editor call is logged
 * and passed over, so neither stops the work around it.
 */
#include "core/lang_server/common.hpp"

#include "core/core/base/log.hpp"
#include "core/fs/fs.hpp"
#include "core/lang_server/docs.hpp"
#include "core/lang_server/editor_uris.hpp"
#include "core/url/file_path.hpp"

namespace qelvish::lang_server {
namespace {

const log::Logger& common_log() {
  static const log::Logger lg = log::get("qelvish_lang_server::mt_loop");
  return lg;
}

}  // namespace

// The constructor and destructor live here because the header only forward-declares DocStore, and
// unique_ptr needs the full type to destroy it.
ServerState::ServerState() : docs_(std::make_unique<DocStore>()) {}
ServerState::~ServerState() = default;

bool is_plain_file_url(const Url& url) {
  return fs::StdFs{}.is_valid(url);
}

std::optional<Url> url_from_editor(std::string_view uri, std::string_view what) {
  auto u = Url::parse(uri);
  if (!u) {
    common_log()->warn("{} URI {:?} is not a URL ({}); ignored", what, log::clip(uri),
                       u.error().message);
    return std::nullopt;
  }
  return url::canonical_file_url(*u);
}

std::vector<Url> folder_urls(const std::vector<lsp::WorkspaceFolder>& folders, bool added) {
  std::vector<Url> out;
  for (auto& f : folders) {
    auto u = url_from_editor(f.uri, "workspace folder");
    if (!u) continue;
    // The raw URI is parsed again for an added folder because u is already canonical, while the
    // note also takes the name the editor used. This has to come before u is moved into the
    // result.
    if (!added)
      note_folder_removed(*u);
    else if (auto named = Url::parse(f.uri))
      note_folder_added(*u, *named);
    out.push_back(std::move(*u));
  }
  return out;
}

void refresh_editor_views(const lsp::Client& client) {
  auto caps = client.editor_caps();
  struct Refresh {
    bool supported;
    const char* method;
  } const refreshes[] = {
      {caps->code_lens_refresh, "workspace/codeLens/refresh"},
      {caps->inline_value_refresh, "workspace/inlineValue/refresh"},
      {caps->inlay_hint_refresh, "workspace/inlayHint/refresh"},
  };
  // The calls run one after another, each with its own time limit, so three unanswered ones add up
  // to three limits. A failure does not keep the next call from being made.
  for (auto& r : refreshes) {
    if (!r.supported) continue;
    auto res = client.call_within(r.method, nullptr, lsp::kClientCallLimit);
    if (!res) common_log()->warn("{} failed: {}", r.method, res.error().message);
  }
}

std::optional<lsp::Json> request_config_section(const lsp::Client& client) {
  if (!client.editor_caps()->configuration) return std::nullopt;
  lsp::ConfigurationParams p{{lsp::ConfigurationItem{std::nullopt, "zorvantic"}}};
  auto res = client.call_within("workspace/configuration", lsp::encode(p), lsp::kClientCallLimit);
  if (!res) {
    common_log()->warn("workspace/configuration failed: {}", res.error().message);
    return std::nullopt;
  }
  // The order matters: each test relies on the one before it, and the last one makes the access to
  // element 0 below valid.
  if (!*res || !(*res)->is_array() || (*res)->empty()) {
    common_log()->warn("workspace/configuration: the answer is not a list");
    return std::nullopt;
  }
  // One section was requested, so the first element is its answer; further elements are ignored.
  return (**res)[0];
}

}  // namespace qelvish::lang_server
