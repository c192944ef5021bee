/*
 * Builds findings, packs what a quick fix needs into JSON, reads that JSON back into typed records
 * and translates a finding into its protocol form. The data_of writers and the typed readers form
 * pairs that must agree on key names, on positions and on the kind names they share, since nothing
 * but those strings ties them together. Readers check the identifier first and then the shape,
 * because the JSON may have travelled through an editor and come back changed. The text hash is
 * computed separately and passed in by the caller of the translation, so one hash can serve all
 * findings of a text.
 */
#include "go/checker/diag.hpp"

#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/core/base/fatal.hpp"
#include "core/lsp/types.hpp"
#include "core/pos_conv/line_index.hpp"

namespace qelvish::go_checker {

using nlohmann::json;

// ---- JsonBox ----

JsonBox::JsonBox() = default;
JsonBox::JsonBox(const json& v) {
  // A JSON null is stored as no value at all, so there is one form of null and is_null can test
  // the pointer alone.
  if (!v.is_null()) v_ = std::make_unique<json>(v);
}
// Copies are deep: two boxes never share a value, and an empty box copies to an empty box.
JsonBox::JsonBox(const JsonBox& o) : v_(o.v_ ? std::make_unique<json>(*o.v_) : nullptr) {}
JsonBox::JsonBox(JsonBox&&) noexcept = default;
JsonBox& JsonBox::operator=(const JsonBox& o) {
  // The self-assignment test avoids a needless clone; the new value is allocated before the old
  // one is released.
  if (this != &o) v_ = o.v_ ? std::make_unique<json>(*o.v_) : nullptr;
  return *this;
}
JsonBox& JsonBox::operator=(JsonBox&&) noexcept = default;
JsonBox::~JsonBox() = default;

const json& JsonBox::get() const {
  // One shared null serves every empty box, so a reference can be returned without allocating. For
  // a filled box the reference lasts only until the box is assigned to or destroyed.
  static const json kNull = nullptr;
  return v_ ? *v_ : kNull;
}
bool JsonBox::is_null() const {
  return !v_;
}
bool operator==(const JsonBox& a, const JsonBox& b) {
  // Compares the values and not the pointers, so equal copies are equal and two empty boxes are
  // too.
  return a.get() == b.get();
}

// ---- construction ----

Diag Diag::simple(std::string message, std::uint32_t start, std::uint32_t len) {
  Diag d;
  d.message = std::move(message);
  d.start = start;
  d.len = len;
  d.id = kSimpleDiagId;
  return d;
}

Diag Diag::with_node(std::string message, DiagSeverity severity, core::TextRange r,
                     std::string_view id, core::NodeId node, std::vector<DiagTag> tags) {
  Diag d;
  d.message = std::move(message);
  d.severity = severity;
  d.start = r.start;
  d.len = r.len;
  d.id = id;
  // The data is the bare node number, not a record; the readers that return a NodeId expect
  // exactly this form.
  d.data = json(node.raw);
  d.tags = std::move(tags);
  return d;
}

Diag Diag::duplicate(std::uint32_t start, std::uint32_t len, const DuplicateData& dd) {
  Diag d;
  d.message = "Duplicate";
  d.severity = DiagSeverity::Info;
  d.start = start;
  d.len = len;
  d.id = kDuplicateId;
  d.data = data_of(dd);
  return d;
}

namespace {

// Indexed by the numeric value of IterableKind, so the order must follow the enum. The reader
// searches the same table and casts the index back: "Map" is found at 1 and becomes
// IterableKind::Map. A new kind needs a name here and a larger bound in that reader's loop.
constexpr std::string_view kKindNames[] = {"ArrayLike", "Map", "Channel"};

}  // namespace

json Diag::data_of(const CouldBeIteratedOverData& d) {
  return json{{"expr_stmt_id", d.expr_stmt_id.raw}, {"kind", kKindNames[static_cast<int>(d.kind)]}};
}
json Diag::data_of(const UnhandledErrorData& d) {
  json out{{"expr_stmt_id", d.expr_stmt_id.raw}, {"res_count", d.res_count}};
  // The key is written even without a count, as null, which the reader takes as no count.
  out["ret_count"] = d.ret_count ? json(*d.ret_count) : json(nullptr);
  return out;
}
json Diag::data_of(const UnusedWriteData& d) {
  return json{{"id", d.id.raw}, {"is_decl", d.is_decl}};
}
json Diag::data_of(const DuplicateData& d) {
  return json{{"idt", d.idt}, {"idx", d.idx}};
}

json Diag::diagnostic_data() const {
  return DiagnosticData{id, data}.to_value();
}

// ---- reading typed data ----

namespace {

// A member of a record in object form, or position `i` in array form; null json when missing.
const json* member(const json& v, std::string_view key, std::size_t i) {
  // A null result means the member is absent; a member that is present with the value null gives a
  // pointer to that null, and callers must tell the two apart where it matters.
  if (v.is_object()) {
    auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
  }
  if (v.is_array() && i < v.size()) return &v[i];
  return nullptr;
}

template <typename T>
std::optional<T> unsigned_of(const json* v) {
  // is_number_integer holds for signed and unsigned storage but not for floating point, so 3.0 is
  // refused rather than rounded.
  if (!v || !v->is_number_integer()) return std::nullopt;
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    // Refuses a value too large for T instead of cutting it: 4294967296 read as a 32-bit number
    // would otherwise turn into 0, a different node.
    if (u > std::numeric_limits<T>::max()) return std::nullopt;
    return static_cast<T>(u);
  }
  const auto s = v->get<std::int64_t>();
  // The sign must be tested before the cast: -1 would become the largest 64-bit value and pass the
  // range test when T is 64 bits wide.
  if (s < 0 || static_cast<std::uint64_t>(s) > std::numeric_limits<T>::max()) return std::nullopt;
  return static_cast<T>(s);
}

std::optional<core::NodeId> node_of(const json* v) {
  auto u = unsigned_of<std::uint32_t>(v);
  if (!u) return std::nullopt;
  return core::NodeId{*u};
}

bool is_record(const json& v) {
  return v.is_object() || v.is_array();
}

}  // namespace

