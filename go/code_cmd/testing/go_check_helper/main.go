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
//	main uses <list>
//	             the lines of <list> are "dir <dir>" (a package folder to check) or
//	             "obj <import path> <name>" (a package-level object); prints, in list order,
//	             "dir <dir> <fmt> <types>" for each folder (<fmt> over all its files) and then
//	             "obj <import path> <name> <n>": the number of identifiers of the checked folders
//	             that go/types records as uses of that object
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

// checkDir type-checks the package of a folder (the files go/build selects), adding the uses
// of package-level objects to `uses` (keyed "<path> <name>").
func checkDir(fset *token.FileSet, imp types.Importer, dir string, uses map[string]int) (string, string) {
	bp, err := build.ImportDir(dir, 0)
	if err != nil {
		return "bad", oneLine(err.Error())
	}
	fmtSum := "clean"
	var files []*ast.File
	for _, name := range bp.GoFiles {
		path := filepath.Join(dir, name)
		src, err := os.ReadFile(path)
		if err != nil {
			return "bad", oneLine(err.Error())
		}
		if st := fmtState(src); st != "clean" && fmtSum == "clean" {
			fmtSum = st + ":" + name
		}
		f, err := parser.ParseFile(fset, path, src, parser.ParseComments)
		if err != nil {
			return "bad", oneLine(err.Error())
		}
		files = append(files, f)
	}
	info := &types.Info{Uses: map[*ast.Ident]types.Object{}}
	conf := types.Config{Importer: imp}
	if _, err := conf.Check(bp.ImportPath, fset, files, info); err != nil {
		return fmtSum, oneLine(err.Error())
	}
	for _, obj := range info.Uses {
		if obj.Pkg() == nil || obj.Parent() != obj.Pkg().Scope() {
			continue
		}
		uses[obj.Pkg().Path()+" "+obj.Name()]++
	}
	return fmtSum, "ok"
}

func usesMode(listPath string) {
	data, err := os.ReadFile(listPath)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	fset := token.NewFileSet()
	imp := importer.ForCompiler(fset, "source", nil)
	uses := map[string]int{}
	var objs []string
	for _, line := range strings.Split(string(data), "\n") {
		parts := strings.Fields(line)
		if len(parts) == 2 && parts[0] == "dir" {
			f, t := checkDir(fset, imp, parts[1], uses)
			fmt.Printf("dir %s %s %s\n", parts[1], f, t)
		} else if len(parts) == 3 && parts[0] == "obj" {
			objs = append(objs, parts[1]+" "+parts[2])
		}
	}
	for _, o := range objs {
		fmt.Printf("obj %s %d\n", o, uses[o])
	}
}

func main() {
	if len(os.Args) == 3 && os.Args[1] == "uses" {
		usesMode(os.Args[2])
		return
	}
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
