#pragma once
// A small in-memory project for the handler tests: packages made from (file name, text) pairs
// under file:///w/<path>/<name>, each with its pack data, file entries, frozen stub and
// navigation index, added dependencies first; a Client whose telemetry the test reads back; and
// the protocol position of a marker in a text.

#include <string>
#include <utility>
#include <vector>

#include "core/lang_server/common.hpp"
#include "core/lsp/channel.hpp"
#include "core/lsp/raw.hpp"
#include "core/vdata/core.hpp"
#include "go/proj/idxs/nav.hpp"
#include "go/proj/proj.hpp"
#include "go/ty/stubbuild/stub_build.hpp"

namespace qelvish::go_ls::testing {

using Files = std::vector<std::pair<std::string, std::string>>;

inline std::string file_uri(const std::string& path, const std::string& name) {
  return "file:///w/" + path + "/" + name;
}

class MemProj {
 public:
  vdata::VData vd;
  go_proj::GoProj proj{vd.reader()};

  // Adds the package `path` (kind Prod) with its files; packages it imports come first.
  void add(const std::string& path, const Files& files,
           go_proj::ModRole role = go_proj::ModRole::Main) {
    const go_lang::GoPackId id{path, go_lang::GoPackKind::Prod};
    std::vector<go_lang::GoFile> fs;
    for (const auto& [name, text] : files)
      fs.push_back(go_lang::GoFile::make(url::Url::parse_own(file_uri(path, name)),
                                         core::make_shared_str(text)));
    std::string pack_name = go_proj::choose_pack_name(id, fs);
    const go_lang::GoPack pack = go_lang::GoPack::make(id, std::move(pack_name), std::move(fs));
    {
      auto w = vd.begin_write();
      proj.pack_set.packs.insert(id, go_proj::PackData{pack, role, true});
      for (const auto& f : pack.files()) proj.pack_set.files.insert(f.url(), id);
    }
    auto stub = go_ty::build_frozen_stub(pack, proj.snapshot().stub_provider());
    auto w = vd.begin_write();
    proj.stubs.insert(id, std::move(stub));
    proj.idxs.nav_idx.insert(id,
                             std::make_shared<const go_proj::NavIdx>(go_proj::NavIdx::build(pack)));
  }

  go_proj::GoProjSnapshot snap() const { return proj.snapshot(); }
  lang_server::DocsSnapshot docs() const { return doc_versions.view(); }

  lang_server::DocVersions doc_versions{vd.reader()};
};

// A Client for handlers, and the telemetry events it sent: "event name: data".
class Telemetry {
 public:
  Telemetry() {
    auto [tx, rx] = lsp::make_channel<lsp::detail::DispatchEvent>();
    client_.emplace(lsp::Client::for_tests(std::move(tx)));
    rx_ = std::move(rx);
  }
  const lsp::Client& client() const { return *client_; }
  std::vector<std::string> events() {
    std::vector<std::string> out;
    while (auto e = rx_.try_recv()) {
      auto* m = std::get_if<lsp::ClientMsg>(&*e);
      if (!m) continue;
      auto* n = std::get_if<lsp::ClientNotification>(m);
      if (!n || n->method != "telemetry/event") continue;
      out.push_back(n->params["event"].get<std::string>() + ": " + n->params["data"].dump());
    }
    return out;
  }

 private:
  std::optional<lsp::Client> client_;
  lsp::Receiver<lsp::detail::DispatchEvent> rx_;
};

// The text without its one "|" marker, and the marker's protocol position.
inline std::pair<std::string, lsp::Position> cut_marker(std::string text) {
  const std::size_t at = text.find('|');
  lsp::Position p;
  for (std::size_t i = 0; i < at; ++i) {
    if (text[i] == '\n') {
      ++p.line;
      p.character = 0;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      p.character += static_cast<unsigned char>(text[i]) >= 0xF0 ? 2 : 1;
    }
  }
  text.erase(at, 1);
  return {std::move(text), p};
}

}  // namespace qelvish::go_ls::testing