std::optional<CouldBeIteratedOverData> Diag::could_be_iterated_over_data() const {
  if (id != kCouldBeIteratedOverId || !is_record(data.get())) return std::nullopt;
  auto node = node_of(member(data.get(), "expr_stmt_id", 0));
  const json* k = member(data.get(), "kind", 1);
  if (!node || !k || !k->is_string()) return std::nullopt;
  const auto& s = k->get_ref<const std::string&>();
  for (int i = 0; i < 3; ++i)
    if (s == kKindNames[i]) return CouldBeIteratedOverData{*node, static_cast<IterableKind>(i)};
  return std::nullopt;
}

std::optional<UnhandledErrorData> Diag::unhandled_error_data() const {
  if (id != kUnhandledErrorId || !is_record(data.get())) return std::nullopt;
  auto node = node_of(member(data.get(), "expr_stmt_id", 0));
  auto res = unsigned_of<std::uint64_t>(member(data.get(), "res_count", 1));
  if (!node || !res) return std::nullopt;
  UnhandledErrorData out{*node, *res, std::nullopt};
  const json* ret = member(data.get(), "ret_count", 2);
  if (ret && !ret->is_null()) {
    out.ret_count = unsigned_of<std::uint64_t>(ret);
    // A missing or null count is fine, but one that is present and malformed voids the whole
    // record instead of passing for no count.
    if (!out.ret_count) return std::nullopt;
  }
  return out;
}

std::optional<core::NodeId> Diag::unreachable_write_node() const {
  if (id != kUnreachableWriteId) return std::nullopt;
  // With no data the box gives JSON null, which node_of refuses because it is not an integer.
  return node_of(&data.get());
}

std::optional<UnusedWriteData> Diag::unused_write_data() const {
  if (id != kUnusedWriteId || !is_record(data.get())) return std::nullopt;
  auto node = node_of(member(data.get(), "id", 0));
  const json* decl = member(data.get(), "is_decl", 1);
  if (!node || !decl || !decl->is_boolean()) return std::nullopt;
  return UnusedWriteData{*node, decl->get<bool>()};
}

std::optional<core::NodeId> Diag::unused_import_node() const {
  if (id != kUnusedImportId) return std::nullopt;
  return node_of(&data.get());
}

std::optional<DuplicateData> Diag::duplicate_data() const {
  if (id != kDuplicateId || !is_record(data.get())) return std::nullopt;
  auto idt = unsigned_of<std::uint32_t>(member(data.get(), "idt", 0));
  auto idx = unsigned_of<std::uint64_t>(member(data.get(), "idx", 1));
  if (!idt || !idx) return std::nullopt;
  return DuplicateData{*idt, *idx};
}

std::optional<core::NodeId> Diag::redundant_paren_node() const {
  if (id != kRedundantParenId) return std::nullopt;
  return node_of(&data.get());
}

std::optional<core::NodeId> Diag::broken_ref_node() const {
  if (id != kBrokenRefId) return std::nullopt;
  return node_of(&data.get());
}

// ---- DiagnosticData ----

std::optional<DiagnosticData> DiagnosticData::from_value(const json& v) {
  if (v.is_array()) {
    // The array form must have exactly two elements, while the object form may carry extra
    // members.
    if (v.size() != 2 || !v[0].is_string()) return std::nullopt;
    return DiagnosticData{v[0].get<std::string>(), v[1]};
  }
  if (!v.is_object()) return std::nullopt;
  // nlohmann keeps the last of repeated keys when parsing; a repeated member cannot be seen
  // here, so the caller parses with a duplicate check where it matters.
  auto id = v.find("id");
  auto data = v.find("data");
  if (id == v.end() || data == v.end() || !id->is_string()) return std::nullopt;
  return DiagnosticData{id->get<std::string>(), *data};
}

