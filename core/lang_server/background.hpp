#pragma once
// Work a server state does a piece at a time while the editor is quiet, for example the workspace
// packages a first load left for later. A ServerState that has such work also implements this
// interface; the state thread (mt_loop.hpp) does one step whenever the state is settled and no
// message waits, so that a message waits for at most one step.

namespace qelvish::lang_server {

// What a request reads beyond the packages of its own documents.
enum class WholeRead : unsigned char {
  // The whole workspace: references, workspace symbols, the edits of an action or a command.
  Always,
  // Code lenses and inlay hints: the whole workspace when the settings ask for what is counted
  // or found over it (references, implementations, importers, unused declarations).
  Overlays,
};

class BackgroundWork {
 public:
  virtual ~BackgroundWork() = default;
  // Whether some work is left.
  virtual bool background_pending() const = 0;
  // Does one piece of it.
  virtual void background_step() = 0;
  // Hands all that is left to the next sync_proj, for a request that reads `what`.
  virtual void finish_background(WholeRead what) = 0;
};

}  // namespace qelvish::lang_server
