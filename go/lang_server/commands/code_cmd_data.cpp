#include "go/lang_server/commands/code_cmd_data.hpp"

#include <limits>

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
  const Json& v = in.is_array() ? positional : in;
  if (!v.is_object()) return std::unexpected("invalid type: expected struct CodeCmdData");
  // A repeated member never gets here: the transport refuses a request whose params repeat a
  // member of an object.
  // `doc_ver` and `data` may be null, and an editor may drop a null member: missing reads as
  // null.
  static constexpr const char* kRequired[] = {"id",          "title",     "url",    "check_ver",
                                              "range_start", "range_end", "postfix"};
  for (const char* k : kRequired)
    if (!v.contains(k)) return std::unexpected("missing field `" + std::string(k) + "`");
  CodeCmdData d;
  const Json& id = v["id"];
  const Json& title = v["title"];
  const Json& url = v["url"];
  if (!id.is_string()) return std::unexpected(wrong_type("id", "a string"));
  if (!title.is_string()) return std::unexpected(wrong_type("title", "a string"));
  if (!url.is_string()) return std::unexpected(wrong_type("url", "a string"));
  auto u = url::Url::parse(url.get_ref<const std::string&>());
  if (!u) return std::unexpected("invalid value for field `url`: " + u.error().message);
  d.id = id.get<std::string>();
  d.title = title.get<std::string>();
  d.url = std::move(*u);
  if (!v["check_ver"].is_boolean()) return std::unexpected(wrong_type("check_ver", "a boolean"));
  if (!v["postfix"].is_boolean()) return std::unexpected(wrong_type("postfix", "a boolean"));
  d.check_ver = v["check_ver"].get<bool>();
  d.postfix = v["postfix"].get<bool>();
  if (auto it = v.find("doc_ver"); it != v.end() && !it->is_null()) {
    const Json& dv = *it;
    if (!dv.is_number_integer()) return std::unexpected(wrong_type("doc_ver", "an i32"));
    const auto n = dv.get<std::int64_t>();
    if (dv.is_number_unsigned() && dv.get<std::uint64_t>() > std::numeric_limits<int32_t>::max())
      return std::unexpected(wrong_type("doc_ver", "an i32"));
    if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
      return std::unexpected(wrong_type("doc_ver", "an i32"));
    d.doc_ver = static_cast<std::int32_t>(n);
  }
  for (const char* k : {"range_start", "range_end"}) {
    const Json& r = v[k];
    const bool ok = r.is_number_unsigned() || (r.is_number_integer() && r.get<std::int64_t>() >= 0);
    if (!ok) return std::unexpected(wrong_type(k, "a non-negative integer"));
    (std::string_view(k) == "range_start" ? d.range_start : d.range_end) = r.get<std::uint64_t>();
  }
  auto data = v.find("data");
  d.data = data == v.end() ? Json(nullptr) : *data;
  return d;
}

bool doc_ver_matches(const CodeCmdData& d, std::optional<std::int32_t> current) {
  return d.doc_ver == current;
}

}  // namespace qelvish::go_ls
