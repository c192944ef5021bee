#pragma once
// A module cache of a test's own, filled the way a download fills it but offline: the files of a
// dependency go into a module zip (written by a small Go program of the standard library) in a
// proxy folder, and `go get` takes it from there (GOPROXY=file://...), which writes the module's
// require line and go.sum and unpacks the module into the cache. The cache's folders stay
// writable (-modcacherw), so that the test's temp folder can be removed. mod_cache_env is the
// environment in which the go command, the server and the editors read that cache and nothing
// else.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace qelvish::test_support {

struct CachedDep {
  std::string path;     // "example.com/greet"
  std::string version;  // "v1.0.0"
  // Paths inside the module and their texts; go.mod included.
  std::vector<std::pair<std::string, std::string>> files;
};

// A small dependency whose one function calls strings.Fields: example.com/greet v1.0.0.
inline CachedDep greet_dep() {
  return {"example.com/greet",
          "v1.0.0",
          {{"go.mod", "module example.com/greet\n\ngo 1.19\n"},
           {"greet.go",
            "package greet\n\nimport \"strings\"\n\n// Hello greets every word of s.\nfunc "
            "Hello(s string) []string {\n\tvar out []string\n\tfor _, w := range "
            "strings.Fields(s) {\n\t\tout = append(out, \"hello \"+w)\n\t}\n\treturn out\n}\n"}}};
}

// The variables that make the go command read `cache` offline and build as plain module mode
// does, whatever the caller's environment says.
inline std::vector<std::pair<std::string, std::string>> mod_cache_vars(
    const std::filesystem::path& cache) {
  return {{"GOMODCACHE", cache.string()},
          {"GOPROXY", "off"},
          {"GOFLAGS", ""},
          {"GOWORK", "off"},
          {"GO111MODULE", "on"}};
}
// The same as shell words ("GOMODCACHE='/x' GOPROXY='off' ...").
inline std::string mod_cache_env(const std::filesystem::path& cache) {
  std::string words;
  for (const auto& [name, value] : mod_cache_vars(cache))
    words += (words.empty() ? "" : " ") + name + "='" + value + "'";
  return words;
}

// Adds `dep` to the module in `mod_dir` through the cache `cache`, with `work` for the proxy and
// the zip program. Returns what the go command said when it failed, else "".
inline std::string add_cached_dep(const std::filesystem::path& mod_dir,
                                  const std::filesystem::path& cache,
                                  const std::filesystem::path& work, const CachedDep& dep) {
  namespace fs = std::filesystem;
  const fs::path src = work / "dep-src";
  for (const auto& [rel, text] : dep.files) {
    fs::create_directories((src / rel).parent_path());
    std::ofstream(src / rel) << text;
  }
  fs::create_directories(work / "zipper");
  std::ofstream(work / "zipper/main.go") << R"go(package main

import (
	"archive/zip"
	"io/fs"
	"os"
	"path/filepath"
)

// Writes the files below os.Args[1] into the zip os.Args[3], each named os.Args[2]/its path.
func main() {
	out, err := os.Create(os.Args[3])
	if err != nil {
		panic(err)
	}
	w := zip.NewWriter(out)
	err = filepath.WalkDir(os.Args[1], func(p string, d fs.DirEntry, err error) error {
		if err != nil || d.IsDir() {
			return err
		}
		rel, err := filepath.Rel(os.Args[1], p)
		if err != nil {
			return err
		}
		data, err := os.ReadFile(p)
		if err != nil {
			return err
		}
		f, err := w.Create(os.Args[2] + "/" + filepath.ToSlash(rel))
		if err != nil {
			return err
		}
		_, err = f.Write(data)
		return err
	})
	if err == nil {
		err = w.Close()
	}
	if err == nil {
		err = out.Close()
	}
	if err != nil {
		panic(err)
	}
}
)go";
  const fs::path at = work / "proxy" / dep.path / "@v";
  fs::create_directories(at);
  for (const auto& [rel, text] : dep.files)
    if (rel == "go.mod") std::ofstream(at / (dep.version + ".mod")) << text;
  std::ofstream(at / (dep.version + ".info"))
      << "{\"Version\":\"" << dep.version << "\",\"Time\":\"2023-01-01T00:00:00Z\"}\n";
  std::ofstream(at / "list") << dep.version << "\n";
  const fs::path log = work / "go.out";
  const std::string zip = "cd '" + (work / "zipper").string() +
                          "' && GO111MODULE=off GOFLAGS= go run main.go '" + src.string() + "' '" +
                          dep.path + "@" + dep.version + "' '" +
                          (at / (dep.version + ".zip")).string() + "'";
  const std::string get = "cd '" + mod_dir.string() + "' && GOMODCACHE='" + cache.string() +
                          "' GOPROXY='file://" + (work / "proxy").string() +
                          "' GOFLAGS=-modcacherw GOWORK=off GOSUMDB=off GO111MODULE=on go get '" +
                          dep.path + "@" + dep.version + "'";
  if (std::system(("{ " + zip + " && " + get + "; } >'" + log.string() + "' 2>&1").c_str()) == 0)
    return "";
  std::ifstream in(log);
  std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return said.empty() ? "the go command failed" : said;
}

}  // namespace qelvish::test_support
