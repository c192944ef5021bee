// Code actions through the real server binary on the Go toolchain's `cmd` module, with every
// setting on (full mode, every command group, every inspection). Sites, in the first file (by
// name) of six packages, each file open in the editor: cursors at the starts of expressions,
// on binary operators, at statements, declarations, struct fields and method receivers,
// selections of whole expressions, and the diagnostics the server publishes for the file (asked
// with the diagnostic in the request's context, as an editor asks for its quick fixes); a few
// of each kind spread over the file. The benchmark asks the automatic code-action request (the
// one editors send on every cursor move) at each site one at a time, then the explicitly invoked
// one (which type-checks the declaration around the cursor), and executes the first action
// offered at each site (each run answers with its edit as an editor-based change; the document
// is not changed, so every action stays valid). Reported: p50 and p95 of each round trip (and
// the automatic request's p50 per kind of site), the number of actions offered and executed.
// Argument 0 is an editor with the server's extension; argument 1 a plain editor without
// workspace/applyEdit, whose actions carry their edits; argument 2 the same editor declaring
// resolve support for `edit`, which resolves the first action offered at each site (reported
// as resolve_p50_ms and resolve_p95_ms).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/core/model/raw/raw_node.hpp"
#include "core/url/url.hpp"
#include "go/config/config.hpp"
#include "go/lang/parser/kinds.hpp"
#include "go/lang/parser/parser.hpp"
#include "tests/support/cmd_files.hpp"
#include "tests/support/go_corpus.hpp"
#include "tests/support/lsp_client.hpp"

