#pragma once
// What a code command hands back besides its text edits: editor-side changes (reveal a range,
// select text or put the caret, start a rename, annotate a line, show a diagnostic, run a client
// command), each placed by byte offsets in the new text of the command's document. The request
// handler turns offsets into protocol positions once the edits are applied.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "core/diff/diff.hpp"
#include "core/url/url.hpp"
#include "go/checker/diag.hpp"

namespace qelvish::go_code_cmd {

// A byte range of the new text.
struct ByteRange {
  std::uint32_t start = 0;
  std::uint32_t len = 0;
};

enum class AnnotationKind : std::uint8_t { Error, Warn, Info };

struct Reveal {
  ByteRange range;
};
// Selects the range; length 0 puts the caret at `start`.
struct SetSelection {
  ByteRange range;
};
struct InvokeRename {
  std::uint64_t offset = 0;
};
struct AnnotateLine {
  std::string text;
  std::uint64_t offset = 0;
  AnnotationKind kind = AnnotationKind::Info;
};
struct AddDiagnostic {
  go_checker::Diag diag;
};
struct ExecuteCmd {
  std::string name;
  std::vector<go_checker::JsonBox> args;
};
using EditorBasedChange =
    std::variant<Reveal, SetSelection, InvokeRename, AnnotateLine, AddDiagnostic, ExecuteCmd>;

using FileEdits = std::map<url::Url, std::vector<diff::LineEdit>>;

// A successful execution: editor-side changes in order, the line edits of every changed
// document (an unchanged document touched by the command has an empty list), and the document
// the changes refer to.
struct CodeCmdResult {
  std::vector<EditorBasedChange> changes;
  FileEdits edits;
  url::Url url = url::Url::parse_own("file:///");
};

// The caret change: the editor's cursor at a byte offset of the new text.
inline EditorBasedChange caret_at(std::uint32_t offset) {
  return SetSelection{{offset, 0}};
}

}  // namespace qelvish::go_code_cmd
