// Checks Go files the way the code-command tests need: whether gofmt leaves each file as it is
// and whether it type-checks (standard-library imports are read from source).
//
//	main <dir>   prints one line per .go file of <dir>, sorted by name:
//	             "<name> <fmt> <types>", where <fmt> is "clean", "dirty" or "bad" and <types> is
//	             "ok" or the first type error with spaces replaced by "_"
//	main pkg <list>
//	             for each line "<file> <candidate>" of <list>: the candidate in place of the file
//	             in the file's package (the files go/build selects in its folder); prints
//	             "<candidate> <fmt> <types>" as above
package main

import (
	"bufio"
	"bytes"
	"fmt"
	"go/ast"
	"go/build"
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

func fmtState(src []byte) string {
	if out, err := format.Source(src); err != nil {
		return "bad"
	} else if !bytes.Equal(out, src) {
		return "dirty"
	}
	return "clean"
}

func oneLine(s string) string {
	return strings.ReplaceAll(strings.ReplaceAll(s, " ", "_"), "\n", "_")
}

// checkPack type-checks the package of `file` with `candidate` read in its place.
func checkPack(fset *token.FileSet, imp types.Importer, file, candidate string) string {
	dir := filepath.Dir(file)
	bp, err := build.ImportDir(dir, 0)
	if err != nil {
		return err.Error()
	}
	var files []*ast.File
	for _, name := range bp.GoFiles {
		path := filepath.Join(dir, name)
		if path == file {
			path = candidate
		}
		f, err := parser.ParseFile(fset, path, nil, parser.ParseComments)
		if err != nil {
			return err.Error()
		}
		files = append(files, f)
	}
	conf := types.Config{Importer: imp}
	if _, err := conf.Check(bp.ImportPath, fset, files, nil); err != nil {
		return err.Error()
	}
	return "ok"
}

func main() {
	if len(os.Args) == 3 && os.Args[1] == "pkg" {
		list, err := os.Open(os.Args[2])
		if err != nil {
			fmt.Fprintln(os.Stderr, err)
			os.Exit(1)
		}
		defer list.Close()
		fset := token.NewFileSet()
		imp := importer.ForCompiler(fset, "source", nil)
		sc := bufio.NewScanner(list)
		for sc.Scan() {
			parts := strings.Fields(sc.Text())
			if len(parts) != 2 {
				continue
			}
			src, err := os.ReadFile(parts[1])
			if err != nil {
				fmt.Fprintln(os.Stderr, err)
				os.Exit(1)
			}
			fmt.Printf("%s %s %s\n", filepath.Base(parts[1]), fmtState(src),
				oneLine(checkPack(fset, imp, parts[0], parts[1])))
		}
		return
	}
	if len(os.Args) != 2 {
		fmt.Fprintln(os.Stderr, "usage: main <dir> | main pkg <list>")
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
		fmt.Printf("%s %s %s\n", filepath.Base(name), fmtState(src), oneLine(typeState))
	}
}
