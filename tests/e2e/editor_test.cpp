// The README's editor set-ups, run by the real editors against the server binary.
//
// The configuration comes out of README.md itself (the `lua` block of the Neovim section, the
// `elisp` blocks of the two Emacs sections, the `vim` block of the Vim with ALE section), with
// only the server's path put in, so that what the README tells a user is what runs here. The editor
// opens a file of a small module that has an undefined name and an unused import, and a driver
// script (written here) does what a user does: waits for the diagnostics, jumps to a definition in
// another package, lists references, asks for completion after `strings.`, opens the same file
// through a symlinked folder, and runs the quick fix of the unused import. Neovim and Emacs then
// go on through the editor's own UI, with the prompts answered by script: postfix `err.` +
// `ifnil` from the completion menu, implement interface, moving a function into another package
// and change signature with a new parameter (each from its code action, with `go vet ./...`
// passing after it), the refs lens of a function called once, which jumps to the call, and a
// `.proto` lens that opens the generated Go type; the server's log and eglot's log of the
// exchange show no error about the dialogues' requests. Vim formats through the README's ALE fixer
// and completes `err.` into the nil test as ALE does (the menu's word, then the item's additional
// edits). Emacs with lsp-mode declares nothing of the server's own: diagnostics, completion, the
// quick fix, postfix `ifnil`, the refs lens that jumps to the one call and the move through
// window/showMessageRequest all go through the standard protocol, with `go vet` and `gofmt -l`
// clean after each edit, and its shutdown is answered. The driver writes what it saw as JSON; the
// test reads it. An editor that is not installed skips its test. The LibraryJump tests (below)
// jump into the standard library and a module cache with each set-up.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/go_corpus.hpp"
#include "tests/support/mod_cache.hpp"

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

// Emacs as it starts for a user of lsp-mode: the installed packages are activated before the init
// file.
const std::string kEmacsWithPackages = "emacs --batch --eval '(package-activate-all)'";

// Whether the Emacs command line `emacs` loads each feature of `features` ("eglot go-mode").
bool emacs_loads(const std::string& emacs, const std::string& features) {
  std::string loads;
  std::istringstream words(features);
  for (std::string f; words >> f;) loads += "(require '" + f + ")";
  return std::system((emacs + " --eval \"(progn " + loads + ")\" >/dev/null 2>&1").c_str()) == 0;
}

// Why the editor of the README's section `heading` cannot run here; "" when it can.
std::string missing_editor(const std::string& heading) {
  if (heading == "### Neovim") return have("nvim") ? "" : "nvim is not installed";
  if (heading == "### Vim with ALE") {
    if (!have("vim")) return "vim is not installed";
    return fs::exists("/usr/share/vim/vimfiles/pack/dist-bundle/opt/ale")
               ? ""
               : "vim-ale is not installed";
  }
  if (!have("emacs")) return "emacs is not installed";
  if (heading == "### Emacs")
    return emacs_loads("emacs --batch", "eglot go-mode")
               ? ""
               : "eglot or go-mode is not installed for emacs";
  return emacs_loads(kEmacsWithPackages, "lsp-mode go-mode")
             ? ""
             : "lsp-mode or go-mode is not installed for emacs";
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

// What the refactorings, the postfix template and the lenses work on.
const char* kShapes =
    "package shapes\n"
    "\n"
    "// Shape has an area.\n"
    "type Shape interface {\n"
    "\tArea() float64\n"
    "}\n"
    "\n"
    "// Square gets the methods of Shape.\n"
    "type Square struct{ Side float64 }\n"
    "\n"
    "// Scale gets a new parameter.\n"
    "func Scale(x int) int { return x * 2 }\n"
    "\n"
    "// Twice calls Scale and Helper.\n"
    "func Twice(factorValue int) int { return Scale(factorValue) + Helper() }\n"
    "\n"
    "// Helper moves into package lib.\n"
    "func Helper() int { return 7 }\n";
const char* kPost =
    "package post\n"
    "\n"
    "import \"errors\"\n"
    "\n"
    "// Check returns nil whatever happens.\n"
    "func Check() error {\n"
    "\terr := errors.New(\"boom\")\n"
    "\terr.\n"
    "\treturn nil\n"
    "}\n";
const char* kProto =
    "syntax = \"proto3\";\n"
    "\n"
    "package fixture.api;\n"
    "\n"
    "option go_package = \"example.com/fixture/api;api\";\n"
    "\n"
    "message Hello {\n"
    "  string name = 1;\n"
    "}\n";
// The Go code generated from it, as far as the lens needs it: the type, on line 4.
const char* kProtoGo =
    "package api\n"
    "\n"
    "// Hello is generated from the message Hello.\n"
    "type Hello struct{ Name string }\n";

// A module with these files, a symlink to its folder, and a home for the editor.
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
    for (const char* dir : {"shapes", "post", "api"}) fs::create_directories(root_ / "mod" / dir);
    std::ofstream(root_ / "mod/shapes/shapes.go") << kShapes;
    std::ofstream(root_ / "mod/post/post.go") << kPost;
    std::ofstream(root_ / "mod/api/hello.proto") << kProto;
    std::ofstream(root_ / "mod/api/hello.pb.go") << kProtoGo;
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
                            (root_ / "home/.cache").string() + "' ZORVANTIC_LOG_FILE='" +
                            (root_ / "server.log").string() + "' ";
    return std::system(("cd '" + root_.string() + "' && " + env + "timeout " +
                        std::to_string(seconds) + " " + cmd + " >'" +
                        (root_ / "editor.out").string() + "' 2>&1")
                           .c_str());
  }

  // Runs Emacs (`emacs`: its command line) with the README's elisp block under `heading` as its
  // init file and the common driver parts around `body`; what the driver saw.
  Json run_emacs_readme(const std::string& heading, const std::string& emacs,
                        const std::string& body) const;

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
    auto list = [&](const char* key) { return r.value(key, Json::array()); };
    auto has = [](const Json& list, const std::string& part) {
      for (const Json& m : list)
        if (m.is_string() && m.get<std::string>().find(part) != std::string::npos) return true;
      return false;
    };
    // Both problems of the file, each on its line ("line:message").
    EXPECT_TRUE(has(list("diags"), "12:Unresolved")) << list("diags");
    EXPECT_TRUE(has(list("diags"), "4:Unused import")) << list("diags");
    // The jump lands on the declaration in the other package.
    EXPECT_EQ(r.value("def_file", ""), (root_ / "mod/lib/lib.go").string());
    EXPECT_EQ(r.value("def_line", 0), 4);
    // The references of Greeting: its declaration and the call.
    std::vector<std::string> refs = list("refs");
    std::sort(refs.begin(), refs.end());
    EXPECT_EQ(refs, (std::vector<std::string>{"lib/lib.go:4", "main.go:11"}));
    EXPECT_TRUE(has(list("completion"), "ToUpper")) << list("completion");
    // The same file through the symlinked folder gets the same diagnostics.
    EXPECT_EQ(list("linked_diags"), list("diags"));
    // The quick fix of the unused import was offered, and its edit applied by the README's
    // handler of the server's edit request.
    bool offered = false;
    for (const Json& t : list("actions"))
      offered |= t.is_string() && t.get<std::string>().starts_with("Remove unused import");
    EXPECT_TRUE(offered) << list("actions");
    const std::string after = r.value("after_fix", "");
    EXPECT_EQ(after.find("\"fmt\""), std::string::npos) << after;
    EXPECT_NE(after.find("\"strings\""), std::string::npos) << after;
    check_refactorings(r);
  }

  // The steps after the quick fix; `go vet ./...` passes after each refactoring ("" is its
  // output when it passes).
  void check_refactorings(const Json& r) const {
    EXPECT_FALSE(r.contains("error")) << r.value("error", "");
    auto text = [&](const char* key) { return r.value(key, std::string()); };
    auto contains = [&](const char* key, const std::string& part) {
      return text(key).find(part) != std::string::npos;
    };
    // Postfix: `err.` + ifnil gives the nil test, and no trace of the selector is left.
    EXPECT_EQ(r.value("postfix_offered", false), true);
    EXPECT_TRUE(contains("after_postfix", "if err == nil {")) << text("after_postfix");
    EXPECT_FALSE(contains("after_postfix", "err.")) << text("after_postfix");
    EXPECT_EQ(text("vet_postfix"), "");
    // Implement interface: Square gets Area.
    EXPECT_TRUE(contains("after_impl", "Square) Area() float64")) << text("after_impl");
    EXPECT_EQ(text("vet_impl"), "");
    // Move: Helper leaves shapes for lib, and its call follows it.
    EXPECT_TRUE(contains("after_move_lib", "func Helper() int")) << text("after_move_lib");
    EXPECT_FALSE(contains("after_move_shapes", "func Helper")) << text("after_move_shapes");
    EXPECT_TRUE(contains("after_move_shapes", "lib.Helper()")) << text("after_move_shapes");
    EXPECT_EQ(text("vet_move"), "");
    // Change signature: the new parameter, and its argument at the call.
    EXPECT_TRUE(contains("after_sign", "func Scale(x int, factor int) int")) << text("after_sign");
    EXPECT_TRUE(contains("after_sign", "Scale(factorValue, factorValue)")) << text("after_sign");
    EXPECT_EQ(text("vet_sign"), "");
    // The refs lens of Greeting counts its one call (a line up, now that "fmt" is gone) and goes
    // there, listing nothing.
    EXPECT_EQ(text("refs_lens"), "1 ref");
    EXPECT_EQ(text("refs_jump"), "main.go:10");
    EXPECT_EQ(r.value("quickfix", Json::array()), Json::array());
    // "Show refs" lists the call through the references view.
    bool in_view = false;
    for (const Json& q : r.value("show_refs", Json::array())) in_view |= q == "main.go:10";
    EXPECT_TRUE(in_view) << r.value("show_refs", Json::array());
    // The .proto lens opens the Go type.
    EXPECT_EQ(text("proto_lens"), "go ty");
    EXPECT_EQ(text("proto_jump"), "hello.pb.go:4");
    // Every request of the dialogues was one the editor takes.
    const std::string log = read_file(root_ / "server.log");
    EXPECT_EQ(log.find("failed to close chooser"), std::string::npos) << log;
    EXPECT_EQ(log.find("failed to show chooser"), std::string::npos) << log;
  }

  fs::path root_;
};

