// The README's editor set-up, run by the real editors against the server binary.
//
// The configuration comes out of README.md itself (the `lua` block of the Neovim section, the
// `elisp` block of the Emacs section), with only the server's path put in, so that what the README
// tells a user is what runs here. The editor opens a file of a small module that has an
// undefined name and an unused import, and a driver script (written here) does what a user does:
// waits for the diagnostics, jumps to a definition in another package, lists references, asks
// for completion after `strings.`, opens the same file through a symlinked folder, and runs the
// quick fix of the unused import through the README's handler of the server's edits. The driver
// writes what it saw as JSON; the test reads it. An editor that is not installed skips its test.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace qelvish::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The first fenced block of `lang` after the heading line `heading`, with the server's path.
std::string readme_block(const std::string& heading, const std::string& lang) {
  const std::string readme = read_file(fs::path(QELVISH_SOURCE_DIR) / "README.md");
  std::size_t at = readme.find("\n" + heading + "\n");
  if (at == std::string::npos) return {};
  at = readme.find("\n```" + lang + "\n", at);
  if (at == std::string::npos) return {};
  at += 5 + lang.size();
  const std::size_t end = readme.find("\n```\n", at);
  if (end == std::string::npos) return {};
  std::string block = readme.substr(at, end - at + 1);
  const std::string placeholder = "/path/to/zorvantic-ls";
  const std::string binary = std::string(QELVISH_BINARY_DIR) + "/zorvantic-ls";
  for (std::size_t p; (p = block.find(placeholder)) != std::string::npos;)
    block.replace(p, placeholder.size(), binary);
  return block;
}

bool have(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

const char* kMain =
    "package main\n"
    "\n"
    "import (\n"
    "\t\"fmt\"\n"
    "\t\"strings\"\n"
    "\n"
    "\t\"example.com/fixture/lib\"\n"
    ")\n"
    "\n"
    "func main() {\n"
    "\tprintln(strings.ToUpper(lib.Greeting()))\n"
    "\tundefinedThing()\n"
    "}\n";
// Line 11 (1-based) holds the calls: `Greeting` starts at byte 29, `strings.` ends before 17.
constexpr int kCallLine = 11;
constexpr int kGreetingCol = 29;
constexpr int kAfterStringsDot = 17;
// Line 4 imports "fmt", which nothing uses.
constexpr int kUnusedLine = 4;

const char* kLib =
    "package lib\n"
    "\n"
    "// Greeting is what main prints.\n"
    "func Greeting() string { return \"hello\" }\n";

// A module with the two files, a symlink to its folder, and a home for the editor.
class EditorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "qelvish-editor-XXXXXX").string();
    root_ = fs::canonical(::mkdtemp(tmpl.data()));
    fs::create_directories(root_ / "mod/lib");
    fs::create_directories(root_ / "home");
    std::ofstream(root_ / "mod/go.mod") << "module example.com/fixture\n\ngo 1.19\n";
    std::ofstream(root_ / "mod/main.go") << kMain;
    std::ofstream(root_ / "mod/lib/lib.go") << kLib;
    fs::create_directory_symlink(root_ / "mod", root_ / "linked");
  }
  void TearDown() override {
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(root_, ec);
  }

  // Runs `cmd` with the fixture's home and state folders, within `seconds`.
  int run(const std::string& cmd, int seconds) const {
    const std::string env = "HOME='" + (root_ / "home").string() + "' XDG_CONFIG_HOME='" +
                            (root_ / "home/.config").string() + "' XDG_STATE_HOME='" +
                            (root_ / "home/.state").string() + "' XDG_DATA_HOME='" +
                            (root_ / "home/.data").string() + "' XDG_CACHE_HOME='" +
                            (root_ / "home/.cache").string() + "' ";
    return std::system(("cd '" + root_.string() + "' && " + env + "timeout " +
                        std::to_string(seconds) + " " + cmd + " >'" +
                        (root_ / "editor.out").string() + "' 2>&1")
                           .c_str());
  }

  // What the driver saw, or a failure that shows the editor's output.
  Json results() const {
    const std::string text = read_file(root_ / "results.json");
    if (text.empty()) {
      ADD_FAILURE() << "the driver wrote no results; editor output:\n"
                    << read_file(root_ / "editor.out");
      return Json::object();
    }
    return Json::parse(text);
  }

  void check(const Json& r) const {
    SCOPED_TRACE(r.dump(1));
    auto has = [](const Json& list, const std::string& part) {
      for (const Json& m : list)
        if (m.get<std::string>().find(part) != std::string::npos) return true;
      return false;
    };
    // Both problems of the file, each on its line ("line:message").
    EXPECT_TRUE(has(r["diags"], "12:Unresolved")) << r["diags"];
    EXPECT_TRUE(has(r["diags"], "4:Unused import")) << r["diags"];
    // The jump lands on the declaration in the other package.
    EXPECT_EQ(r["def_file"], (root_ / "mod/lib/lib.go").string());
    EXPECT_EQ(r["def_line"], 4);
    // The references of Greeting: its declaration and the call.
    std::vector<std::string> refs = r["refs"];
    std::sort(refs.begin(), refs.end());
    EXPECT_EQ(refs, (std::vector<std::string>{"lib/lib.go:4", "main.go:11"}));
    EXPECT_TRUE(has(r["completion"], "ToUpper")) << r["completion"];
    // The same file through the symlinked folder gets the same diagnostics.
    EXPECT_EQ(r["linked_diags"], r["diags"]);
    // The quick fix of the unused import was offered, and its edit applied by the README's
    // handler of the server's edit request.
    bool offered = false;
    for (const Json& t : r["actions"])
      offered |= t.get<std::string>().starts_with("Remove unused import");
    EXPECT_TRUE(offered) << r["actions"];
    const std::string after = r.value("after_fix", "");
    EXPECT_EQ(after.find("\"fmt\""), std::string::npos) << after;
    EXPECT_NE(after.find("\"strings\""), std::string::npos) << after;
  }

  fs::path root_;
};

