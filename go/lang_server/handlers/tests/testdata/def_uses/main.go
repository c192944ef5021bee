// Command def_uses type-checks standard-library packages with go/types (their imports from
// source, in the same file set) and prints, for every identifier use whose object has a source
// position, where the use is and where the object is declared. The go-to-definition
// differential test compares its answers with these lines.
//
// Usage: go run main.go importpath...
//
// Output: one line per use, "use <file>:<offset> <decl file>:<offset>", offsets in bytes.
package main

import (
	"bufio"
	"fmt"
	"go/ast"
	"go/build"
	"go/importer"
	"go/parser"
	"go/token"
	"go/types"
	"os"
	"path/filepath"
	"sort"
)

func main() {
	out := bufio.NewWriter(os.Stdout)
	defer out.Flush()
	fset := token.NewFileSet()
	imp := importer.ForCompiler(fset, "source", nil)
	for _, path := range os.Args[1:] {
		if err := check(out, fset, imp, path); err != nil {
			fmt.Fprintf(os.Stderr, "def_uses: %s: %v\n", path, err)
			out.Flush()
			os.Exit(1)
		}
	}
}

func check(out *bufio.Writer, fset *token.FileSet, imp types.Importer, path string) error {
	bp, err := build.Default.Import(path, "", 0)
	if err != nil {
		return err
	}
	names := append([]string{}, bp.GoFiles...)
	sort.Strings(names)
	var files []*ast.File
	for _, n := range names {
		f, err := parser.ParseFile(fset, filepath.Join(bp.Dir, n), nil, parser.SkipObjectResolution)
		if err != nil {
			return err
		}
		files = append(files, f)
	}
	info := &types.Info{Uses: map[*ast.Ident]types.Object{}}
	conf := types.Config{Importer: imp, Error: func(error) {}}
	conf.Check(path, fset, files, info)
	type line struct {
		file    string
		off     int
		decl    string
		declOff int
	}
	var lines []line
	for id, obj := range info.Uses {
		if !obj.Pos().IsValid() {
			continue
		}
		u, d := fset.Position(id.Pos()), fset.Position(obj.Pos())
		lines = append(lines, line{u.Filename, u.Offset, d.Filename, d.Offset})
	}
	sort.Slice(lines, func(i, j int) bool {
		if lines[i].file != lines[j].file {
			return lines[i].file < lines[j].file
		}
		return lines[i].off < lines[j].off
	})
	for _, l := range lines {
		fmt.Fprintf(out, "use %s:%d %s:%d\n", l.file, l.off, l.decl, l.declOff)
	}
	return nil
}
