// Checks Go files the way the code-command tests need: whether gofmt leaves each file as it is
// and whether it type-checks (standard-library imports are read from source).
//
//	main <dir>   prints one line per .go file of <dir>, sorted by name:
//	             "<name> <fmt> <types>", where <fmt> is "clean", "dirty" or "bad" and <types> is
//	             "ok" or the first type error with spaces replaced by "_"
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
	"strings"
)

func main() {
	if len(os.Args) != 2 {
		fmt.Fprintln(os.Stderr, "usage: main <dir>")
		os.Exit(2)
	}
	names, err := filepath.Glob(filepath.Join(os.Args[1], "*.go"))
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	sort.Strings(names)
	fset := token.NewFileSet()
	imp := importer.ForCompiler(fset, "source", nil)
	for _, name := range names {
		src, err := os.ReadFile(name)
		if err != nil {
			fmt.Fprintln(os.Stderr, err)
			os.Exit(1)
		}
		fmtState := "clean"
		if out, err := format.Source(src); err != nil {
			fmtState = "bad"
		} else if !bytes.Equal(out, src) {
			fmtState = "dirty"
		}
		typeState := "ok"
		f, err := parser.ParseFile(fset, name, src, parser.ParseComments)
		if err != nil {
			typeState = err.Error()
		} else {
			conf := types.Config{Importer: imp}
			if _, err := conf.Check("a", fset, []*ast.File{f}, nil); err != nil {
				typeState = err.Error()
			}
		}
		typeState = strings.ReplaceAll(strings.ReplaceAll(typeState, " ", "_"), "\n", "_")
		fmt.Printf("%s %s %s\n", filepath.Base(name), fmtState, typeState)
	}
}
