#pragma once
// The `data` of every published diagnostic, [inspection data, document version or null, text
// hash], as a code-action request sends it back. A payload is used only while it belongs to the
// document's current state: the versions agree and so do the text hashes. Anything else (another
// version, a text that changed under the same version, a payload that is not of our form) is
// stale and yields none; editor input never counts as a broken invariant.

#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/lsp/types.hpp"
#include "core/pos_conv/line_index.hpp"
#include "go/checker/diag.hpp"

namespace qelvish::go_ls {

struct DiagPayload {
  nlohmann::json data;
  std::optional<std::int32_t> version;
  std::uint32_t text_hash = 0;
};

nlohmann::json write_diag_payload(const DiagPayload& p);
// None unless `v` is an array of exactly three elements of the payload's types.
std::optional<DiagPayload> read_diag_payload(const nlohmann::json& v);

// The payload of a diagnostic of source "zorvantic" when it was computed for `version` and the
// text whose hash is `text_hash`; none otherwise.
std::optional<DiagPayload> current_payload(const lsp::Diagnostic& d,
                                           std::optional<std::int32_t> version,
                                           std::uint32_t text_hash);

// The Diag a code-action request sent back, for the quick fixes: severity (1 to 4, anything else
// Error), byte range in the current text, message, inspection id and data; no tags. None when the
// payload is stale or malformed, or the range lies off the current text.
std::optional<go_checker::Diag> diag_from_lsp(const lsp::Diagnostic& d,
                                              const pos_conv::LineIndex& index,
                                              std::optional<std::int32_t> version,
                                              std::uint32_t text_hash);

// Whether an editor sent `d` back without its payload although it may be one of ours: no data
// (or null), source absent or "zorvantic", and a string code (the inspection id).
bool sent_without_data(const lsp::Diagnostic& d);

// The diagnostic of `own` that `sent` stands for: the same range and code, and the same message
// when `sent` has one; the first such. None when no diagnostic matches.
const lsp::Diagnostic* match_own_diag(const lsp::Diagnostic& sent,
                                      const std::vector<lsp::Diagnostic>& own);

}  // namespace qelvish::go_ls
