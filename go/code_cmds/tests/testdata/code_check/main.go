// Checks Go files the way a command's result must hold: each file is formatted as gofmt would
// format it, and its package type-checks. Every argument is a folder holding one package of
// files; standard-library imports resolve through the installed toolchain.
//
//	main <dir>...   prints, per folder, "dir <path>" and then one line per fault:
//	                "unformatted <file>" or "type <message>"; then "end"
package main

import (
	"bytes"
	"fmt"
	"go/ast"
	"go/format"
	"go/importer"
	"go/parser"
	"go/token"
	"go/types"
	"os"
	"path/filepath"
	"sort"
)

func main() {
	imp := importer.ForCompiler(token.NewFileSet(), "source", nil)
	for _, dir := range os.Args[1:] {
		fmt.Println("dir", dir)
		check(dir, imp)
		fmt.Println("end")
	}
}

func check(dir string, imp types.Importer) {
	names, _ := filepath.Glob(filepath.Join(dir, "*.go"))
	sort.Strings(names)
	fset := token.NewFileSet()
	var files []*ast.File
	for _, name := range names {
		src, err := os.ReadFile(name)
		if err != nil {
			fmt.Println("type", err)
			continue
		}
		if out, err := format.Source(src); err != nil || !bytes.Equal(out, src) {
			fmt.Println("unformatted", filepath.Base(name))
		}
		f, err := parser.ParseFile(fset, name, src, parser.ParseComments)
		if err != nil {
			fmt.Println("type", err)
			continue
		}
		files = append(files, f)
	}
	conf := types.Config{Importer: imp, Error: func(err error) { fmt.Println("type", err) }}
	conf.Check("p", fset, files, nil)
}
