#pragma once
// The editor's own names of documents and folders.
//
// Inside the server every file URL is canonical (url::canonical_file_url: links resolved), so
// that a workspace reached through a linked folder and a document opened under its real path
// meet as one file. Answers go back under the names the editor used: a document open in the
// editor under a URI that differs from its canonical form keeps that URI in every answer, and a
// file below a workspace folder the editor named through a link is written below that name.
//
// One table per process (there is one editor); the state thread writes it as documents open and
// close and folders come and go, request workers read it while they build answers.

#include <string>
#include <string_view>

#include "core/url/url.hpp"

namespace qelvish::lang_server {

// The URI under which to tell the editor about the file `canonical`.
std::string editor_uri(const url::Url& canonical);

// A document opened (or closed) under `uri`, whose canonical URL is `canonical`.
void note_doc_opened(const url::Url& canonical, std::string_view uri);
void note_doc_closed(const url::Url& canonical);
// A workspace folder named `editor` by the editor, canonical form `canonical`; and its removal.
void note_folder_added(const url::Url& canonical, const url::Url& editor);
void note_folder_removed(const url::Url& canonical);
// Forgets every name (tests).
void clear_editor_uris();

}  // namespace qelvish::lang_server
