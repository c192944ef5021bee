#pragma once
// The three text forms of a type.
//
// - Debug form (write_ty_debug): compact, shows every variant and every identifying field, never
//   fails: m(bi(String),bi(Int)), sl(true,bi(Int)), cnst(Int, unt), err("a\"b").
// - Source form (write_ty_as_go with PackQualifier::imports): Go syntax to insert into a file.
//   Packages are qualified by the caller's import names; it fails (returns false) for a type Go
//   cannot spell, for an array of unknown length and for a package without a name. The text
//   written before a failure stays in the sink; callers discard it. It never writes a different
//   type: an untyped constant is written as its default type.
// - Display form (write_ty_as_go with PackQualifier::stubs, ty_display_string): Go text for
//   messages, completion and hints; always succeeds, and qualifies packages by the names in
//   their stubs ("[path]" for a package without a stub). What has no Go spelling is said in
//   words: "invalid type" for a type that could not be computed, "type T" for a type used as a
//   value, "package p" for a package name, "untyped int" for untyped constants and values.
//
// All writers only read the table and append to one sink.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "go/ty/table/table.hpp"

namespace qelvish::go_ty {

class StubProvider;

// The display text of a type that could not be computed.
inline constexpr std::string_view kUnknownTyText = "invalid type";

// Which text goes before the dot of a name qualified by the package `path`.
class PackQualifier {
 public:
  enum class Kind : std::uint8_t { ImportNames, StubNames };

  // Source form: the map from package identity to qualifier (the empty text: unqualified), any
  // map with `find` by GoPackId and `std::string` values (ImportMap of import_map.hpp). The map
  // must outlive the qualifier.
  template <typename M>
  static PackQualifier imports(const M& names) {
    PackQualifier q(Kind::ImportNames);
    q.names_ = &names;
    q.find_name_ = [](const void* m, const GoPackId& id) -> const std::string* {
      const M& map = *static_cast<const M*>(m);
      auto it = map.find(id);
      return it == map.end() ? nullptr : &it->second;
    };
    return q;
  }
  // Display form: names of stubs; the current package is unqualified.
  static PackQualifier stubs(std::string_view cur_path, const StubProvider& provider) {
    PackQualifier q(Kind::StubNames);
    q.cur_path_ = cur_path;
    q.provider_ = &provider;
    return q;
  }

  Kind kind() const { return kind_; }
  // The qualifier, or none when the type cannot be written (source form only).
  std::optional<std::string> qualifier(std::string_view path) const;

 private:
  explicit PackQualifier(Kind k) : kind_(k) {}
  Kind kind_;
  const void* names_ = nullptr;
  const std::string* (*find_name_)(const void*, const GoPackId&) = nullptr;
  std::string_view cur_path_;
  const StubProvider* provider_ = nullptr;
};

void write_ty_debug(const TyTable& t, TyId id, std::string& out);
std::string ty_debug_string(const TyTable& t, TyId id);
// Whether two debug texts spell the same type up to the lengths of arrays that one side could
// not evaluate: "arr(None," matches "arr(Some(n),". Everything else must be equal.
bool ty_debug_texts_match(std::string_view a, std::string_view b);
// "[T:...\"U]" (when generic) then "(params)->(results)".
void write_sign_debug(const TyTable& t, SignId id, std::string& out);
// Each type parameter's name and ":" + debug form of its constraint, separated by one '"'.
void write_tparams_debug(const TyTable& t, RecList tparams, std::string& out);
// "[" type parameters "]" when there are any, then the body's debug form.
std::string generic_debug_text(const TyTable& t, GenericId id);

bool write_ty_as_go(const TyTable& t, TyId id, const PackQualifier& q, std::string& out);
// "(params)", then " R" or " (R1, R2)" for results. Type parameters are not written.
bool write_sign_as_go(const TyTable& t, SignId id, const PackQualifier& q, std::string& out);
// Each type, `sep` between two (", " or "| ").
bool write_ty_list_as_go(const TyTable& t, TyList l, std::string_view sep, const PackQualifier& q,
                         std::string& out);
std::string ty_display_string(std::string_view cur_path, const StubProvider& provider,
                              const TyTable& t, TyId id);

// The debug text of a string: quoted, with \" \\ \t \r \n \0 and \u{hex} escapes.
void write_quoted(std::string_view s, std::string& out);

}  // namespace qelvish::go_ty
