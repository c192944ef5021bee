#pragma once
// Small operations on function signatures for the lenses that write or rewrite them: the names
// a parameter list declares, the Go text of a type with a visible stand-in when Go cannot spell
// it, and the parameter list a signature change is given.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/core/model/raw/raw_ref.hpp"
#include "go/code_mods/change_sign.hpp"
#include "go/ty/table/table.hpp"
#include "go/ty/ty/text.hpp"

namespace qelvish::go_ls::lenses::overlays {

// For each parameter group of a ParamList (or result list), in order: one entry per name it
// declares, or one absent entry for a group without names.
std::vector<std::optional<std::string>> param_names(const core::RawNode& list);

// The Go source text of a type (write_ty_as_go with `q`); for a type Go cannot spell,
// "BadType /*" + its debug form + "*/", so that the written code shows what went wrong.
std::string ty_text_or_bad(const go_ty::TyTable& t, const go_ty::PackQualifier& q, go_ty::TyId ty);

// One parameter of the list being edited in the signature dialogue.
struct SignParamEntry {
  // The name of a new parameter; none for a parameter the declaration already has.
  std::optional<std::string> name;
  // The type text of a new parameter.
  std::string ty;
  // The declared position of an existing parameter.
  std::uint64_t index = 0;
  bool removed = false;
};

// The new parameter list for change_sign: removed entries left out, existing ones by position,
// new ones as "name type", in order.
std::vector<go_code_mods::SignParam> new_param_texts(std::span<const SignParamEntry> entries);

}  // namespace qelvish::go_ls::lenses::overlays
