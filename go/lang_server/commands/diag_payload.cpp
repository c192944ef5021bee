/*
 * Turns a diagnostic's payload into a three-element JSON array and back, and rebuilds a checker
 * diagnostic from what an editor returns. Reading narrows in steps: the array's form, then source,
 * version and hash, then the inspection id and the range; the first failure yields an empty
 * result. A diagnostic that came back without its payload takes another path: it is recognised by
 * source and code, then looked up in a given list. No state is kept between calls.
 */
#include "go/lang_server/commands/diag_payload.hpp"

#include <limits>

namespace qelvish::go_ls {

using Json = nlohmann::json;

Json write_diag_payload(const DiagPayload& p) {
  return Json::array({p.data, p.version ? Json(*p.version) : Json(nullptr), p.text_hash});
}

std::optional<DiagPayload> read_diag_payload(const Json& v) {
  if (!v.is_array() || v.size() != 3) return std::nullopt;
  DiagPayload p;
  p.data = v[0];
  const Json& ver = v[1];
  if (!ver.is_null()) {
    if (!ver.is_number_integer()) return std::nullopt;
    // Large unsigned values are refused before the signed read, which would wrap them:
    // 18446744073709551615 would become -1 and pass the range test below.
    if (ver.is_number_unsigned() &&
        ver.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
      return std::nullopt;
    const auto n = ver.get<std::int64_t>();
    if (n < std::numeric_limits<std::int32_t>::min() ||
        n > std::numeric_limits<std::int32_t>::max())
      return std::nullopt;
    p.version = static_cast<std::int32_t>(n);
  }
  // A hash of 0 may come back null, as the editor holds it.
  const Json& h = v[2];
  if (h.is_null()) return p;
  // Without the upper bound the narrowing cast would drop high bits, so 4294967296 would read as
  // hash 0.
  if (!h.is_number_integer() || (!h.is_number_unsigned() && h.get<std::int64_t>() < 0) ||
      h.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    return std::nullopt;
  p.text_hash = static_cast<std::uint32_t>(h.get<std::uint64_t>());
  return p;
}

std::optional<DiagPayload> current_payload(const lsp::Diagnostic& d,
                                           std::optional<std::int32_t> version,
                                           std::uint32_t text_hash) {
  if (d.source != "zorvantic" || !d.data) return std::nullopt;
  auto p = read_diag_payload(*d.data);
  // Versions compare as optionals: two absent ones agree, while an absent one never equals a
  // number.
  if (!p || p->version != version || p->text_hash != text_hash) return std::nullopt;
  return p;
}

// `index` must be built over the text whose hash is `text_hash`, since the range is converted
// through it once the payload has matched.
std::optional<go_checker::Diag> diag_from_lsp(const lsp::Diagnostic& d,
                                              const pos_conv::LineIndex& index,
                                              std::optional<std::int32_t> version,
                                              std::uint32_t text_hash) {
  auto p = current_payload(d, version, text_hash);
  if (!p || !p->data.is_object()) return std::nullopt;
  auto id = p->data.find("id");
  if (id == p->data.end() || !id->is_string()) return std::nullopt;
  const auto& s = d.range.start;
  const auto& e = d.range.end;
  if (!index.check_pos(s.line, s.character) || !index.check_pos(e.line, e.character))
    return std::nullopt;
  const std::size_t start = index.pos_to_offset(s.line, s.character);
  const std::size_t end = index.pos_to_offset(e.line, e.character);
  // A reversed range would make the unsigned length wrap.
  if (end < start) return std::nullopt;
  go_checker::Diag out;
  const std::int32_t sev = d.severity.value_or(1);
  // Protocol severities start at 1 and the enum at 0, so 2 becomes value 1; an absent severity
  // counts as 1.
  out.severity = sev >= 1 && sev <= 4 ? static_cast<go_checker::DiagSeverity>(sev - 1)
                                      : go_checker::DiagSeverity::Error;
  out.start = static_cast<std::uint32_t>(start);
  out.len = static_cast<std::uint32_t>(end - start);
  out.message = d.message;
  out.id = id->get<std::string>();
  auto data = p->data.find("data");
  out.data = data != p->data.end() ? *data : Json(nullptr);
  return out;
}

bool sent_without_data(const lsp::Diagnostic& d) {
  if (d.data && !d.data->is_null()) return false;
  if (d.source && *d.source != "zorvantic") return false;
  return d.code && std::holds_alternative<std::string>(*d.code);
}

// The result points into `own`, so it is valid only while that vector lives unchanged.
const lsp::Diagnostic* match_own_diag(const lsp::Diagnostic& sent,
                                      const std::vector<lsp::Diagnostic>& own) {
  for (const lsp::Diagnostic& o : own)
    if (o.range == sent.range && o.code == sent.code &&
        (sent.message.empty() || o.message == sent.message))
      return &o;
  return nullptr;
}

}  // namespace qelvish::go_ls
