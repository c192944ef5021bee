#pragma once
// Diagnostics as the inspections make them, and the typed data that quick fixes read back.
//
// A Diag is one finding: message, severity, a byte range of the text the file's tree was parsed
// from, an inspection identifier ("unused.import", "broken.ref", ...) and a JSON value with what
// a quick fix needs (usually a NodeId). to_lsp_diagnostic turns it into the protocol form, whose
// `data` is the DiagPayload [{"data": ..., "id": ...}, version or null, text_hash] and whose
// `code` is the identifier (none for "simple.diag"). A code-action request sends the payload back,
// and the typed readers recover the records from it; a reader gives none for another identifier or
// for data of an unexpected shape, never an error.
//
// text_hash is SipHash-1-3 with both keys zero over the text's bytes, cut to its low 32 bits:
// the same in every process, so a payload can be matched with the text it was computed on.
//
// The JSON library stays out of this header: Diag keeps its data in a JsonBox, and only the
// translation units that build or read data include nlohmann/json.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/core/model/raw/node.hpp"

namespace qelvish::pos_conv {
class LineIndex;
}
namespace qelvish::lsp {
struct Diagnostic;
}

namespace qelvish::go_checker {

enum class DiagSeverity : std::uint8_t { Error = 0, Warning = 1, Info = 2, Hint = 3 };
enum class DiagTag : std::uint8_t { Deprecated = 0, Unnecessary = 1 };

// A JSON value held by pointer (null when empty), so that this header needs no JSON library.
class JsonBox {
 public:
  JsonBox();
  JsonBox(const nlohmann::json& v);  // NOLINT: a value converts implicitly
  JsonBox(const JsonBox& o);
  JsonBox(JsonBox&&) noexcept;
  JsonBox& operator=(const JsonBox& o);
  JsonBox& operator=(JsonBox&&) noexcept;
  ~JsonBox();

  // The value; JSON null when empty.
  const nlohmann::json& get() const;
  bool is_null() const;
  friend bool operator==(const JsonBox& a, const JsonBox& b);

 private:
  std::unique_ptr<nlohmann::json> v_;
};

// Typed data of the inspections whose quick fixes act on it.
enum class IterableKind : std::uint8_t { ArrayLike, Map, Channel };
struct CouldBeIteratedOverData {
  core::NodeId expr_stmt_id;
  IterableKind kind = IterableKind::ArrayLike;
  friend bool operator==(const CouldBeIteratedOverData&, const CouldBeIteratedOverData&) = default;
};
struct UnhandledErrorData {
  core::NodeId expr_stmt_id;
  std::uint64_t res_count = 0;
  std::optional<std::uint64_t> ret_count;
  friend bool operator==(const UnhandledErrorData&, const UnhandledErrorData&) = default;
};
struct UnusedWriteData {
  core::NodeId id;
  bool is_decl = false;
  friend bool operator==(const UnusedWriteData&, const UnusedWriteData&) = default;
};
struct DuplicateData {
  std::uint32_t idt = 0;
  std::uint64_t idx = 0;
  friend bool operator==(const DuplicateData&, const DuplicateData&) = default;
};

// Inspection identifiers with typed data, and the identifier of plain findings.
inline constexpr std::string_view kSimpleDiagId = "simple.diag";
inline constexpr std::string_view kCouldBeIteratedOverId = "could.be.iterated.over";
inline constexpr std::string_view kUnhandledErrorId = "inspection.ignore.err";
inline constexpr std::string_view kUnreachableWriteId = "unreacheable.write";
inline constexpr std::string_view kUnusedWriteId = "unused.write";
inline constexpr std::string_view kUnusedImportId = "unused.import";
inline constexpr std::string_view kDuplicateId = "analyze.duplicates:duplicate";
inline constexpr std::string_view kRedundantParenId = "inspection.redundant.paren";
inline constexpr std::string_view kBrokenRefId = "broken.ref";

struct Diag {
  std::string message;
  DiagSeverity severity = DiagSeverity::Error;
  std::uint32_t start = 0;
  std::uint32_t len = 0;
  std::string id;
  JsonBox data;
  std::vector<DiagTag> tags;

  // An Error without data or tags, id "simple.diag".
  static Diag simple(std::string message, std::uint32_t start, std::uint32_t len);
  static Diag simple(std::string message, core::TextRange r) {
    return simple(std::move(message), r.start, r.len);
  }
  // A finding whose data is the NodeId of the node it names.
  static Diag with_node(std::string message, DiagSeverity severity, core::TextRange r,
                        std::string_view id, core::NodeId node, std::vector<DiagTag> tags = {});
  // "Duplicate", Info, id "analyze.duplicates:duplicate".
  static Diag duplicate(std::uint32_t start, std::uint32_t len, const DuplicateData& d);

  // Typed data constructors of the code-command and data-flow inspections.
  static nlohmann::json data_of(const CouldBeIteratedOverData& d);
  static nlohmann::json data_of(const UnhandledErrorData& d);
  static nlohmann::json data_of(const UnusedWriteData& d);
  static nlohmann::json data_of(const DuplicateData& d);

  // {"data": ..., "id": ...}
  nlohmann::json diagnostic_data() const;

  // Typed readers: none for another identifier or data of another shape.
  std::optional<CouldBeIteratedOverData> could_be_iterated_over_data() const;
  std::optional<UnhandledErrorData> unhandled_error_data() const;
  std::optional<core::NodeId> unreachable_write_node() const;
  std::optional<UnusedWriteData> unused_write_data() const;
  std::optional<core::NodeId> unused_import_node() const;
  std::optional<DuplicateData> duplicate_data() const;
  std::optional<core::NodeId> redundant_paren_node() const;
  std::optional<core::NodeId> broken_ref_node() const;

  friend bool operator==(const Diag&, const Diag&) = default;
};

// The (id, data) pair a published diagnostic carries.
struct DiagnosticData {
  std::string id;
  JsonBox data;

  // Reads {"data": ..., "id": "..."} (other members ignored) or [id, data]; none for anything
  // else, a repeated member or an id that is not a string.
  static std::optional<DiagnosticData> from_value(const nlohmann::json& v);
  nlohmann::json to_value() const;
};

// The first diagnostic with the smallest length among the duplicate diagnostics, with its data.
std::optional<std::pair<const Diag*, DuplicateData>> find_duplicate_diag(
    const std::vector<Diag>& diags);

// SipHash-1-3, zero keys, low 32 bits.
std::uint32_t text_hash(std::string_view text);
// The full 64-bit SipHash-1-3 with zero keys (exposed for tests).
std::uint64_t siphash13_zero_keys(std::string_view text);

// The protocol form; `index` is the line index of the text the ranges refer to, `hash` its
// text_hash. A range outside that text is a broken invariant of the caller.
lsp::Diagnostic to_lsp_diagnostic(const Diag& d, const pos_conv::LineIndex& index,
                                  std::optional<std::int32_t> version, std::uint32_t hash);

}  // namespace qelvish::go_checker
