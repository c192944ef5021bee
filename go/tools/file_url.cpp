#include "go/tools/file_url.hpp"

#include "core/url/percent.hpp"

namespace qelvish::go_tools {

namespace {

// The percent sign is in the set so that a name holding "%41" becomes "%2541" and isn't read back
// as "A".
constexpr url::ByteSet kElementSet = url::kC0ControlSet.add_all(" \"#%/<>?\\`{}");

}  // namespace

std::optional<url::Url> file_path_to_url(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::string text = "file://";
  bool any = false;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view e = path.substr(0, slash);
    if (!e.empty() && e != ".") {
      text += '/';
      url::percent_encode_to(text, e, kElementSet);
      any = true;
    }
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  if (!any) text += '/';
  auto u = url::Url::parse(text);
  if (!u) return std::nullopt;
  return std::move(*u);
}

}  // namespace qelvish::go_tools