const char* kNvimDriver = R"lua(
local co
local root, out_path = ROOT, OUT
local out = {}
-- The driver runs as a coroutine, so that the editor goes on (typed keys, the server's
-- messages) while it waits; an error ends the run with what was seen so far.
local function resume()
  local ok, err = coroutine.resume(co)
  if not ok then
    out.error = tostring(err)
    vim.fn.writefile({ vim.fn.json_encode(out) }, out_path)
    vim.cmd("qa!")
  end
end

co = coroutine.create(function()
-- Waits for `cond` while the editor goes on (typed keys, the server's messages).
local function wait(cond, ms)
  local deadline = vim.loop.now() + (ms or 90000)
  while not cond() and vim.loop.now() < deadline do
    vim.defer_fn(function() resume() end, 50)
    coroutine.yield()
  end
  return cond()
end
local function keys(s) return vim.api.nvim_replace_termcodes(s, true, false, true) end
-- A user's settings: the menu waits for a pick, buffers may be left unsaved.
vim.o.completeopt = "menuone,noinsert,noselect"
vim.o.hidden = true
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
local linked_buf, linked = diags_of(root .. "/linked/main.go")
out.linked_diags = linked
if linked_buf ~= main then vim.cmd("bwipeout " .. linked_buf) end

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


-- The refactorings, the lenses and postfix completion, as a user runs them. The editor's own
-- prompts (vim.ui.select, vim.ui.input) are answered from a script: each answer is a Lua pattern
-- that the text of the wanted entry matches.
local answers = {}
out.prompts = {}
out.messages = {}
vim.notify = function(msg) table.insert(out.messages, tostring(msg)) end
vim.ui.select = function(items, opts, on_choice)
  local format = opts.format_item or tostring
  local want = table.remove(answers, 1)
  local texts = {}
  for i, it in ipairs(items) do
    texts[i] = format(it)
    if want and texts[i]:match(want) then
      table.insert(out.prompts, (opts.prompt or "") .. " -> " .. texts[i])
      return on_choice(it, i)
    end
  end
  table.insert(out.prompts, (opts.prompt or "") .. " -> no entry matches " .. tostring(want) ..
               " among: " .. table.concat(texts, " | "))
  on_choice(nil, nil)
end
vim.ui.input = function(opts, on_confirm)
  local want = table.remove(answers, 1)
  table.insert(out.prompts, (opts.prompt or "") .. " <- " .. tostring(want))
  on_confirm(want)
end

local function file_text(rel)
  local buf = vim.fn.bufnr(root .. "/mod/" .. rel)
  if buf ~= -1 and vim.api.nvim_buf_is_loaded(buf) then
    return table.concat(vim.api.nvim_buf_get_lines(buf, 0, -1, false), "\n")
  end
  return table.concat(vim.fn.readfile(root .. "/mod/" .. rel), "\n")
end
-- Saves every buffer and runs `go vet ./...` in the module: "" when it passes.
local function vet()
  vim.cmd("silent! wall")
  local res = vim.fn.system({ "sh", "-c", "cd '" .. root .. "/mod' && go vet ./... 2>&1" })
  return vim.v.shell_error == 0 and "" or res
end
local function at(rel, pattern)
  local buf = vim.fn.bufnr(root .. "/mod/" .. rel)
  vim.cmd(buf ~= -1 and ("buffer " .. buf) or ("edit " .. root .. "/mod/" .. rel))
  vim.api.nvim_win_set_cursor(0, { 1, 0 })
  vim.fn.search(pattern, "cW")
end
-- Runs the code action whose title matches `title` at the cursor, answering its prompts.
local function code_action(title, then_answers)
  answers = { title }
  vim.list_extend(answers, then_answers or {})
  vim.lsp.buf.code_action()
end

-- The code the first steps leave broken on purpose is fixed by hand: `undefinedThing()` goes.
vim.cmd("buffer " .. main)
vim.cmd("silent! g/undefinedThing()/d")
vim.cmd("silent! wall")

-- Postfix completion: `err.` then `ifnil` from the menu of the omnifunc.
at("post/post.go", "err\\.$")
vim.cmd("normal! $")
vim.api.nvim_feedkeys(keys("a<C-x><C-o>"), "t", false)
wait(function() return vim.fn.pumvisible() == 1 end, 60000)
local menu = vim.fn.complete_info({ "items" }).items or {}
local index
for i, it in ipairs(menu) do
  if it.word == "ifnil" or (it.abbr or ""):match("^ifnil") then index = index or i end
end
out.postfix_offered = index ~= nil
vim.api.nvim_feedkeys(keys(string.rep("<C-n>", index or 0) .. "<C-y><Esc>"), "t", false)
wait(function() return vim.fn.mode() == "n" and not file_text("post/post.go"):find("err%.") end, 30000)
wait(function() return file_text("post/post.go"):find("if err == nil", 1, true) ~= nil end, 30000)
out.after_postfix = file_text("post/post.go")
-- A template that went wrong is undone by hand, so that the later steps are judged alone.
vim.cmd("buffer " .. vim.fn.bufnr(root .. "/mod/post/post.go"))
vim.cmd("silent! %s/^\\(\\s*\\)err\\..*$/\\1_ = err/")
out.vet_postfix = vet()

-- Implement interface, offered as a code action on the type's name.
at("shapes/shapes.go", "type Square")
vim.cmd("normal! w")
code_action("^Implement interface", { "^Shape" })
wait(function() return file_text("shapes/shapes.go"):find("Square%) Area%(") ~= nil end, 60000)
out.after_impl = file_text("shapes/shapes.go")
out.vet_impl = vet()

-- Move Helper into package lib: the package, then the file.
at("shapes/shapes.go", "func Helper")
vim.cmd("normal! w")
-- The selection is a multiple choice: Helper is picked already, "Done" keeps it.
code_action("^Move%.%.%.$", { "item to move", "^Done$", "^example%.com/fixture/shapes",
                              "^example%.com/fixture/lib", "^lib%.go" })
wait(function() return file_text("lib/lib.go"):find("func Helper", 1, true) ~= nil end, 60000)
out.after_move_lib = file_text("lib/lib.go")
out.after_move_shapes = file_text("shapes/shapes.go")
out.vet_move = vet()

-- Change signature: a new parameter, then apply.
at("shapes/shapes.go", "func Scale")
vim.cmd("normal! w")
code_action("^Change signature", { "New Parameter", "factor int", "Apply" })
wait(function() return file_text("shapes/shapes.go"):find("factor int", 1, true) ~= nil end, 60000)
out.after_sign = file_text("shapes/shapes.go")
out.vet_sign = vet()

-- Runs the lens of the line that matches `pattern` in `rel`, titled like `title`; its title.
local function run_lens(rel, pattern, title)
  at(rel, pattern)
  local buf = vim.api.nvim_get_current_buf()
  local line = vim.api.nvim_win_get_cursor(0)[1] - 1
  local found
  wait(function()
    vim.lsp.codelens.refresh()
    wait(function() return false end, 300)
    for _, l in ipairs(vim.lsp.codelens.get(buf)) do
      if l.range.start.line == line and l.command and l.command.title:match(title) then found = l end
    end
    return found ~= nil
  end, 60000)
  -- Neovim asks which lens when the line has several.
  answers = { "^" .. title .. "$" }
  if found then vim.lsp.codelens.run() end
  return found and found.command.title or ""
end
vim.fn.setqflist({}, "r")
out.refs_lens = run_lens("lib/lib.go", "func Greeting", "%d+ refs?")
-- Its one place is jumped to.
wait(function() return vim.api.nvim_buf_get_name(0):match("/mod/main%.go$") ~= nil end, 30000)
out.refs_jump = vim.fn.fnamemodify(vim.api.nvim_buf_get_name(0), ":t") .. ":" ..
                vim.api.nvim_win_get_cursor(0)[1]
out.quickfix = {}
for _, it in ipairs(vim.fn.getqflist()) do
  table.insert(out.quickfix, vim.fn.fnamemodify(vim.fn.bufname(it.bufnr), ":t") .. ":" .. it.lnum)
end

-- "Show refs" among the code actions: the references view, here the quickfix list.
vim.fn.setqflist({}, "r")
at("main.go", "Greeting")
code_action("^Show refs$")
wait(function() return #vim.fn.getqflist() > 0 end, 30000)
out.show_refs = {}
for _, it in ipairs(vim.fn.getqflist()) do
  table.insert(out.show_refs, vim.fn.fnamemodify(vim.fn.bufname(it.bufnr), ":t") .. ":" .. it.lnum)
end

-- The lens of a .proto message opens its Go type.
out.proto_lens = run_lens("api/hello.proto", "message Hello", "go ty")
wait(function() return vim.api.nvim_buf_get_name(0):match("hello%.pb%.go$") ~= nil end, 30000)
out.proto_jump = vim.fn.fnamemodify(vim.api.nvim_buf_get_name(0), ":t") .. ":" ..
                 vim.api.nvim_win_get_cursor(0)[1]

out.vim_messages = vim.fn.execute("messages")
vim.fn.writefile({ vim.fn.json_encode(out) }, out_path)
vim.cmd("qa!")
end)
resume()
)lua";

// What both Emacs drivers share: the wait that lets Emacs go on, the script that answers the
// prompts, the texts of the module's files, and the end that writes what was seen.
const char* kEmacsCommon = R"elisp((require 'json)
(require 'cl-lib)
(defvar zv-root ROOT)
(defvar zv-out nil)
(defvar zv-start (float-time))
(defvar zv-times nil)
(defun zv-mark (step) (push (format "%s %.1f" step (- (float-time) zv-start)) zv-times))
(defun zv-wait (pred secs)
  (let ((end (+ (float-time) secs)))
    (while (and (not (funcall pred)) (< (float-time) end))
      (accept-process-output nil 0.05))
    (funcall pred)))
(defun zv-path (rel) (concat zv-root "/mod/" rel))
(defun zv-text (rel)
  (let ((buf (find-buffer-visiting (zv-path rel))))
    (if buf (with-current-buffer buf (buffer-string))
      (with-temp-buffer (insert-file-contents (zv-path rel)) (buffer-string)))))
;; The places a command showed, and each as "file:line".
(defvar zv-xrefs nil)
(defun zv-xref-text (x)
  (let ((loc (xref-item-location x)))
    (format "%s:%d" (file-name-nondirectory (xref-location-group loc)) (xref-location-line loc))))
;; The prompts (completing-read and what the driver adds) are answered from a script: each
;; answer is a regexp that the wanted entry matches. When none matches, the prompt answers what
;; zv-no-match gives: a quit, as the user's C-g, unless the driver says otherwise.
(defvar zv-answers nil)
(defvar zv-prompts nil)
(defvar zv-no-match (lambda () (signal 'quit nil)))
(defun zv-pick (prompt collection)
  (let* ((want (pop zv-answers))
         (all (all-completions "" collection))
         (hit (and want (cl-find-if (lambda (s) (string-match-p want s)) all))))
    (push (format "%s-> %s" prompt
                  (or hit (format "no entry matches %s among: %s" want (string-join all " | "))))
          zv-prompts)
    (or hit (funcall zv-no-match))))
(advice-add 'completing-read :override (lambda (prompt coll &rest _) (zv-pick prompt coll)))
;; Postfix completion: `err.` then `ifnil`, as completion-at-point inserts it, from the table of
;; CAPF whose candidates LABEL reads; the driver's zv-at visits the file. The exit function
;; applies the item's edits at once. A template that went wrong is undone by hand then, so that
;; the later steps are judged alone.
(defun zv-postfix (capf-fn label)
  (zv-at "post/post.go" "err\\(\\)\\.$")
  (end-of-line)
  (let* ((capf (funcall capf-fn))
         (cands (and capf (all-completions "" (nth 2 capf))))
         (pick (cl-find-if (lambda (c) (equal "ifnil" (funcall label c))) cands)))
    (push (cons 'postfix_offered (if pick t :json-false)) zv-out)
    (when pick
      (delete-region (nth 0 capf) (nth 1 capf))
      (insert pick)
      (funcall (plist-get (nthcdr 3 capf) :exit-function) pick 'finished)))
  (zv-wait (lambda () (string-match-p "if err == nil" (zv-text "post/post.go"))) 10)
  (push (cons 'after_postfix (zv-text "post/post.go")) zv-out)
  (with-current-buffer (find-buffer-visiting (zv-path "post/post.go"))
    (goto-char (point-min))
    (while (re-search-forward "^\\(\\s-*\\)err\\..*$" nil t) (replace-match "\\1_ = err"))))
)elisp";

const char* kEmacsEnd = R"elisp(
(zv-mark "end")
(push (cons 'prompts (vconcat (reverse zv-prompts))) zv-out)
(push (cons 'times (vconcat (reverse zv-times))) zv-out)
(with-temp-file OUT (insert (json-encode zv-out)))
(kill-emacs 0)
)elisp";

const char* kEmacsDriver = R"elisp(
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
  (zv-mark "refs")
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
  (zv-mark "completion")
  ;; Completion right after `strings.`.
  (zv-goto CALL_LINE AFTER_DOT)
  (let ((capf (eglot-completion-at-point)))
    (push (cons 'completion (vconcat (and capf (all-completions "" (nth 2 capf))))) zv-out))
  (zv-mark "definition")
  ;; The jump to Greeting's declaration.
  (zv-goto CALL_LINE GREETING_COL)
  (call-interactively #'xref-find-definitions)
  (push (cons 'def_file (file-truename (buffer-file-name))) zv-out)
  (push (cons 'def_line (line-number-at-pos)) zv-out)
  (zv-mark "linked")
  ;; The same file through the symlinked folder, in a buffer of its own.
  (kill-buffer main)
  (let ((find-file-visit-truename nil))
    (push (cons 'linked_diags (vconcat (zv-open (concat zv-root "/linked/main.go")))) zv-out))
  (push (cons 'linked_name (buffer-file-name)) zv-out)
  (zv-mark "fix")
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
;; The refactorings, the lenses and postfix completion, as a user runs them. The prompts
;; (completing-read, completing-read-multiple, read-string) are answered from the script.
(advice-add 'completing-read-multiple :override
            (lambda (prompt coll &rest _) (list (zv-pick prompt coll))))
(advice-add 'read-string :override
            (lambda (prompt &rest _)
              (let ((want (pop zv-answers))) (push (format "%s<- %s" prompt want) zv-prompts) want)))
(advice-add 'xref--show-xrefs :before (lambda (fetcher &rest _) (setq zv-xrefs (funcall fetcher))))
;; Saves every buffer and runs `go vet ./...` in the module: "" when it passes.
(defun zv-vet ()
  (save-some-buffers t)
  (with-temp-buffer
    (let ((default-directory (zv-path "")))
      (if (eq 0 (call-process "go" nil t nil "vet" "./...")) "" (buffer-string)))))
;; Visits REL with point at the first group of the first match of PATTERN.
(defun zv-at (rel pattern)
  (find-file (zv-path rel))
  (run-hooks 'post-command-hook)
  (zv-wait (lambda () (eglot-managed-p)) 30)
  (goto-char (point-min))
  (re-search-forward pattern)
  (goto-char (match-beginning 1)))
;; Runs the code action whose title matches TITLE at point, answering its prompts with THEN.
(defun zv-action (title &rest then)
  (setq zv-answers (cons title then))
  (let ((last-nonmenu-event 13))
    (eglot--read-execute-code-action (eglot-code-actions (point) (point))
                                     (eglot--current-server-or-lose))))
;; Runs the lens of point's line titled like TITLE once the server offers it; its title.
(defun zv-lens (title)
  (let ((line (1- (line-number-at-pos))) found)
    (zv-wait (lambda ()
               (seq-doseq (l (jsonrpc-request (eglot--current-server-or-lose) :textDocument/codeLens
                                              (list :textDocument (eglot--TextDocumentIdentifier))))
                 (let ((tt (plist-get (plist-get l :command) :title)))
                   (when (and tt (string-match-p title tt)
                              (= line (plist-get (plist-get (plist-get l :range) :start) :line)))
                     (setq found tt))))
               found)
             30)
    (when found
      (setq zv-answers (list title))
      (zorvantic-lens))
    (or found "")))

(condition-case err
    (progn
      ;; The code the first steps leave broken on purpose is fixed by hand.
      (goto-char (point-min))
      (flush-lines "undefinedThing()")
      (save-buffer)
      (zv-mark "postfix")
      (zv-postfix #'eglot-completion-at-point
                  (lambda (c) (plist-get (get-text-property 0 'eglot--lsp-item c) :label)))
      (push (cons 'vet_postfix (zv-vet)) zv-out)
      (zv-mark "impl")
      ;; Implement interface, offered as a code action on the type's name.
      (zv-at "shapes/shapes.go" "type \\(Square\\)")
      (zv-action "^Implement interface" "^Shape")
      (zv-wait (lambda () (string-match-p "Square) Area()" (zv-text "shapes/shapes.go"))) 60)
      (push (cons 'after_impl (zv-text "shapes/shapes.go")) zv-out)
      (push (cons 'vet_impl (zv-vet)) zv-out)
      (zv-mark "move")
      ;; Move Helper into package lib: the package, then the file.
      (zv-at "shapes/shapes.go" "func \\(Helper\\)")
      ;; The selection is a multiple choice, Helper alone.
      (zv-action "^Move\\.\\.\\.$" "item to move" "Helper" "^example\\.com/fixture/shapes"
                 "^example\\.com/fixture/lib" "^lib\\.go")
      (zv-wait (lambda () (string-match-p "func Helper" (zv-text "lib/lib.go"))) 60)
      (push (cons 'after_move_lib (zv-text "lib/lib.go")) zv-out)
      (push (cons 'after_move_shapes (zv-text "shapes/shapes.go")) zv-out)
      (push (cons 'vet_move (zv-vet)) zv-out)
      (zv-mark "sign")
      ;; Change signature: a new parameter, then apply.
      (zv-at "shapes/shapes.go" "func \\(Scale\\)")
      (zv-action "^Change signature" "New Parameter" "factor int" "Apply")
      (zv-wait (lambda () (string-match-p "factor int" (zv-text "shapes/shapes.go"))) 60)
      (push (cons 'after_sign (zv-text "shapes/shapes.go")) zv-out)
      (push (cons 'vet_sign (zv-vet)) zv-out)
      (zv-mark "refs-lens")
      ;; The refs lens of Greeting: its one call, which the editor jumps to.
      (zv-at "lib/lib.go" "func \\(Greeting\\)")
      (setq zv-xrefs nil)
      (push (cons 'refs_lens (zv-lens "^[0-9]+ refs?$")) zv-out)
      ;; (main.go has a buffer through the symlinked folder by now, which the jump reuses.)
      (zv-wait (lambda () (equal "main.go" (file-name-nondirectory
                                            (or (buffer-file-name (window-buffer)) ""))))
               30)
      (push (cons 'refs_jump (with-current-buffer (window-buffer)
                               (format "%s:%d" (file-name-nondirectory (or (buffer-file-name) ""))
                                       (line-number-at-pos (window-point)))))
            zv-out)
      (push (cons 'quickfix (vconcat (mapcar #'zv-xref-text zv-xrefs))) zv-out)
      (zv-mark "show-refs")
      ;; "Show refs" among the code actions: the references view, here an xref list.
      (setq zv-xrefs nil)
      (zv-at "main.go" "\\(Greeting\\)")
      (zv-action "^Show refs$")
      (zv-wait (lambda () zv-xrefs) 30)
      (push (cons 'show_refs (vconcat (mapcar #'zv-xref-text zv-xrefs))) zv-out)
      (zv-mark "proto-lens")
      ;; The lens of a .proto message opens its Go type.
      (zv-at "api/hello.proto" "message \\(Hello\\)")
      (push (cons 'proto_lens (zv-lens "^go ty$")) zv-out)
      ;; The jump shows the file in the selected window.
      (zv-wait (lambda () (string-suffix-p "hello.pb.go" (or (buffer-file-name (window-buffer)) "")))
               30)
      (set-buffer (window-buffer))
      (goto-char (window-point))
      (push (cons 'proto_jump (format "%s:%d" (file-name-nondirectory (or (buffer-file-name) ""))
                                      (line-number-at-pos)))
            zv-out))
  (error (push (cons 'error (format "%S" err)) zv-out)))
;; The exchange with the server, for a look when something failed (the folder is kept then).
(ignore-errors
  (with-current-buffer (jsonrpc-events-buffer (car (car (hash-table-values
                                                          eglot--servers-by-project))))
    (write-region nil nil (concat zv-root "/events.log"))))
)elisp";

const char* kLspModeDriver = R"elisp(
;; Requests wait long enough for a sanitizer build of the server.
(setq lsp-response-timeout 120)
(advice-add 'lsp-show-xrefs :before (lambda (xrefs &rest _) (setq zv-xrefs xrefs)))
;; lsp-mode asks which code action, and every window/showMessageRequest of the server, with
;; completing-read, the last inside its process filter, where a quit would end the run: a prompt
;; with no matching entry answers a title that names none, which the server refuses.
(setq zv-no-match (lambda () ""))
;; Saves every buffer, then `go vet PACKAGES` and `gofmt -l FILES` in the module: "" when both
;; pass.
(defun zv-check (packages files)
  (save-some-buffers t)
  (with-temp-buffer
    (let ((default-directory (zv-path "")))
      (if (and (eq 0 (call-process "go" nil t nil "vet" packages))
               (eq 0 (call-process "gofmt" nil t nil "-l" files)))
          (buffer-string)
        (concat "failed: " (buffer-string))))))
;; Visits REL, once the server is up, with point at the first group of the first match of
;; PATTERN.
(defun zv-at (rel pattern)
  (find-file (zv-path rel))
  (zv-wait (lambda () (and (lsp-workspaces)
                           (eq (lsp--workspace-status (car (lsp-workspaces))) 'initialized)))
           90)
  (goto-char (point-min))
  (re-search-forward pattern)
  (goto-char (match-beginning 1)))
(defun zv-diags (rel)
  (let (out)
    (dolist (d (gethash (zv-path rel) (lsp-diagnostics t)))
      (push (format "%d:%s" (1+ (lsp:position-line (lsp:range-start (lsp:diagnostic-range d))))
                    (lsp:diagnostic-message d))
            out))
    (vconcat (sort out #'string<))))
;; Runs the lens of point's line titled like TITLE, as a click on it does, once the server offers
;; it; its title.
(defun zv-lens (title)
  (let ((line (1- (line-number-at-pos))) found)
    (zv-wait (lambda ()
               (seq-doseq (l (lsp-request "textDocument/codeLens"
                                          (list :textDocument (lsp--text-document-identifier))))
                 (let ((cmd (lsp:code-lens-command? l)))
                   (when (and cmd (string-match-p title (lsp:command-title cmd))
                              (= line (lsp:position-line (lsp:range-start (lsp:code-lens-range l)))))
                     (setq found cmd))))
               found)
             60)
    (when found (lsp--execute-command found))
    (if found (lsp:command-title found) "")))

(condition-case err
    (progn
      (zv-mark "diags")
      (zv-at "main.go" "\\(strings\\)\\.ToUpper")
      (zv-wait (lambda () (>= (length (zv-diags "main.go")) 2)) 90)
      (push (cons 'diags (zv-diags "main.go")) zv-out)
      (zv-mark "completion")
      ;; Completion right after `strings.`.
      (forward-char (length "strings."))
      (let ((capf (lsp-completion-at-point)))
        (push (cons 'completion (vconcat (and capf (all-completions "" (nth 2 capf))))) zv-out))
      (zv-mark "code-action")
      ;; The quick fix of the unused import, picked from the code actions of its line.
      (zv-at "main.go" "\"\\(fmt\\)\"")
      (setq zv-answers (list "^Remove unused import"))
      (lsp-execute-code-action (lsp--select-action (lsp-code-actions-at-point)))
      (zv-wait (lambda () (not (string-match-p "\"fmt\"" (zv-text "main.go")))) 60)
      (push (cons 'after_fix (zv-text "main.go")) zv-out)
      ;; The code the first steps leave broken on purpose is fixed by hand; the package of
      ;; `err.` is checked after the template.
      (goto-char (point-min))
      (flush-lines "undefinedThing()")
      (push (cons 'check_fix (zv-check "." "main.go")) zv-out)
      (zv-mark "postfix")
      (zv-postfix #'lsp-completion-at-point
                  (lambda (c) (lsp:completion-item-label
                               (get-text-property 0 'lsp-completion-item c))))
      (push (cons 'check_postfix (zv-check "./..." ".")) zv-out)
      (zv-mark "refs-lens")
      ;; The refs lens of Greeting: its one call, which the editor jumps to.
      (zv-at "lib/lib.go" "func \\(Greeting\\)")
      (push (cons 'refs_lens (zv-lens "^[0-9]+ refs?$")) zv-out)
      (zv-wait (lambda () zv-xrefs) 60)
      (push (cons 'refs_places (vconcat (mapcar #'zv-xref-text zv-xrefs))) zv-out)
      (push (cons 'refs_jump
                  (with-current-buffer (window-buffer)
                    (format "%s:%d" (file-name-nondirectory (or (buffer-file-name) ""))
                            (line-number-at-pos (window-point)))))
            zv-out)
      (zv-mark "move")
      ;; Move Helper into package lib: the move lens, each list a window/showMessageRequest.
      (zv-at "shapes/shapes.go" "func \\(Helper\\)")
      (setq zv-answers (list "item to move" "Done" "^example\\.com/fixture/shapes"
                                "^example\\.com/fixture/lib" "^lib\\.go"))
      (push (cons 'move_lens (zv-lens "^move\\.\\.\\.$")) zv-out)
      (zv-wait (lambda () (string-match-p "func Helper" (zv-text "lib/lib.go"))) 90)
      (push (cons 'after_move_lib (zv-text "lib/lib.go")) zv-out)
      (push (cons 'after_move_shapes (zv-text "shapes/shapes.go")) zv-out)
      (push (cons 'check_move (zv-check "./..." ".")) zv-out)
      (zv-mark "shutdown")
      ;; lsp-mode's own shutdown (its params {}), then exit; what the request got back is
      ;; recorded. A sanitizer build may answer later than the half second lsp-mode waits.
      (defvar zv-shutdown "not sent")
      (defun zv-shutdown-request (f method &rest args)
        (if (not (equal method "shutdown"))
            (apply f method args)
          (let ((lsp-response-timeout 60))
            (condition-case e
                (prog1 (apply f method args) (setq zv-shutdown "answered"))
              (error (setq zv-shutdown (error-message-string e))
                     (signal (car e) (cdr e)))))))
      (advice-add 'lsp-request :around #'zv-shutdown-request)
      (lsp-workspace-shutdown (car (lsp-workspaces)))
      (advice-remove 'lsp-request #'zv-shutdown-request)
      (push (cons 'shutdown zv-shutdown) zv-out))
  (error (push (cons 'error (format "%S" err)) zv-out)))
)elisp";

// What the Vim drivers start with. Vim in Ex mode runs them after the README's vimrc; `sleep`
// lets ALE's jobs and channels run.
const char* kVimPrelude = R"vim(
let s:out = {}
function! s:Wait(cond, secs) abort
  let l:start = reltime()
  while !eval(a:cond) && reltimefloat(reltime(l:start)) < a:secs
    sleep 50m
  endwhile
  return eval(a:cond)
endfunction
)vim";

const char* kVimDriver = R"vim(
function! s:Loclist() abort
  return get(get(g:ale_buffer_info, bufnr(''), {}), 'loclist', [])
endfunction
execute 'edit' ROOT . '/mod/main.go'
let s:main = bufnr('')
" The settings arrive through lsp_config: both problems of the file show.
call s:Wait('len(s:Loclist()) >= 2', 30)
let s:out.diags = sort(map(copy(s:Loclist()), 'v:val.lnum . ":" . v:val.text'))
" References of Greeting, into the quickfix list.
call cursor(CALL_LINE, GREETING_COL + 1)
ALEFindReferences -quickfix
call s:Wait('len(getqflist()) > 0', 30)
let s:out.refs = map(getqflist(), 'fnamemodify(bufname(v:val.bufnr), ":p")[len(ROOT) + 5 :] . ":" . v:val.lnum')
cclose
" The jump to Greeting's declaration.
execute 'buffer' s:main
call cursor(CALL_LINE, GREETING_COL + 1)
ALEGoToDefinition
call s:Wait('expand("%:t") ==# "lib.go"', 30)
let s:out.def_file = expand('%:p')
let s:out.def_line = line('.')
" The quick fix of the unused import, picked from ALE's numbered list; ALE applies its edit.
execute 'buffer' s:main
runtime autoload/ale/util.vim
let s:out.actions = []
function! ale#util#Input(message, value, ...) abort
  let s:out.actions = map(split(a:message, "\n")[1 : -2], 'substitute(v:val, "^\\d\\+) ", "", "")')
  let l:m = matchlist(a:message, '\v(\d+)\) Remove unused import')
  return empty(l:m) ? '' : l:m[1]
endfunction
call cursor(UNUSED_LINE, 3)
ALECodeAction
call s:Wait('getbufline(s:main, UNUSED_LINE)[0] !~# "fmt"', 30)
let s:out.after_fix = join(getbufline(s:main, 1, '$'), "\n")
" Formatting through ALE's gofmt fixer: the call indented with spaces gets its tab back.
call cursor(1, 1)
let s:call = search('println(', 'cW')
call setline(s:call, '    ' . trim(getline(s:call)))
ALEFix
call s:Wait('getline(s:call) =~# "^\t"', 30)
let s:out.after_format = getline(s:call)
" Postfix completion: `err.` and the nil test, as ALE completes in insert mode (Ex mode stands in
" for it): the menu's word goes in at the cursor, then ALE applies the item's additional edits.
let s:insert = 1
function! ale#util#Mode(...) abort
  return s:insert ? 'i' : call('mode', a:000)
endfunction
execute 'hide edit' ROOT . '/mod/post/post.go'
set virtualedit=onemore
call cursor(1, 1)
let s:pline = search('err\.$', 'cW')
call cursor(s:pline, col('$'))
call ale#completion#GetCompletions('ale-manual')
call s:Wait('type(get(b:, "ale_completion_result", v:null)) == v:t_list', 30)
let s:pick = {}
for s:item in get(b:, 'ale_completion_result', [])
  if s:item.word =~# 'err == nil' && empty(s:pick) | let s:pick = s:item | endif
endfor
let s:out.postfix_offered = empty(s:pick) ? v:false : v:true
if !empty(s:pick)
  let s:start = ale#completion#GetCompletionPosition()
  let s:text = getline(s:pline)
  call setline(s:pline, s:text[: s:start - 1] . s:pick.word . s:text[col('.') - 1 :])
  call cursor(s:pline, s:start + len(s:pick.word) + 1)
  call ale#completion#HandleUserData(s:pick)
endif
let s:insert = 0
silent write
let s:out.after_postfix = join(getline(1, '$'), "\n")
let s:out.vet_postfix = system('cd ' . shellescape(ROOT . '/mod') . ' && go vet ./post 2>&1 && gofmt -l post')
call writefile([json_encode(s:out)], OUT)
qa!
)vim";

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

Json EditorFixture::run_emacs_readme(const std::string& heading, const std::string& emacs,
                                     const std::string& body) const {
  const std::string init = readme_block(heading, "elisp");
  if (init.empty()) {
    ADD_FAILURE() << "no elisp block in the README's section " << heading;
    return Json::object();
  }
  std::ofstream(root_ / "init.el") << init;
  std::ofstream(root_ / "driver.el") << driver(std::string(kEmacsCommon) + body + kEmacsEnd, root_);
  // Batch Emacs reads no init file of its own: the README's is loaded first.
  run(emacs + " -l '" + (root_ / "init.el").string() + "' -l '" + (root_ / "driver.el").string() +
          "'",
      240);
  return results();
}

TEST_F(EditorFixture, NeovimWithTheReadmeConfiguration) {
  if (auto why = missing_editor("### Neovim"); !why.empty()) GTEST_SKIP() << why;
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
  if (auto why = missing_editor("### Emacs"); !why.empty()) GTEST_SKIP() << why;
  const Json r = run_emacs_readme("### Emacs", "emacs --batch", kEmacsDriver);
  // Eglot writes the server's name and the diagnostic's code before each message
  // ("zorvantic [unused.import]: ").
  Json bare = r;
  for (const char* key : {"diags", "linked_diags"}) {
    bare[key] = Json::array();
    for (const Json& m : r.value(key, Json::array())) {
      std::string t = m;
      if (auto p = t.find("zorvantic"); p != std::string::npos)
        if (auto colon = t.find(": ", p); colon != std::string::npos) t.erase(p, colon + 2 - p);
      bare[key].push_back(t);
    }
  }
  check(bare);
  // eglot answered every request of the server without an error (its log of the exchange).
  const std::string events = read_file(root_ / "events.log");
  EXPECT_NE(events.find("qelvish/new-chooser"), std::string::npos) << "no dialogue in the log";
  std::istringstream lines(events);
  for (std::string line; std::getline(lines, line);)
    EXPECT_FALSE(line.starts_with("[client-reply]") && line.find(" ERROR ") != std::string::npos)
        << line;
}

// The change-signature shortcut in eglot, three times: cancelled at its first list, applied with
// nothing changed, and "Move Up" on the first parameter. What the user reads each time is
// recorded.
const char* kEglotSignDriver = R"elisp(
(defvar zv-messages nil)
(advice-add 'message :before
            (lambda (fmt &rest args)
              (when fmt (ignore-errors (push (apply #'format-message fmt args) zv-messages)))))
(defun zv-said (part)
  (cl-find-if (lambda (m) (string-match-p (regexp-quote part) m)) zv-messages))
(defun zv-sign-dialogue (key answers until)
  "The shortcut on Scale with ANSWERS to its lists; KEY records the messages shown until one
holds UNTIL, or for a moment after the first list without UNTIL."
  (find-file (zv-path "shapes/shapes.go"))
  (run-hooks 'post-command-hook)
  (zv-wait (lambda () (eglot-managed-p)) 30)
  ;; The workspace is loaded once the server answers a search.
  (jsonrpc-request (eglot--current-server-or-lose) :workspace/symbol '(:query "Scale")
                   :timeout 120)
  (goto-char (point-min))
  (re-search-forward "func \\(Scale\\)")
  (goto-char (match-beginning 1))
  (setq zv-messages nil zv-prompts nil zv-answers (cons "^Change signature" answers))
  (let ((last-nonmenu-event 13))
    (eglot--read-execute-code-action (eglot-code-actions (point) (point))
                                     (eglot--current-server-or-lose)))
  (let ((opened (zv-wait (lambda () (cl-find-if (lambda (p) (string-prefix-p "Change Signature" p))
                                                zv-prompts))
                         60)))
    (if until (zv-wait (lambda () (zv-said until)) 60) (zv-wait #'ignore 3))
    (push (cons key (list (cons 'opened (if opened t :json-false))
                          (cons 'messages (vconcat (reverse zv-messages)))))
          zv-out)))
(condition-case err
    (progn
      (zv-sign-dialogue 'cancelled nil nil)
      (zv-sign-dialogue 'unchanged '("^Apply$") "nothing to change")
      (zv-sign-dialogue 'move_up '("^x " "^Move Up$") "already the first"))
  (error (push (cons 'error (format "%S" err)) zv-out)))
(push (cons 'after (zv-text "shapes/shapes.go")) zv-out)
)elisp";

// A dialogue shortcut in eglot opens its dialogue with no edit before it: eglot says "Edit
// successful!" for any edit it is handed, an empty one too. A dialogue step or an Apply that
// changes nothing says why, and the file stays as it was.
TEST_F(EditorFixture, EmacsEglotShortcutDialogueSaysWhatItDid) {
  if (auto why = missing_editor("### Emacs"); !why.empty()) GTEST_SKIP() << why;
  const Json r = run_emacs_readme("### Emacs", "emacs --batch", kEglotSignDriver);
  SCOPED_TRACE(r.dump(1));
  EXPECT_FALSE(r.contains("error")) << r.value("error", "");
  auto said = [&](const char* key, const std::string& part) {
    for (const Json& m : r[key].value("messages", Json::array()))
      if (m.get<std::string>().find(part) != std::string::npos) return true;
    return false;
  };
  for (const char* key : {"cancelled", "unchanged", "move_up"}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(r.contains(key));
    EXPECT_EQ(r[key].value("opened", false), true);
    EXPECT_FALSE(said(key, "Edit successful!"));
  }
  EXPECT_TRUE(said("unchanged", "Change signature: nothing to change"));
  EXPECT_TRUE(said("move_up", "Change signature: x is already the first parameter"));
  EXPECT_EQ(r.value("after", ""), kShapes);
}

TEST_F(EditorFixture, EmacsLspModeWithTheReadmeConfiguration) {
  if (auto why = missing_editor("### Emacs with lsp-mode"); !why.empty()) GTEST_SKIP() << why;
  const Json r = run_emacs_readme("### Emacs with lsp-mode", kEmacsWithPackages, kLspModeDriver);
  SCOPED_TRACE(r.dump(1));
  EXPECT_FALSE(r.contains("error")) << r.value("error", "");
  auto text = [&](const char* key) { return r.value(key, std::string()); };
  auto contains = [&](const char* key, const std::string& part) {
    return text(key).find(part) != std::string::npos;
  };
  auto list = [&](const char* key) { return r.value(key, Json::array()); };
  // Both problems of the file, each on its line.
  bool unresolved = false, unused = false;
  for (const Json& d : list("diags")) {
    unresolved |= d.get<std::string>().starts_with("12:Unresolved");
    unused |= d.get<std::string>().starts_with("4:Unused import");
  }
  EXPECT_TRUE(unresolved && unused) << list("diags");
  bool to_upper = false;
  for (const Json& c : list("completion")) to_upper |= c == "ToUpper";
  EXPECT_TRUE(to_upper) << list("completion");
  // The quick fix, applied through workspace/applyEdit; "" is what go vet and gofmt -l say.
  EXPECT_FALSE(contains("after_fix", "\"fmt\"")) << text("after_fix");
  EXPECT_TRUE(contains("after_fix", "\"strings\"")) << text("after_fix");
  EXPECT_EQ(text("check_fix"), "");
  // Postfix: `err.` + ifnil gives the nil test, and no trace of the selector is left.
  EXPECT_EQ(r.value("postfix_offered", false), true);
  EXPECT_TRUE(contains("after_postfix", "if err == nil {")) << text("after_postfix");
  EXPECT_FALSE(contains("after_postfix", "err.")) << text("after_postfix");
  EXPECT_EQ(text("check_postfix"), "");
  // "1 ref" lists one place, the call (a line up, now that "fmt" is gone), and goes there.
  EXPECT_EQ(text("refs_lens"), "1 ref");
  EXPECT_EQ(list("refs_places"), Json::array({"main.go:10"}));
  EXPECT_EQ(text("refs_jump"), "main.go:10");
  // The move lens is offered and its dialogue runs in window/showMessageRequest.
  EXPECT_EQ(text("move_lens"), "move...");
  EXPECT_TRUE(contains("after_move_lib", "func Helper() int")) << text("after_move_lib");
  EXPECT_FALSE(contains("after_move_shapes", "func Helper")) << text("after_move_shapes");
  EXPECT_TRUE(contains("after_move_shapes", "lib.Helper()")) << text("after_move_shapes");
  EXPECT_EQ(text("check_move"), "");
  // lsp-mode's shutdown is answered, not refused.
  EXPECT_EQ(text("shutdown"), "answered");
  // Nothing reached lsp-mode that it did not declare.
  const std::string out = read_file(root_ / "editor.out");
  EXPECT_EQ(out.find("Unknown notification"), std::string::npos) << out;
  EXPECT_EQ(out.find("Unknown request"), std::string::npos) << out;
}

TEST_F(EditorFixture, VimAleWithTheReadmeConfiguration) {
  if (auto why = missing_editor("### Vim with ALE"); !why.empty()) GTEST_SKIP() << why;
  const std::string vimrc = readme_block("### Vim with ALE", "vim");
  ASSERT_FALSE(vimrc.empty()) << "no vim block in the README's Vim section";
  std::ofstream(root_ / "vimrc") << vimrc;
  std::ofstream(root_ / "driver.vim") << driver(std::string(kVimPrelude) + kVimDriver, root_);
  run("vim -Nu '" + (root_ / "vimrc").string() + "' -i NONE -es -S '" +
          (root_ / "driver.vim").string() + "' </dev/null",
      240);
  const Json r = results();
  SCOPED_TRACE(r.dump(1));
  auto list = [&](const char* key) { return r.value(key, Json::array()); };
  // ALE writes the server's messages as they are.
  bool unused = false, unresolved = false;
  for (const Json& d : list("diags")) {
    unused |= d == "4:Unused import";
    unresolved |= d.get<std::string>().starts_with("12:Unresolved");
  }
  EXPECT_TRUE(unused && unresolved) << list("diags");
  std::vector<std::string> refs = list("refs");
  std::sort(refs.begin(), refs.end());
  // ALE asks without the declaration (`includeDeclaration: false`).
  EXPECT_EQ(refs, (std::vector<std::string>{"main.go:11"}));
  EXPECT_EQ(r.value("def_file", ""), (root_ / "mod/lib/lib.go").string());
  EXPECT_EQ(r.value("def_line", 0), 4);
  // ALE 3.3 sends the line's diagnostic back with its range, code and message only; the server
  // finds its own diagnostic by them and offers the quick fix, with its edit in the action.
  bool offered = false;
  for (const Json& t : list("actions"))
    offered |= t.get<std::string>().starts_with("Remove unused import");
  EXPECT_TRUE(offered) << list("actions");
  const std::string after = r.value("after_fix", "");
  EXPECT_EQ(after.find("\"fmt\""), std::string::npos) << after;
  EXPECT_NE(after.find("\"strings\""), std::string::npos) << after;
  EXPECT_EQ(r.value("after_format", ""), "\tprintln(strings.ToUpper(lib.Greeting()))");
  // Postfix: `err.` + the nil test, its text in the menu, gives the statement; `go vet` and
  // `gofmt -l` have nothing to say.
  EXPECT_EQ(r.value("postfix_offered", false), true);
  const std::string post = r.value("after_postfix", "");
  EXPECT_NE(post.find("\terr := errors.New(\"boom\")\n\tif err == nil {\n\t}\n\treturn nil\n"),
            std::string::npos)
      << post;
  EXPECT_EQ(r.value("vet_postfix", "-"), "");
}

// ---- Jumps into the standard library and the module cache ----
//
// A definition in the standard library or in a dependency opens a file whose nearest go.mod is
// the library's own; the README's set-ups attach it to the server of the module that led there.
// Each editor goes from a file of the module to strings.Fields, on from there to unicode.IsSpace,
// and back and to a function of a dependency in a module cache of the test's own; the server
// started once, was handed the module's folder only, and the library files got no diagnostics.

// The module's file that calls into both.
const char* kWords =
    "package words\n"
    "\n"
    "import (\n"
    "\t\"strings\"\n"
    "\n"
    "\t\"example.com/greet\"\n"
    ")\n"
    "\n"
    "// Split splits s into words and greets them.\n"
    "func Split(s string) ([]string, []string) {\n"
    "\treturn strings.Fields(s), greet.Hello(s)\n"
    "}\n";

class LibraryJump : public EditorFixture {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    if (test_support::goroot_src().empty()) GTEST_SKIP() << "no Go toolchain";
    fs::create_directories(root_ / "mod/words");
    std::ofstream(root_ / "mod/words/words.go") << kWords;
    ASSERT_EQ(test_support::add_cached_dep(root_ / "mod", root_ / "modcache", root_ / "proxy",
                                           test_support::greet_dep()),
              "");
  }

  // Runs the editor `cmd` with the README's configuration `config` (written to `config_file`) and
  // the driver `text`, the go command reading the fixture's module cache.
  Json drive(const std::string& config, const fs::path& config_file, const std::string& text,
             const std::string& cmd) {
    std::ofstream(config_file) << config;
    std::ofstream(root_ / "driver") << driver(text, root_);
    run("env " + test_support::mod_cache_env(root_ / "modcache") + " " + cmd, 240);
    return results();
  }

  // "file:line" (1-based) of the first line of the file at `p` that holds `needle`, the file named
  // with links resolved, as the server names it.
  static std::string place(const fs::path& p, const std::string& needle) {
    const std::string text = read_file(p);
    const std::size_t at = text.find(needle);
    if (at == std::string::npos) return "no " + needle + " in " + p.string();
    return fs::canonical(p).string() + ":" +
           std::to_string(std::count(text.begin(), text.begin() + at, '\n') + 1);
  }

  void run_emacs(const std::string& heading, const std::string& emacs, const std::string& prelude,
                 const std::string& attached, const std::string& diags, const std::string& servers);

  // What every editor shows: the three jumps landed, the library files are the server's and got
  // nothing from it, and one server ran, on the module.
  void check_library(const Json& r) const {
    SCOPED_TRACE(r.dump(1));
    EXPECT_FALSE(r.contains("error")) << r.value("error", "");
    const std::string src = test_support::goroot_src();
    EXPECT_EQ(r.value("lib", ""), place(src + "/strings/strings.go", "func Fields("));
    EXPECT_EQ(r.value("lib2", ""), place(src + "/unicode/graphic.go", "func IsSpace("));
    EXPECT_EQ(r.value("dep", ""),
              place(root_ / "modcache/example.com/greet@v1.0.0/greet.go", "func Hello("));
    EXPECT_EQ(r.value("library_diags", Json::array()), Json::array());
    const std::string log = read_file(root_ / "server.log");
    auto count = [&](const std::string& part) {
      std::size_t n = 0;
      for (std::size_t p = log.find(part); p != std::string::npos; p = log.find(part, p + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count("Zorvantic language server started"), 1u) << log;
    // One folder was handed to the server, the module's; no workspace/didChangeWorkspaceFolders
    // came after it.
    EXPECT_EQ(count("Roots changed"), 1u) << log;
    EXPECT_NE(log.find("Roots changed: added = [\"file://" + (root_ / "mod").string() + "\"]"),
              std::string::npos)
        << log;
  }
};

const char* kNvimLibraryDriver = R"lua(
local root, out_path = ROOT, OUT
local out = {}
-- The jump to the definition of what the cursor is on, as the user does it; where it landed.
local function jump(want)
  vim.lsp.buf.definition()
  vim.wait(90000, function() return vim.api.nvim_buf_get_name(0):match(want) ~= nil end, 50)
  return vim.api.nvim_buf_get_name(0) .. ":" .. vim.api.nvim_win_get_cursor(0)[1]
end
local ok, err = pcall(function()
  vim.cmd("edit " .. root .. "/mod/words/words.go")
  local words = vim.api.nvim_get_current_buf()
  vim.wait(90000, function()
    local c = vim.lsp.get_active_clients()[1]
    return c ~= nil and c.initialized and vim.lsp.buf_is_attached(words, c.id)
  end, 50)
  vim.fn.search("strings\\.\\zsFields", "w")
  out.lib = jump("strings/strings%.go$")
  local lib = vim.api.nvim_get_current_buf()
  vim.fn.search("unicode\\.\\zsIsSpace", "W")
  out.lib2 = jump("unicode/graphic%.go$")
  local lib2 = vim.api.nvim_get_current_buf()
  vim.cmd("buffer " .. words)
  vim.fn.search("greet\\.\\zsHello", "w")
  out.dep = jump("greet%.go$")
  local dep = vim.api.nvim_get_current_buf()
  -- What the library buffers show after a while: no diagnostics; each is attached to the
  -- module's client.
  local libs = { lib, lib2, dep }
  out.library_diags = {}
  vim.wait(5000, function()
    for _, b in ipairs(libs) do
      if #vim.diagnostic.get(b) > 0 then return true end
    end
    return false
  end, 100)
  for _, b in ipairs(libs) do
    for _, d in ipairs(vim.diagnostic.get(b)) do
      local name = vim.api.nvim_buf_get_name(b)
      table.insert(out.library_diags, name .. ":" .. (d.lnum + 1) .. ":" .. d.message)
    end
  end
  out.clients = #vim.lsp.get_active_clients()
  local id = vim.lsp.get_active_clients()[1].id
  out.attached = 0
  for _, b in ipairs(libs) do
    if vim.lsp.buf_is_attached(b, id) then out.attached = out.attached + 1 end
  end
end)
if not ok then out.error = tostring(err) end
vim.fn.writefile({ vim.fn.json_encode(out) }, out_path)
vim.cmd("qa!")
)lua";

TEST_F(LibraryJump, Neovim) {
  if (auto why = missing_editor("### Neovim"); !why.empty()) GTEST_SKIP() << why;
  const std::string init = readme_block("### Neovim", "lua");
  ASSERT_FALSE(init.empty()) << "no lua block in the README's Neovim section";
  const Json r = drive(init, root_ / "init.lua", kNvimLibraryDriver,
                       "nvim --headless -i NONE -u '" + (root_ / "init.lua").string() +
                           "' -c 'luafile " + (root_ / "driver").string() + "'");
  check_library(r);
  EXPECT_EQ(r.value("clients", 0), 1) << r.dump();
  EXPECT_EQ(r.value("attached", 0), 3) << r.dump();
}

// Both Emacs set-ups: M-. from words.go to strings.Fields, on to unicode.IsSpace, and from
// words.go to greet.Hello. EDITOR-ATTACHED is what the editor says of a library buffer: the
// workspace or server it belongs to, or nil.
const char* kEmacsLibraryDriver = R"elisp(
(defun zv-jump (pattern file-re)
  "Point on the first group of PATTERN after point, M-. there; where it landed, as FILE:LINE."
  (re-search-forward pattern)
  (goto-char (match-beginning 1))
  ;; As the key runs it: the command is known, and xref asks for no name.
  (let ((this-command 'xref-find-definitions))
    (call-interactively #'xref-find-definitions))
  (zv-wait (lambda () (string-match-p file-re (or (buffer-file-name) ""))) 90)
  (run-hooks 'post-command-hook)
  (format "%s:%d" (file-truename (buffer-file-name)) (line-number-at-pos)))
(condition-case err
    (progn
      (find-file (zv-path "words/words.go"))
      (run-hooks 'post-command-hook)
      (zv-wait (lambda () (EDITOR-ATTACHED)) 90)
      (let ((words (current-buffer)) (server (EDITOR-ATTACHED)) libs)
        (goto-char (point-min))
        (push (cons 'lib (zv-jump "strings\\.\\(Fields\\)" "strings/strings\\.go\\'")) zv-out)
        (push (current-buffer) libs)
        (push (cons 'lib2 (zv-jump "unicode\\.\\(IsSpace\\)" "unicode/graphic\\.go\\'")) zv-out)
        (push (current-buffer) libs)
        (switch-to-buffer words)
        (goto-char (point-min))
        (push (cons 'dep (zv-jump "greet\\.\\(Hello\\)" "greet\\.go\\'")) zv-out)
        (push (current-buffer) libs)
        ;; What the library buffers show after a while: no diagnostics; each belongs to the
        ;; module's server.
        (zv-wait (lambda () (EDITOR-DIAGS libs)) 5)
        (push (cons 'library_diags (vconcat (EDITOR-DIAGS libs))) zv-out)
        (push (cons 'attached (cl-count-if (lambda (b) (with-current-buffer b
                                                         (eq (EDITOR-ATTACHED) server)))
                                           libs))
              zv-out)
        (push (cons 'servers (EDITOR-SERVERS)) zv-out)))
  (error (push (cons 'error (format "%S" err)) zv-out)))
)elisp";

// One Emacs set-up, the README's section `heading`, run by the command line `emacs`: the driver
// after `prelude`, with the set-up's ways of telling a buffer's server (`attached`), the library
// buffers' diagnostics ("file:line:message", `diags`) and the number of servers (`servers`).
// Checks what every set-up shows, and that the three library buffers are the one server's.
void LibraryJump::run_emacs(const std::string& heading, const std::string& emacs,
                            const std::string& prelude, const std::string& attached,
                            const std::string& diags, const std::string& servers) {
  const std::string init = readme_block(heading, "elisp");
  ASSERT_FALSE(init.empty()) << "no elisp block in the README's section " << heading;
  std::string text = prelude + kEmacsCommon + kEmacsLibraryDriver + kEmacsEnd;
  for (const auto& [name, value] :
       {std::pair<std::string, std::string>{"(EDITOR-ATTACHED)", attached},
        {"(EDITOR-DIAGS libs)", diags},
        {"(EDITOR-SERVERS)", servers}})
    for (std::size_t p; (p = text.find(name)) != std::string::npos;)
      text.replace(p, name.size(), value);
  const Json r = drive(init, root_ / "init.el", text,
                       emacs + " -l '" + (root_ / "init.el").string() + "' -l '" +
                           (root_ / "driver").string() + "'");
  check_library(r);
  EXPECT_EQ(r.value("servers", 0), 1) << r.dump();
  EXPECT_EQ(r.value("attached", 0), 3) << r.dump();
}

TEST_F(LibraryJump, EmacsEglot) {
  if (auto why = missing_editor("### Emacs"); !why.empty()) GTEST_SKIP() << why;
  run_emacs("### Emacs", "emacs --batch",
            // Requests wait long enough for a sanitizer build of the server, which loads the
            // module while the first one waits.
            "(setq jsonrpc-default-request-timeout 120)\n",
            "(and (eglot-managed-p) (eglot-current-server))",
            // Batch Emacs has no redisplay: Flymake is started by hand, as redisplay would.
            "(seq-mapcat (lambda (b) (with-current-buffer b (flymake-start) (mapcar (lambda (d) "
            "(format \"%s:%d:%s\" buffer-file-name (line-number-at-pos (flymake-diagnostic-beg "
            "d)) (flymake-diagnostic-text d))) (flymake-diagnostics)))) libs)",
            "(length (hash-table-values eglot--servers-by-project))");
}

TEST_F(LibraryJump, EmacsLspMode) {
  if (auto why = missing_editor("### Emacs with lsp-mode"); !why.empty()) GTEST_SKIP() << why;
  run_emacs("### Emacs with lsp-mode", kEmacsWithPackages, "(setq lsp-response-timeout 120)\n",
            "(let ((w (car (lsp-workspaces)))) (and w (eq (lsp--workspace-status w) "
            "'initialized) w))",
            "(let (out) (maphash (lambda (file ds) (when (memq (find-buffer-visiting file) libs) "
            "(dolist (d ds) (push (format \"%s:%d:%s\" file (1+ (lsp:position-line "
            "(lsp:range-start (lsp:diagnostic-range d)))) (lsp:diagnostic-message d)) out)))) "
            "(lsp-diagnostics t)) out)",
            "(length (lsp--session-workspaces (lsp-session)))");
  // lsp-mode imported no library folder into its session.
  const std::string session = read_file(root_ / "home/.emacs.d/.lsp-session-v1");
  EXPECT_EQ(session.find(fs::canonical(test_support::goroot_src()).string()), std::string::npos)
      << session;
}

const char* kVimLibraryDriver = R"vim(
" The jump to the definition of what the cursor is on; where it landed.
function! s:Jump(want) abort
  ALEGoToDefinition
  call s:Wait('expand("%:p") =~# ' . string(a:want), 90)
  return resolve(expand('%:p')) . ':' . line('.')
endfunction
execute 'edit' ROOT . '/mod/words/words.go'
let s:words = bufnr('')
call search('strings\.\zsFields', 'w')
let s:out.lib = s:Jump('strings/strings\.go$')
let s:libs = [bufnr('')]
call search('unicode\.\zsIsSpace', 'W')
let s:out.lib2 = s:Jump('unicode/graphic\.go$')
call add(s:libs, bufnr(''))
execute 'buffer' s:words
call search('greet\.\zsHello', 'w')
let s:out.dep = s:Jump('greet\.go$')
call add(s:libs, bufnr(''))
" What ALE shows for the library buffers after a while: nothing.
function! s:LibraryDiags() abort
  let l:out = []
  for l:b in s:libs
    for l:d in get(get(g:ale_buffer_info, l:b, {}), 'loclist', [])
      call add(l:out, bufname(l:b) . ':' . l:d.lnum . ':' . l:d.text)
    endfor
  endfor
  return l:out
endfunction
call s:Wait('!empty(s:LibraryDiags())', 5)
let s:out.library_diags = s:LibraryDiags()
call writefile([json_encode(s:out)], OUT)
qa!
)vim";

TEST_F(LibraryJump, VimAle) {
  if (auto why = missing_editor("### Vim with ALE"); !why.empty()) GTEST_SKIP() << why;
  const std::string vimrc = readme_block("### Vim with ALE", "vim");
  ASSERT_FALSE(vimrc.empty()) << "no vim block in the README's Vim section";
  check_library(drive(vimrc, root_ / "vimrc", std::string(kVimPrelude) + kVimLibraryDriver,
                      "vim -Nu '" + (root_ / "vimrc").string() + "' -i NONE -es -S '" +
                          (root_ / "driver").string() + "' </dev/null"));
}

}  // namespace
}  // namespace qelvish::test
