#pragma once
// The modules that make up a project, and the folder that holds each one's source.
//
// list_mod_data combines the vendor list of the root folder ("vendor/modules.txt"), the standard
// library (GOROOT's "src" folder) and the module list of the go tool. Every folder is canonical
// (url::canonical_path: links resolved), the root's too. A vendored module's folder is its copy in
// the root's vendor folder; any other module's folder is the one the tool reports, and a module
// without one is left out. The standard library comes first; after it the modules keep the tool's
// order, and the first record that claims a folder or a module path wins. Only a failed module list
// fails the call: the other problems are logged and worked around.
//
// The listing goes on past modules it cannot read, so a folder that a `replace` names is not
// thereby accepted: one without a go.mod (a `replace` to /usr in a cloned go.mod) is refused by
// the go command. For such a module the go command is asked once more, strictly, and its message
// becomes the record's go_refusal; the folder is taken only when that run succeeds.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/core/base/fatal.hpp"
#include "core/url/url.hpp"
#include "go/tools/tool_error.hpp"

namespace qelvish::go_tools {

// A module's relation to the project; a smaller value is a closer relation.
enum class ModRole : std::uint8_t { Main = 0, Std = 1, DirectDep = 2, IndirectDep = 3 };

// "Main", "Std", "DirectDep" or "IndirectDep".
std::string_view mod_role_name(ModRole r);
inline std::string_view format_as(ModRole r) {
  return mod_role_name(r);
}

struct ModData {
  // Empty for the standard library.
  std::string path;
  std::optional<std::string> version;
  url::Url folder;
  // The folder is the module's copy in the vendor folder of the root.
  bool vendor_copy = false;
  bool main = false;
  ModRole role = ModRole::DirectDep;
  // The version of the `go` line of the module's go.mod ("1.19"); none when unknown.
  std::optional<std::string> go_version;
  // Why the go command does not accept the module's folder, in its own words where they name
  // the module; none when it does.
  std::optional<std::string> go_refusal;
  bool operator==(const ModData&) const = default;
};

// Whether the go command leaves a folder of this name out when it looks for packages: a name
// that begins with "." or "_", or "testdata". Such a folder, and everything below it, holds no
// package.
bool go_ignores_dir(std::string_view name);

// The version of the `go` directive of a go.mod text ("1.21" from "go 1.21 // comment"); none
// when there is none.
std::optional<std::string> go_mod_go_line(std::string_view text);

// The folder whose modules a workspace folder (a canonical path) loads: the folder itself when
// it holds "go.mod" or "go.work"; otherwise the folder of the go.work the go command would use
// there (the nearest above, unless GOWORK is "off", or the folder of the file GOWORK names),
// else that of the nearest go.mod above, unless a folder below holds one of the two (looked for
// in a bounded walk that skips the folders the go tool ignores, and made only when something was
// found above). None when nothing is found.
std::optional<std::string> find_mod_root(const std::string& folder);

// The folder of the nearest "go.mod" at or above `folder` (a canonical path): the module a Go
// file of that folder belongs to. None when there is none.
std::optional<std::string> nearest_mod_folder(const std::string& folder);

// The module paths of `mod_dir`/vendor/modules.txt in file order: the second blank-separated
// word of every line that starts with "# ". No file (or no readable metadata) gives an empty
// list; a file that cannot be read or is not UTF-8 is an error.
std::expected<std::vector<std::string>, core::Error> list_vendored(const std::string& mod_dir);

// `root` is the root folder as a plain path; each go command may take kGoCmdLimit (env.hpp).
std::expected<std::vector<ModData>, GoToolError> list_mod_data(const std::string& root);

}  // namespace qelvish::go_tools
