// Type-checks every package of a GOPATH tree the way the signature-change tests need.
//
//	main <gopath> <prefix>
//
// For each folder below <gopath>/src/<prefix> holding Go files: the package with its in-package
// test files, then its external test package when it has one, each type-checked with go/types
// (imports read from source). Prints one line per package, "<import path> ok" or
// "<import path> <first error>"; errors naming an undefined placeholder (an identifier ending in
// "Value") are left out, since the placeholders stand for what the user still has to write.
package main

import (
	"fmt"
	"go/ast"
	"go/build"
	"go/importer"
	"go/parser"
	"go/token"
	"go/types"
	"os"
	"path/filepath"
	"regexp"
	"sort"
	"strings"
)

var placeholder = regexp.MustCompile(`undefined: \w+Value$`)

func check(fset *token.FileSet, imp types.Importer, path, dir string, names []string) string {
	var files []*ast.File
	for _, n := range names {
		f, err := parser.ParseFile(fset, filepath.Join(dir, n), nil, parser.ParseComments)
		if err != nil {
			return strings.ReplaceAll(err.Error(), "\n", " ")
		}
		files = append(files, f)
	}
	var first string
	conf := types.Config{Importer: imp, Error: func(err error) {
		msg := err.Error()
		if te, ok := err.(types.Error); ok {
			msg = te.Msg
			if placeholder.MatchString(msg) {
				return
			}
			msg = te.Fset.Position(te.Pos).String() + ": " + msg
		}
		if first == "" {
			first = msg
		}
	}}
	conf.Check(path, fset, files, nil)
	if first == "" {
		return "ok"
	}
	return strings.ReplaceAll(first, "\n", " ")
}

func main() {
	root, prefix := os.Args[1], os.Args[2]
	fset := token.NewFileSet()
	imp := importer.ForCompiler(fset, "source", nil)
	base := filepath.Join(root, "src", prefix)
	var dirs []string
	filepath.Walk(base, func(p string, info os.FileInfo, err error) error {
		if err == nil && info.IsDir() {
			dirs = append(dirs, p)
		}
		return nil
	})
	sort.Strings(dirs)
	for _, dir := range dirs {
		bp, err := build.ImportDir(dir, 0)
		if err != nil {
			if _, ok := err.(*build.NoGoError); ok {
				continue
			}
			fmt.Println(dir, strings.ReplaceAll(err.Error(), "\n", " "))
			continue
		}
		rel, _ := filepath.Rel(filepath.Join(root, "src"), dir)
		path := filepath.ToSlash(rel)
		fmt.Println(path, check(fset, imp, path, dir, append(append([]string{}, bp.GoFiles...), bp.TestGoFiles...)))
		if len(bp.XTestGoFiles) > 0 {
			fmt.Println(path+"_test", check(fset, imp, path+"_test", dir, bp.XTestGoFiles))
		}
	}
}