json DiagnosticData::to_value() const {
  // nlohmann's default object keeps its members sorted by key: "data" before "id".
  return json{{"data", data.get()}, {"id", id}};
}

std::optional<std::pair<const Diag*, DuplicateData>> find_duplicate_diag(
    const std::vector<Diag>& diags) {
  std::optional<std::pair<const Diag*, DuplicateData>> best;
  for (const Diag& d : diags) {
    auto dd = d.duplicate_data();
    if (!dd) continue;
    // The strict comparison keeps the earlier of equal lengths: with lengths 40, 12 and 12 the
    // second finding wins. The returned pointer refers into the caller's vector and is valid only
    // while that vector is unchanged.
    if (!best || d.len < best->first->len) best.emplace(&d, *dd);
  }
  return best;
}

// ---- text hash ----

namespace {

inline std::uint64_t rotl(std::uint64_t x, int b) {
  // b must be from 1 to 63, since a shift by 64 is undefined; the rounds use only 13, 16, 17, 21
  // and 32.
  return (x << b) | (x >> (64 - b));
}

struct SipState {
  std::uint64_t v0 = 0x736f6d6570736575ULL;
  std::uint64_t v1 = 0x646f72616e646f6dULL;
  std::uint64_t v2 = 0x6c7967656e657261ULL;
  std::uint64_t v3 = 0x7465646279746573ULL;

  // One SipRound. Each line uses results of earlier ones, so neither the order nor the rotation
  // counts can change without changing every hash.
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  // Mixes in one 8-byte word: it enters v3 before the round and v0 after it. The single round here
  // is the 1 in SipHash-1-3.
  void compress(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

// Assembles up to 8 bytes, lowest first, one at a time, so the result depends on neither the
// machine's byte order nor the alignment of p. With n of 0 it reads nothing and gives 0.
std::uint64_t load_le(const unsigned char* p, std::size_t n) {
  std::uint64_t m = 0;
  for (std::size_t i = 0; i < n; ++i) m |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return m;
}

}  // namespace

std::uint64_t siphash13_zero_keys(std::string_view text) {
  // Keys zero: the initial state is the constants themselves.
  SipState s;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  // The length rounded down to a multiple of 8: 13 bytes give 8, leaving a tail of 5.
  const std::size_t whole = n & ~std::size_t{7};
  for (std::size_t i = 0; i < whole; i += 8) s.compress(load_le(p + i, 8));
  // The tail has at most 7 bytes, so it never reaches the top byte, which holds the length modulo
  // 256. For 13 bytes the word is 13 in the top byte and the 5 tail bytes below. This word is
  // compressed even when the tail is empty, so an empty text is hashed too.
  const std::uint64_t last = (static_cast<std::uint64_t>(n) << 56) | load_le(p + whole, n - whole);
  s.compress(last);
  // Marks the end of the input before the three closing rounds, the 3 in SipHash-1-3.
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint32_t text_hash(std::string_view text) {
  return static_cast<std::uint32_t>(siphash13_zero_keys(text));
}

// ---- protocol form ----

lsp::Diagnostic to_lsp_diagnostic(const Diag& d, const pos_conv::LineIndex& index,
                                  std::optional<std::int32_t> version, std::uint32_t hash) {
  auto pos = [&](std::size_t off) {
    const pos_conv::Pos p = index.offset_to_pos(off);
    return lsp::Position{p.line, p.character};
  };
  lsp::Diagnostic out;
  // The end is added in size_t, so with a 64-bit size_t a large start plus len does not wrap at 32
  // bits.
  out.range = lsp::Range{pos(d.start), pos(static_cast<std::size_t>(d.start) + d.len)};
  // The protocol counts severities from 1: Error goes from 0 to 1 and Hint from 3 to 4.
  out.severity = static_cast<std::int32_t>(d.severity) + 1;
  out.source = "zorvantic";
  // The inspection id as the code: editors that drop `data` send it back with the range, and
  // the server finds its diagnostic again by them. Plain findings have no inspection to name.
  if (d.id != kSimpleDiagId) out.code = d.id;
  out.message = d.message;
  if (!d.tags.empty()) {
    std::vector<std::int32_t> tags;
    // The protocol numbers the tags the other way round: Deprecated goes from 0 to 2, and
    // Unnecessary stays 1.
    for (DiagTag t : d.tags) tags.push_back(2 - static_cast<std::int32_t>(t));
    out.tags = std::move(tags);
  }
  // An absent version is written as null rather than left out, so that the hash is always the
  // third element.
  out.data = json::array({d.diagnostic_data(), version ? json(*version) : json(nullptr), hash});
  return out;
}

}  // namespace qelvish::go_checker
