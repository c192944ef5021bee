// A sample of the Go toolchain's packages loaded as the server loads them: each package made from
// its folder (every Go file of the folder and kind, marked built or left out by this system's
// build configuration), the stubs of the sample and of everything it imports built in import
// order, and a project snapshot holding the packages (all of the main module), stubs and file
// indexes. Tests that check or rewrite real code read it.

#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "go/lang/parser/extract.hpp"
#include "go/proj/proj.hpp"
#include "go/tools/module.hpp"
#include "go/ty/stubbuild/stub_build.hpp"
#include "go/ty/tests/check_packs.hpp"
#include "tests/support/go_corpus.hpp"

namespace qelvish::go_checkers::testing {

using go_lang::GoPack;
using go_lang::GoPackId;
using go_lang::GoPackKind;

inline std::string join_words(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : " ") + s;
  return out;
}

// The folders of the sample and of every package it or its tests import, by import path
// (vendored ones without "vendor/").
inline std::map<std::string, std::string> closure_dirs(const std::vector<std::string>& sample) {
  const std::string text = test_support::command_output(
      "cd / && GOFLAGS= go list -e -deps -test -f '{{.ImportPath}}|{{.Dir}}' " +
      join_words(sample) + " 2>/dev/null");
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::size_t bar = line.find('|');
    if (bar == std::string::npos) continue;
    std::string path = line.substr(0, bar);
    if (const std::size_t sp = path.find(' '); sp != std::string::npos) path.resize(sp);
    if (path.ends_with(".test") || path.ends_with("_test")) continue;
    out.emplace(go_ty::testing::trim_vendor(path), line.substr(bar + 1));
  }
  return out;
}

// The `go` line of the module around a GOROOT folder (std or cmd).
inline go_lang::GoVersion module_lang(const std::string& dir) {
  const std::string src = test_support::goroot_src();
  const std::string gomod = dir.starts_with(src + "/cmd") ? src + "/cmd/go.mod" : src + "/go.mod";
  auto line = go_tools::go_mod_go_line(test_support::read_file(gomod));
  return line ? go_lang::GoVersion::parse(*line) : go_lang::GoVersion{};
}

// The packages of one folder, as the server's package set makes them: Go files by kind (a test
// file whose clause names a "_test" package belongs to the external test package), loaded with
// the build configuration. `tests`: the in-package and external test packages too.
inline std::vector<GoPack> folder_packs(const std::string& path, const std::string& dir,
                                        const go_lang::BuildCtx& build, bool tests) {
  std::map<GoPackKind, absl::flat_hash_map<url::Url, core::SharedStr>> texts;
  for (const auto& file : test_support::folder_go_files(dir)) {
    const std::string name = file.filename().string();
    std::string text = test_support::read_file(file);
    GoPackKind kind = GoPackKind::Prod;
    if (name.ends_with("_test.go")) {
      if (!tests) continue;
      auto clause = go_lang::extract::pack_name(text);
      kind = clause && clause->ends_with("_test") ? GoPackKind::TestPack : GoPackKind::Test;
    }
    auto u = url::Url::parse("file://" + file.string());
    if (u) texts[kind].emplace(*u, core::make_shared_str(std::move(text)));
  }
  std::vector<GoPack> out;
  for (const auto& [kind, t] : texts)
    out.push_back(
        *go_proj::load_pack({path, kind}, t, std::nullopt, &build, module_lang(dir)).pack);
  return out;
}

// Dependencies in the order of `packs` (each an index), with imports that close a cycle left
// out, so that for_each_in_import_order runs every package.
inline void acyclic_deps(std::vector<go_ty::testing::ListedPack>& packs) {
  absl::flat_hash_map<GoPackId, std::size_t> index;
  for (std::size_t i = 0; i < packs.size(); ++i) index.emplace(packs[i].pack.pid(), i);
  std::vector<int> state(packs.size(), 0);  // 0 new, 1 on the path, 2 done
  std::function<void(std::size_t)> visit = [&](std::size_t i) {
    state[i] = 1;
    for (const GoPackId& d : packs[i].pack.import_ids()) {
      auto it = index.find(d);
      if (it == index.end() || state[it->second] == 1) continue;
      if (state[it->second] == 0) visit(it->second);
      packs[i].deps.push_back(it->second);
    }
    state[i] = 2;
  };
  for (std::size_t i = 0; i < packs.size(); ++i)
    if (state[i] == 0) visit(i);
}

struct GorootSample {
  std::vector<go_ty::testing::ListedPack> packs;
  std::unique_ptr<vdata::VData> vd;
  std::unique_ptr<go_proj::GoProj> proj;
  go_proj::GoProjSnapshot snap;
};

// Loads `sample` (import paths) with their in-package and external test packages when `tests`,
// and everything they import (production files only). Empty when `go list` finds too little.
inline std::unique_ptr<GorootSample> load_goroot_sample(const std::vector<std::string>& sample,
                                                        bool tests) {
  const go_lang::BuildCtx build = go_lang::BuildCtx::host(module_lang(test_support::goroot_src()));
  const auto dirs = closure_dirs(sample);
  if (dirs.size() < sample.size()) return nullptr;
  auto out = std::make_unique<GorootSample>();
  auto& packs = out->packs;
  const std::set<std::string> in_sample(sample.begin(), sample.end());
  for (const auto& [path, dir] : dirs)
    for (GoPack& p : folder_packs(path, dir, build, tests && in_sample.contains(path)))
      packs.push_back({std::move(p), {}, 0});
  acyclic_deps(packs);

  // Stubs in import order, as the project builds them.
  go_ty::testing::SlotProvider provider(packs);
  std::vector<std::shared_ptr<const go_ty::Stub>> stubs(packs.size());
  go_ty::testing::for_each_in_import_order(packs, [&](std::size_t i) {
    stubs[i] = go_ty::build_frozen_stub(packs[i].pack, provider);
    provider.publish(i, stubs[i]);
  });

  // The project the checks read: packages, stubs, file indexes.
  out->vd = std::make_unique<vdata::VData>();
  out->proj = std::make_unique<go_proj::GoProj>(out->vd->reader());
  {
    auto w = out->vd->begin_write();
    go_proj::PackSetChanges changes;
    for (std::size_t i = 0; i < packs.size(); ++i) {
      const GoPackId& id = packs[i].pack.pid();
      out->proj->pack_set.packs.insert(
          id, go_proj::PackData{packs[i].pack, go_tools::ModRole::Main, true});
      out->proj->stubs.insert(id, stubs[i]);
      changes.loaded.insert(id);
    }
    go_proj::update_file_indexes(*out->proj, changes);
  }
  out->snap = out->proj->snapshot();
  return out;
}

}  // namespace qelvish::go_checkers::testing
