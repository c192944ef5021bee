/*
 * Converts a code action's record to JSON and back, and compares its document version with the
 * current one. Reading brings both accepted shapes to one object, so a single set of field readers
 * serves them. Those readers fill a record that starts with its defaults and hand back an error
 * text on a wrong type; the caller gets either the whole record or one error, not a half-read
 * record.
 */
#include "go/lang_server/commands/code_cmd_data.hpp"

#include <limits>
#include <optional>

#include "core/lsp/json_map.hpp"

namespace qelvish::go_ls {
namespace {

using Json = nlohmann::json;

std::string wrong_type(std::string_view field, std::string_view want) {
  return "invalid type for field `" + std::string(field) + "`: expected " + std::string(want);
}

}  // namespace

Json write_code_cmd_data(const CodeCmdData& d) {
  Json o = Json::object();
  o["id"] = d.id;
  o["title"] = d.title;
  o["url"] = std::string(d.url.as_str());
  o["check_ver"] = d.check_ver;
  o["doc_ver"] = d.doc_ver ? Json(*d.doc_ver) : Json(nullptr);
  o["range_start"] = d.range_start;
  o["range_end"] = d.range_end;
  o["data"] = d.data;
  o["postfix"] = d.postfix;
  return o;
}

std::expected<CodeCmdData, std::string> read_code_cmd_data(const Json& in) {
  // The order is part of the wire form: element i of an array is read as the i-th name here, so
  // element 4 becomes doc_ver.
  static constexpr const char* kFields[] = {
      "id", "title", "url", "check_ver", "doc_ver", "range_start", "range_end", "data", "postfix"};
  // The positional form: the nine values in field order.
  Json positional;
  if (in.is_array()) {
    if (in.size() != std::size(kFields))
      return std::unexpected("invalid length " + std::to_string(in.size()) +
                             ", expected struct CodeCmdData with 9 elements");
    positional = Json::object();
    for (std::size_t i = 0; i < std::size(kFields); ++i) positional[kFields[i]] = in[i];
  }
  // Binds without copying, which is why the positional object is declared outside the branch: it
  // must outlive this reference.
  const Json& v = in.is_array() ? positional : in;
  if (!v.is_object()) return std::unexpected("invalid type: expected struct CodeCmdData");
  // A repeated member never gets here: the transport refuses a request whose params repeat a
  // member of an object. The record comes back as the editor holds it: every member that is
  // null or left out reads as its default (an empty id or url is then refused as such).
  CodeCmdData d;
  auto text = [&](const char* k, std::string& out) -> std::optional<std::string> {
    const Json* m = lsp::echoed_member(v, k);
    if (!m) return std::nullopt;
    if (!m->is_string()) return wrong_type(k, "a string");
    out = m->get<std::string>();
    return std::nullopt;
  };
  auto flag = [&](const char* k, bool& out) -> std::optional<std::string> {
    const Json* m = lsp::echoed_member(v, k);
    if (!m) return std::nullopt;
    if (!m->is_boolean()) return wrong_type(k, "a boolean");
    out = m->get<bool>();
    return std::nullopt;
  };
  // Accepts a signed number too, since a JSON value built in code from an int is stored as signed;
  // 12 passes in both forms, while -1 and 1.5 are refused.
  auto offset = [&](const char* k, std::uint64_t& out) -> std::optional<std::string> {
    const Json* m = lsp::echoed_member(v, k);
    if (!m) return std::nullopt;
    const bool ok =
        m->is_number_unsigned() || (m->is_number_integer() && m->get<std::int64_t>() >= 0);
    if (!ok) return wrong_type(k, "a non-negative integer");
    out = m->get<std::uint64_t>();
    return std::nullopt;
  };
  std::string url;
  // The whole list is evaluated before the loop starts, so the error returned is the first in list
  // order, even when later fields are wrong too.
  for (auto e : {text("id", d.id), text("title", d.title), text("url", url),
                 flag("check_ver", d.check_ver), offset("range_start", d.range_start),
                 offset("range_end", d.range_end), flag("postfix", d.postfix)})
    if (e) return std::unexpected(std::move(*e));
  auto u = url::Url::parse(url);
  if (!u) return std::unexpected("invalid value for field `url`: " + u.error().message);
  d.url = std::move(*u);
  if (const Json* dv = lsp::echoed_member(v, "doc_ver")) {
    if (!dv->is_number_integer()) return std::unexpected(wrong_type("doc_ver", "an i32"));
    const auto n = dv->get<std::int64_t>();
    // Tests the unsigned value itself, because the signed conversion can wrap:
    // 18446744073709551615 would become -1 and pass the range check below.
    if (dv->is_number_unsigned() && dv->get<std::uint64_t>() > std::numeric_limits<int32_t>::max())
      return std::unexpected(wrong_type("doc_ver", "an i32"));
    if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
      return std::unexpected(wrong_type("doc_ver", "an i32"));
    d.doc_ver = static_cast<std::int32_t>(n);
  }
  const Json* data = lsp::echoed_member(v, "data");
  d.data = data ? *data : Json(nullptr);
  return d;
}

// An absent version differs from a present one: absent against 7 is false, as is 7 against 8. The
// check_ver flag isn't consulted here.
bool doc_ver_matches(const CodeCmdData& d, std::optional<std::int32_t> current) {
  return d.doc_ver == current;
}

}  // namespace qelvish::go_ls