namespace {

using namespace qelvish;
using test::Json;
using Clock = std::chrono::steady_clock;
using bench_support::ms_since;
using bench_support::percentile;

using bench_support::Place;

struct Doc {
  std::string uri;
  std::string text;
};

// A request's range (equal ends for a cursor), its kind of site and the diagnostics it carries.
struct Site {
  Place start, end;
  std::string kind;
  Json diags = Json::array();
};

constexpr std::size_t kPerKind = 6, kPerNodeKind = 2;

bool is_trivia(const core::RawNode& leaf) {
  const std::string t = leaf.text_string();
  return t.find_first_not_of(" \t\r\n") == std::string::npos || t.starts_with("//") ||
         t.starts_with("/*");
}

// The first token of `n` that is not whitespace or a comment.
std::optional<core::RawNode> first_token(const core::RawNode& n) {
  const std::uint32_t end = n.offset() + n.len();
  for (std::optional<core::RawNode> t = n.first_leaf(); t && t->offset() < end; t = t->next_leaf())
    if (!is_trivia(*t)) return t;
  return std::nullopt;
}

// Byte ranges of the sites of each kind, found in the file's syntax tree, keyed by the kind of
// site and, for expressions, statements and declarations, the node kind ("stmt/IfStmt").
std::map<std::string, std::vector<std::pair<std::uint32_t, std::uint32_t>>> site_ranges(
    const Doc& d) {
  core::RawTree t = go_lang::parse_go_file(
      core::make_shared_str(d.text), std::make_shared<const url::Url>(url::Url::parse_own(d.uri)));
  t.compute_len(t.root());
  const core::NodeId root_id = t.root();
  const core::RawNode root(core::share_tree(std::move(t)), root_id);
  std::map<std::string, std::vector<std::pair<std::uint32_t, std::uint32_t>>> out;
  for (const core::RawNode& n : root.descendants()) {
    if (n.is_token() || n == root) continue;
    const std::optional<core::RawNode> first = first_token(n);
    if (!first) continue;
    const std::string_view name = go_lang::node_kind_name(go_lang::GoNodeKind(n.kind().kind));
    const std::uint32_t at = first->offset();
    auto key = [&](const char* kind) { return std::string(kind) + "/" + std::string(name); };
    if (name == "FieldSpec") {
      out["field"].push_back({at, at});
    } else if (name == "MethodReceiver") {
      out["receiver"].push_back({at, at});
    } else if (name.ends_with("Decl") || name.ends_with("Spec")) {
      out[key("decl")].push_back({at, at});
    } else if (name.ends_with("Stmt")) {
      out[key("stmt")].push_back({at, at});
    } else if (name.ends_with("Expr") && name != "IdExpr") {
      out[key("expr")].push_back({at, at});
      // The whole expression selected, up to its last token.
      std::optional<core::RawNode> last = n.last_leaf();
      while (last && last->offset() > at && is_trivia(*last)) last = last->prev_leaf();
      if (last) out[key("selection")].push_back({at, last->offset() + last->len()});
      // An operator: the first token after the first operand (a binary operator, the dot of a
      // selector, the bracket of an index or the parenthesis of a call).
      bool operand = false;
      for (const core::RawNode& c : n.children()) {
        if (!c.is_token()) {
          operand = true;
        } else if (operand && !is_trivia(c)) {
          out[key("operator")].push_back({c.offset(), c.offset()});
          break;
        }
      }
    }
  }
  return out;
}

Place place_of(const Doc& d, std::uint32_t offset) {
  const bench_support::LineChar lc = bench_support::line_char(d.text, offset);
  return Place{d.uri, lc.line, lc.character};
}

// Sites spread over the file: kPerKind fields, receivers and diagnostics, kPerNodeKind of each
// node kind of the other kinds of site.
std::vector<Site> sites_in(const Doc& d) {
  std::vector<Site> out;
  for (auto& [key, ranges] : site_ranges(d)) {
    const std::size_t slash = key.find('/');
    std::vector<std::uint32_t> index(ranges.size());
    for (std::uint32_t i = 0; i < index.size(); ++i) index[i] = i;
    for (std::uint32_t i :
         bench_support::spread(index, slash == std::string::npos ? kPerKind : kPerNodeKind))
      out.push_back(
          Site{place_of(d, ranges[i].first), place_of(d, ranges[i].second), key.substr(0, slash)});
  }
  return out;
}

// A few of the diagnostics published for the file, each as the context of a request at its
// range.
std::vector<Site> diag_sites(const Json& diags, const std::string& uri) {
  std::vector<Site> out;
  if (!diags.is_array()) return out;
  std::vector<std::uint32_t> index(diags.size());
  for (std::uint32_t i = 0; i < index.size(); ++i) index[i] = i;
  for (std::uint32_t i : bench_support::spread(index, kPerKind)) {
    const Json& r = diags[i]["range"];
    out.push_back(Site{Place{uri, r["start"]["line"], r["start"]["character"]},
                       Place{uri, r["end"]["line"], r["end"]["character"]}, "diagnostic",
                       Json::array({diags[i]})});
  }
  return out;
}

// Every client flag on.
Json every_flag_on() {
  Json config = Json::object();
  for (std::string_view ptr : go_config::kClientFlagPointers)
    config[Json::json_pointer(std::string(ptr))] = true;
  return config;
}

std::vector<Doc> pick_docs(const std::string& root) {
  std::vector<Doc> out;
  for (const std::filesystem::path& f : bench_support::first_cmd_files(root))
    out.push_back(Doc{"file://" + f.string(), bench_support::read_file(f)});
  return out;
}

Json action_params(const Site& s, int trigger) {
  auto pos = [](const Place& p) { return Json{{"line", p.line}, {"character", p.character}}; };
  return {{"textDocument", {{"uri", s.start.uri}}},
          {"range", {{"start", pos(s.start)}, {"end", pos(s.end)}}},
          {"context", {{"diagnostics", s.diags}, {"triggerKind", trigger}}}};
}

void BM_CodeActionsThroughServer(benchmark::State& state) {
  const std::string root = test_support::goroot();
  if (root.empty()) return state.SkipWithError("no Go toolchain");
  const std::vector<Doc> docs = pick_docs(root);
  std::vector<Site> syntax_sites;
  for (const Doc& d : docs) {
    auto s = sites_in(d);
    syntax_sites.insert(syntax_sites.end(), s.begin(), s.end());
  }
  if (syntax_sites.empty()) return state.SkipWithError("no positions");
  const bool verbose = std::getenv("CODE_ACTIONS_BENCH_VERBOSE") != nullptr;
  std::vector<double> auto_ms, invoked_ms, exec_ms, resolve_ms;
  std::map<std::string, std::vector<double>> auto_by_kind;
  std::map<std::string, double> offered_by_cmd;
  double offered = 0, sites = 0;
  // Argument 1: a plain editor (no methods of the server's, no workspace/applyEdit), which gets
  // each action's edit computed into the list; argument 2: one that resolves the edits.
  const bool plain = state.range(0) >= 1;
  const bool resolves = state.range(0) == 2;
  for (auto _ : state) {
    test::LspClientOptions opts{.env = {{"FULL_LSP", "1"}}, .config = every_flag_on()};
    if (plain) opts.custom_methods = {};
    test::LspClient cl(opts);
    Json init = test::LspClient::initialize_params({"file://" + root + "/src/cmd"});
    if (plain) init["capabilities"]["workspace"].erase("applyEdit");
    if (resolves)
      init["capabilities"]["textDocument"]["codeAction"] = {
          {"resolveSupport", {{"properties", Json::array({"edit"})}}}};
    cl.initialize(init);
    cl.initialized();
    int version = 1;
    for (const Doc& d : docs)
      cl.notify(
          "textDocument/didOpen",
          Json{{"textDocument",
                {{"uri", d.uri}, {"languageId", "go"}, {"version", version++}, {"text", d.text}}}});
    // A request waits for the workspace's first synchronisation.
    cl.call("workspace/symbol", Json{{"query", "x"}}, std::chrono::minutes(5));
    std::vector<Site> all = syntax_sites;
    for (const Doc& d : docs) {
      // The last diagnostics published for the document before the timeout.
      Json diags = Json::array();
      auto of_doc = [&](const Json& params) { return params.value("uri", "") == d.uri; };
      for (auto n =
               cl.notification("textDocument/publishDiagnostics", of_doc, std::chrono::minutes(2));
           n;
           n = cl.notification("textDocument/publishDiagnostics", of_doc, std::chrono::seconds(2)))
        diags = (*n)["params"]["diagnostics"];
      auto s = diag_sites(diags, d.uri);
      all.insert(all.end(), s.begin(), s.end());
    }
    sites = double(all.size());
    std::vector<Json> first;
    for (const Site& s : all) {
      const auto t0 = Clock::now();
      const Json r =
          cl.call("textDocument/codeAction", action_params(s, 2), std::chrono::minutes(1));
      auto_ms.push_back(ms_since(t0));
      auto_by_kind[s.kind].push_back(auto_ms.back());
      const Json actions = r.value("result", Json::array());
      offered += actions.is_array() ? double(actions.size()) : 0;
      if (actions.is_array() && !actions.empty()) first.push_back(actions[0]);
      if (actions.is_array())
        for (const Json& a : actions)
          if (a.contains("command") && a["command"]["arguments"].is_array() &&
              a["command"]["arguments"][0].is_object())
            offered_by_cmd[a["command"]["arguments"][0].value("id", "?")] += 1;
      if (verbose)
        std::fprintf(stderr, "%8.2f ms  %zu actions  %-10s %s:%d:%d\n", auto_ms.back(),
                     actions.is_array() ? actions.size() : 0, s.kind.c_str(), s.start.uri.c_str(),
                     s.start.line + 1, s.start.character + 1);
    }
    for (const Site& s : all) {
      const auto t0 = Clock::now();
      cl.call("textDocument/codeAction", action_params(s, 1), std::chrono::minutes(1));
      invoked_ms.push_back(ms_since(t0));
    }
    for (const Json& a : first) {
      if (a.contains("data") && !a.contains("edit") && !a.contains("command")) {
        const auto t0 = Clock::now();
        const Json r = cl.call("codeAction/resolve", a, std::chrono::minutes(1));
        resolve_ms.push_back(ms_since(t0));
        if (verbose && r.contains("error"))
          std::fprintf(stderr, "resolve %8.2f ms  %s\n", resolve_ms.back(),
                       r["error"].dump().c_str());
        continue;
      }
      if (!a.contains("command")) continue;  // its edit came with it
      const auto t0 = Clock::now();
      const Json r = cl.call(
          "workspace/executeCommand",
          Json{{"command", a["command"]["command"]}, {"arguments", a["command"]["arguments"]}},
          std::chrono::minutes(1));
      exec_ms.push_back(ms_since(t0));
      if (verbose)
        std::fprintf(stderr, "exec %8.2f ms  %s %s\n", exec_ms.back(),
                     a["command"]["arguments"][0].is_object()
                         ? a["command"]["arguments"][0].value("id", "?").c_str()
                         : a["command"]["command"].get<std::string>().c_str(),
                     r.contains("error") ? r["error"].dump().c_str() : "");
    }
  }
  if (verbose)
    for (const auto& [id, n] : offered_by_cmd)
      std::fprintf(stderr, "offered %-32s %.0f\n", id.c_str(), n / double(state.iterations()));
  state.counters["positions"] = sites;
  state.counters["commands_offering"] = double(offered_by_cmd.size());
  state.counters["actions_offered"] = offered / double(state.iterations());
  state.counters["auto_p50_ms"] = percentile(auto_ms, 50);
  state.counters["auto_p95_ms"] = percentile(auto_ms, 95);
  for (const auto& [kind, ms] : auto_by_kind)
    state.counters["auto_p50_ms_" + kind] = percentile(ms, 50);
  state.counters["invoked_p50_ms"] = percentile(invoked_ms, 50);
  state.counters["invoked_p95_ms"] = percentile(invoked_ms, 95);
  state.counters["executed"] = double(exec_ms.size()) / double(state.iterations());
  state.counters["exec_p50_ms"] = percentile(exec_ms, 50);
  state.counters["exec_p95_ms"] = percentile(exec_ms, 95);
  if (resolves) {
    state.counters["resolved"] = double(resolve_ms.size()) / double(state.iterations());
    state.counters["resolve_p50_ms"] = percentile(resolve_ms, 50);
    state.counters["resolve_p95_ms"] = percentile(resolve_ms, 95);
  }
}

}  // namespace

BENCHMARK(BM_CodeActionsThroughServer)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