const char* kNvimDriver = R"lua(
local root, out_path = ROOT, OUT
local out = {}
local function wait(cond, ms) return vim.wait(ms or 90000, cond, 50) end
local function messages(buf)
  local m = {}
  for _, d in ipairs(vim.diagnostic.get(buf)) do
    table.insert(m, (d.lnum + 1) .. ":" .. d.message)
  end
  table.sort(m)
  return m
end
local function diags_of(path)
  vim.cmd("edit " .. path)
  local buf = vim.api.nvim_get_current_buf()
  wait(function() return #vim.diagnostic.get(buf) >= 2 end)
  return buf, messages(buf)
end
local function rel(uri)
  local p = vim.uri_to_fname(uri)
  return p:sub(#root + 6)
end

local main, diags = diags_of(root .. "/mod/main.go")
out.diags = diags

-- References of Greeting, from its call.
vim.api.nvim_win_set_cursor(0, { CALL_LINE, GREETING_COL })
local params = vim.lsp.util.make_position_params()
params.context = { includeDeclaration = true }
out.refs = {}
for _, res in pairs(vim.lsp.buf_request_sync(main, "textDocument/references", params, 60000) or {}) do
  for _, loc in ipairs(res.result or {}) do
    table.insert(out.refs, rel(loc.uri) .. ":" .. (loc.range.start.line + 1))
  end
end

-- Completion right after `strings.`.
vim.api.nvim_win_set_cursor(0, { CALL_LINE, AFTER_DOT })
out.completion = {}
local cparams = vim.lsp.util.make_position_params()
for _, res in pairs(vim.lsp.buf_request_sync(main, "textDocument/completion", cparams, 60000) or {}) do
  local items = res.result and (res.result.items or res.result) or {}
  for _, it in ipairs(items) do table.insert(out.completion, it.label) end
end

-- The jump to Greeting's declaration, as the user does it.
vim.api.nvim_win_set_cursor(0, { CALL_LINE, GREETING_COL })
vim.lsp.buf.definition()
wait(function() return vim.api.nvim_buf_get_name(0):match("lib/lib%.go$") ~= nil end, 60000)
out.def_file = vim.api.nvim_buf_get_name(0)
out.def_line = vim.api.nvim_win_get_cursor(0)[1]

-- The same file through the symlinked folder.
local _, linked = diags_of(root .. "/linked/main.go")
out.linked_diags = linked

-- The quick fix of the unused import, offered with the line's diagnostics and run as the editor
-- runs a code action: the server sends the edit back through the README's handler.
vim.cmd("buffer " .. main)
local line_diags = {}
for _, d in ipairs(vim.diagnostic.get(main, { lnum = UNUSED_LINE - 1 })) do
  -- Back into the protocol's form, as the editor's own code-action request sends them.
  table.insert(line_diags, {
    range = { start = { line = d.lnum, character = d.col },
              ["end"] = { line = d.end_lnum, character = d.end_col } },
    severity = d.severity, message = d.message, source = d.source,
    data = d.user_data and d.user_data.lsp and d.user_data.lsp.data })
end
local at = { line = UNUSED_LINE - 1, character = 2 }
local aparams = { textDocument = { uri = vim.uri_from_bufnr(main) },
                  range = { start = at, ["end"] = at }, context = { diagnostics = line_diags } }
out.actions = {}
local fix
for _, res in pairs(vim.lsp.buf_request_sync(main, "textDocument/codeAction", aparams, 60000) or {}) do
  for _, a in ipairs(res.result or {}) do
    table.insert(out.actions, a.title)
    if a.command and a.title:find("Remove unused import", 1, true) then fix = fix or a end
  end
end
local function text() return table.concat(vim.api.nvim_buf_get_lines(main, 0, -1, false), "\n") end
if fix then
  vim.lsp.buf.execute_command(fix.command)
  wait(function() return not text():find('"fmt"', 1, true) end, 60000)
end
out.after_fix = text()

vim.fn.writefile({ vim.fn.json_encode(out) }, out_path)
vim.cmd("qa!")
)lua";

const char* kEmacsDriver = R"elisp((require 'json)
(defvar zv-root ROOT)
(defvar zv-out nil)
(defun zv-wait (pred secs)
  (let ((end (+ (float-time) secs)))
    (while (and (not (funcall pred)) (< (float-time) end))
      (accept-process-output nil 0.05))
    (funcall pred)))
(defun zv-open (path)
  (find-file path)
  (run-hooks 'post-command-hook)
  ;; Batch Emacs has no redisplay: Flymake is started by hand, as redisplay would.
  (zv-wait (lambda () (flymake-start) (>= (length (flymake-diagnostics)) 2)) 90)
  (sort (mapcar (lambda (d)
                  (format "%d:%s" (line-number-at-pos (flymake-diagnostic-beg d))
                          (flymake-diagnostic-text d)))
                (flymake-diagnostics))
        #'string<))
(defun zv-goto (line col)
  (goto-char (point-min))
  (forward-line (1- line))
  (forward-char col))
(defun zv-rel (file) (substring (file-truename file) (+ (length zv-root) 5)))

(let ((diags (zv-open (concat zv-root "/mod/main.go")))
      (main (current-buffer)))
  (push (cons 'diags (vconcat diags)) zv-out)
  ;; References of Greeting, from its call.
  (zv-goto CALL_LINE GREETING_COL)
  (push (cons 'refs
              (vconcat
               (mapcar (lambda (x)
                         (let ((loc (xref-item-location x)))
                           (format "%s:%d" (zv-rel (xref-location-group loc))
                                   (xref-location-line loc))))
                       (xref-backend-references 'eglot (xref-backend-identifier-at-point 'eglot)))))
        zv-out)
  ;; Completion right after `strings.`.
  (zv-goto CALL_LINE AFTER_DOT)
  (let ((capf (eglot-completion-at-point)))
    (push (cons 'completion (vconcat (and capf (all-completions "" (nth 2 capf))))) zv-out))
  ;; The jump to Greeting's declaration.
  (zv-goto CALL_LINE GREETING_COL)
  (call-interactively #'xref-find-definitions)
  (push (cons 'def_file (file-truename (buffer-file-name))) zv-out)
  (push (cons 'def_line (line-number-at-pos)) zv-out)
  ;; The same file through the symlinked folder, in a buffer of its own.
  (kill-buffer main)
  (let ((find-file-visit-truename nil))
    (push (cons 'linked_diags (vconcat (zv-open (concat zv-root "/linked/main.go")))) zv-out))
  (push (cons 'linked_name (buffer-file-name)) zv-out)
  ;; The quick fix of the unused import, offered with the line's diagnostics and run as the
  ;; editor runs a code action: the server sends the edit back through the README's handler.
  (zv-goto UNUSED_LINE 2)
  (let* ((server (eglot--current-server-or-lose))
         (actions (eglot-code-actions (line-beginning-position) (line-end-position)))
         (fix (cl-find-if (lambda (a) (string-prefix-p "Remove unused import" (plist-get a :title)))
                          actions)))
    (push (cons 'actions (vconcat (mapcar (lambda (a) (plist-get a :title)) actions))) zv-out)
    (when fix
      (let ((cmd (plist-get fix :command)))
        (eglot-execute-command server (intern (plist-get cmd :command)) (plist-get cmd :arguments)))
      (zv-wait (lambda () (not (string-match-p "\"fmt\"" (buffer-string)))) 60))
    (push (cons 'after_fix (buffer-string)) zv-out)))
(with-temp-file OUT (insert (json-encode zv-out)))
(kill-emacs 0)
)elisp";

// The driver with the fixture's values in place of its upper-case names.
std::string driver(std::string text, const fs::path& root) {
  auto put = [&](const std::string& name, const std::string& value) {
    for (std::size_t p; (p = text.find(name)) != std::string::npos;)
      text.replace(p, name.size(), value);
  };
  put("ROOT", "\"" + root.string() + "\"");
  put("OUT", "\"" + (root / "results.json").string() + "\"");
  put("CALL_LINE", std::to_string(kCallLine));
  put("GREETING_COL", std::to_string(kGreetingCol));
  put("AFTER_DOT", std::to_string(kAfterStringsDot));
  put("UNUSED_LINE", std::to_string(kUnusedLine));
  return text;
}

TEST_F(EditorFixture, NeovimWithTheReadmeConfiguration) {
  if (!have("nvim")) GTEST_SKIP() << "nvim is not installed";
  const std::string init = readme_block("### Neovim", "lua");
  ASSERT_FALSE(init.empty()) << "no lua block in the README's Neovim section";
  std::ofstream(root_ / "init.lua") << init;
  std::ofstream(root_ / "driver.lua") << driver(kNvimDriver, root_);
  run("nvim --headless -i NONE -u '" + (root_ / "init.lua").string() + "' -c 'luafile " +
          (root_ / "driver.lua").string() + "'",
      240);
  check(results());
}

TEST_F(EditorFixture, EmacsEglotWithTheReadmeConfiguration) {
  if (!have("emacs")) GTEST_SKIP() << "emacs is not installed";
  const std::string init = readme_block("### Emacs", "elisp");
  ASSERT_FALSE(init.empty()) << "no elisp block in the README's Emacs section";
  std::ofstream(root_ / "init.el") << init;
  std::ofstream(root_ / "driver.el") << driver(kEmacsDriver, root_);
  // Batch Emacs reads no init file of its own: the README's is loaded first.
  run("emacs --batch -l '" + (root_ / "init.el").string() + "' -l '" +
          (root_ / "driver.el").string() + "'",
      240);
  const Json r = results();
  // Eglot writes the server's name before each message.
  Json bare = r;
  for (const char* key : {"diags", "linked_diags"}) {
    bare[key] = Json::array();
    for (const Json& m : r[key]) {
      std::string t = m;
      if (auto p = t.find("zorvantic: "); p != std::string::npos) t.erase(p, 11);
      bare[key].push_back(t);
    }
  }
  check(bare);
}

}  // namespace
}  // namespace qelvish::test
