#pragma once
// Places the user is sent to, and the route chosen from what the editor declared. The server
// never sends a request the editor did not declare, nor one it refused (-32601):
//
//   one place        "qelvish/navigate" when declared, else (or when refused just now)
//                    window/showDocument with the selection when supported, else the answer
//                    [Location]; whatever list the editor has, a single place is gone to
//   several places   the editor's own list when the caller has one and the editor declared it
//                    ("qelvish/show-locations", "qelvish.go/show-refs-view"), else
//                    window/showMessageRequest with one action per place ("file.go:12: the
//                    line's text"; base protocol, which every editor takes until it refuses it)
//                    and the pick gone to as one place, when the editor can be sent to one
//                    (navigate or showDocument), else the answer Location[]
//
// What a command answers is the JSON these give: null once the editor was sent somewhere (or
// the user dismissed the list), the places as Location[] when the editor can be sent nowhere or
// refused the list.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lsp/raw.hpp"
#include "core/lsp/service.hpp"
#include "core/lsp/types.hpp"
#include "core/pos_conv/line_index.hpp"

namespace qelvish::go_ls::locs {

// What a navigation answers: a JSON value (null, or Location[]) or its error.
using NavAnswer = std::expected<lsp::Json, lsp::LspError>;

struct Place {
  std::string uri;  // as the editor knows the file
  // What the extension's navigation receives: the node's range and its selection.
  lsp::Range range;
  std::optional<lsp::Range> selection;
  // "file.go:12: the line's text", cut to kPlaceLabelMax characters.
  std::string label;
  // The name a declaration place is known by, when the place was made with it (shown_range).
  std::optional<lsp::Range> name = std::nullopt;
};

// The range the standard routes show (a Location, the selection of window/showDocument), as
// definition and references do: the place's name, else its selection when it lies within its
// range (a declaration's name), else its range.
lsp::Range shown_range(const Place& p);

inline constexpr std::size_t kPlaceLabelMax = 100;

// "<base name of uri>:<1-based line>: <the line's text, trimmed>", cut to kPlaceLabelMax bytes
// on a character boundary with "…".
std::string place_label(std::string_view uri, const pos_conv::LineIndex& lines, std::uint32_t line);

// The place of a range of a file whose text `lines` indexes.
Place make_place(std::string uri, const pos_conv::LineIndex& lines, lsp::Range range,
                 std::optional<lsp::Range> selection = std::nullopt);

// The places as a Location[] answer.
lsp::Json locations_json(const std::vector<Place>& places);

// Whether the editor shows references views ("qelvish.go/show-refs-view").
bool can_show_refs_view(const lsp::EditorCaps& caps);
// Whether the editor can be sent to one place (navigate or showDocument), and so be offered a
// choice of places.
bool can_show_place(const lsp::EditorCaps& caps);
// Whether the editor can be asked to pick among actions: window/showMessageRequest is base
// protocol, which every editor takes until it answers it -32601.
bool can_ask(const lsp::EditorCaps& caps);

// Sends the editor to the place, by the route above.
NavAnswer go_to_place(const lsp::Client& client, const Place& place);

// The editor's own list of places: the request that shows it and its sending, which waits for
// the editor.
struct OwnList {
  std::string_view method;
  std::function<std::expected<void, lsp::LspError>()> show;
};

// Shows the places under `title` by the route above: a single place is gone to; several (or none)
// go to `own` when the editor declared it, else they are offered (none answers null). An error
// answer to the own list ends the command (a refusal, -32803 with the editor's message); a
// "method not found" offers the places instead.
NavAnswer show_places(const lsp::Client& client, const std::string& title,
                      const std::vector<Place>& places, const std::optional<OwnList>& own);

// show_places without a list of the editor's.
NavAnswer offer_places(const lsp::Client& client, const std::string& title,
                       const std::vector<Place>& places);

// The primary nodes of a references view's JSON form (packs, files, nodes with their children)
// as places, in the view's order; the labels use each node's own text. Members that do not read
// are skipped.
std::vector<Place> places_of_refs_view(const lsp::Json& view);

// A references view: its places shown under `title` (show_places), the view itself
// ("qelvish.go/show-refs-view") as the editor's own list.
NavAnswer show_refs_view_or_places(const lsp::Client& client, const std::string& title,
                                   lsp::Json view);

}  // namespace qelvish::go_ls::locs
