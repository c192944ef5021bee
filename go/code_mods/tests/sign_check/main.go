// Type-checks whole package folders the way the refactoring tests need: each package together
// with its test files, as `go vet` builds them.
//
//	main <gopath> <prefix>
//	main multi <list> <prefix>
//	main uses <list>
//
// A folder is checked as the go command builds its tests: the package with its in-package test
// files, then its external test package (which sees the in-package test files' declarations)
// when it has one, each type-checked with go/types (imports read from source). An in-package
// test file that imports a package importing this one ("import cycle not allowed in test"), and
// an import of an `internal` package from outside its tree, are errors too.
//
// The first two forms print one line per package below <gopath>/src/<prefix>,
// "<import path> ok" or "<import path> <first error>", and the multi form also
// "<folder> gofmt: dirty:<file>" for a folder with a file that gofmt would change (the fixtures
// of the first form keep layouts of their own); errors naming an undefined placeholder
// (an identifier ending in "Value") are left out, since the placeholders stand for what the user
// still has to write. The multi form checks each GOPATH of the file <list> (one a line) the same
// way, prefixing each line with its GOPATH; the standard library is read once for all of them.
//
// The uses form reads lines "dir <dir>" (a package folder to check, in the GOPATH of the
// environment) and "obj <import path> <name>" (a package-level object) and prints, in list
// order, "dir <dir> <fmt> <types>" for each folder, where <fmt> is "clean" or "dirty:<file>"
// (gofmt over every Go file the folder's packages and tests build) and <types> is "ok" or the
// first error with spaces replaced by "_"; then "obj <import path> <name> <n>": the number of
// identifiers of the checked folders, test files included, that go/types records as uses of
// that object. No placeholder passes there.
package main

import (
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
	"regexp"
	"sort"
	"strings"
)

var placeholder = regexp.MustCompile(`(undefined|undeclared name): \w+Value$`)

// checker type-checks packages of one GOPATH tree.
type checker struct {
	fset         *token.FileSet
	imp          types.Importer
	ctx          build.Context  // the tree's GOPATH
	placeholders bool           // leave out errors naming an undefined placeholder
	uses         map[string]int // when set, uses of package-level objects, "<path> <name>"
}

func (c *checker) check(path, dir string, names []string, imp types.Importer) (*types.Package, string) {
	var files []*ast.File
	for _, n := range names {
		f, err := parser.ParseFile(c.fset, filepath.Join(dir, n), nil, parser.ParseComments)
		if err != nil {
			return nil, strings.ReplaceAll(err.Error(), "\n", " ")
		}
		files = append(files, f)
	}
	var first string
	conf := types.Config{Importer: imp, Error: func(err error) {
		msg := err.Error()
		if te, ok := err.(types.Error); ok {
			msg = te.Msg
			if c.placeholders && placeholder.MatchString(msg) {
				return
			}
			msg = te.Fset.Position(te.Pos).String() + ": " + msg
		}
		if first == "" {
			first = msg
		}
	}}
	info := &types.Info{Uses: map[*ast.Ident]types.Object{}}
	pkg, _ := conf.Check(path, c.fset, files, info)
	if c.uses != nil {
		for _, obj := range info.Uses {
			if obj.Pkg() == nil || obj.Parent() != obj.Pkg().Scope() {
				continue
			}
			c.uses[obj.Pkg().Path()+" "+obj.Name()]++
		}
	}
	if first == "" {
		return pkg, "ok"
	}
	return pkg, strings.ReplaceAll(first, "\n", " ")
}

// withTests is the importer of an external test package: the package under test is the one
// checked with its in-package test files.
type withTests struct {
	path string
	pkg  *types.Package
	next types.Importer
}

func (w withTests) Import(path string) (*types.Package, error) {
	if path == w.path && w.pkg != nil {
		return w.pkg, nil
	}
	return w.next.Import(path)
}

// importsPath reports whether the package `from` (resolved from `dir`) imports `target`,
// directly or through packages outside GOROOT.
func (c *checker) importsPath(from, dir, target string, seen map[string]bool) bool {
	if from == target {
		return true
	}
	if seen[from] {
		return false
	}
	seen[from] = true
	bp, err := c.ctx.Import(from, dir, 0)
	if err != nil || bp.Goroot {
		return false
	}
	for _, imp := range bp.Imports {
		if c.importsPath(imp, bp.Dir, target, seen) {
			return true
		}
	}
	return false
}

// internalViolation names an import of an `internal` package outside GOROOT that `importer`
// may not use, or is empty.
func (c *checker) internalViolation(importer, dir string, imports []string) string {
	for _, imp := range imports {
		i := strings.LastIndex(imp, "/internal")
		if i < 0 || (i+len("/internal") < len(imp) && imp[i+len("/internal")] != '/') {
			if !strings.HasPrefix(imp, "internal/") {
				continue
			}
			i = 0
		}
		bp, err := c.ctx.Import(imp, dir, build.FindOnly)
		if err != nil || bp.Goroot {
			continue
		}
		parent := imp[:i]
		if parent != "" && importer != parent && !strings.HasPrefix(importer, parent+"/") {
			return "use of internal package " + imp + " not allowed"
		}
	}
	return ""
}

// folder checks the packages of one folder, as `go vet` builds them: "<import path> <state>"
// lines for the package (with its in-package tests) and its external test package.
func (c *checker) folder(path, dir string, bp *build.Package) [][2]string {
	var out [][2]string
	state := "ok"
	for _, imp := range bp.TestImports {
		if imp != path && c.importsPath(imp, dir, path, map[string]bool{}) {
			state = "import cycle not allowed in test: " + imp + " imports " + path
			break
		}
	}
	if state == "ok" {
		if v := c.internalViolation(path, dir, append(append(append([]string{}, bp.Imports...), bp.TestImports...), bp.XTestImports...)); v != "" {
			state = v
		}
	}
	var pkg *types.Package
	if state == "ok" {
		pkg, state = c.check(path, dir, append(append([]string{}, bp.GoFiles...), bp.TestGoFiles...), c.imp)
	}
	out = append(out, [2]string{path, state})
	if len(bp.XTestGoFiles) > 0 {
		_, st := c.check(path+"_test", dir, bp.XTestGoFiles, withTests{path, pkg, c.imp})
		out = append(out, [2]string{path + "_test", st})
	}
	return out
}

// rootImporter reads the packages below one GOPATH's prefix from that GOPATH (each checked
// once) and everything else through the shared importer.
type rootImporter struct {
	fset   *token.FileSet
	root   string
	prefix string
	std    types.Importer
	done   map[string]*types.Package
}

func (r *rootImporter) Import(path string) (*types.Package, error) {
	if path != r.prefix && !strings.HasPrefix(path, r.prefix+"/") {
		return r.std.Import(path)
	}
	if p, ok := r.done[path]; ok {
		return p, nil
	}
	dir := filepath.Join(r.root, "src", filepath.FromSlash(path))
	bp, err := build.ImportDir(dir, 0)
	if err != nil {
		return nil, err
	}
	var files []*ast.File
	for _, n := range bp.GoFiles {
		f, err := parser.ParseFile(r.fset, filepath.Join(dir, n), nil, 0)
		if err != nil {
			return nil, err
		}
		files = append(files, f)
	}
	conf := types.Config{Importer: r, Error: func(error) {}}
	p, _ := conf.Check(path, r.fset, files, nil)
	r.done[path] = p
	return p, nil
}

func checkRoot(c *checker, root, prefix, lead string, withFmt bool) {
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
		bp, err := c.ctx.ImportDir(dir, 0)
		if err != nil {
			if _, ok := err.(*build.NoGoError); ok {
				continue
			}
			fmt.Println(dir, strings.ReplaceAll(err.Error(), "\n", " "))
			continue
		}
		rel, _ := filepath.Rel(filepath.Join(root, "src"), dir)
		for _, l := range c.folder(filepath.ToSlash(rel), dir, bp) {
			fmt.Println(lead+l[0], l[1])
		}
		if f := fmtSummary(dir, bp); withFmt && f != "clean" {
			fmt.Println(lead+filepath.ToSlash(rel), "gofmt:", f)
		}
	}
}

func fmtState(src []byte) string {
	if out, err := format.Source(src); err != nil {
		return "bad"
	} else if !bytes.Equal(out, src) {
		return "dirty"
	}
	return "clean"
}

// fmtSummary is "clean" when gofmt leaves every Go file the folder's packages and tests build as
// it is, else "dirty:<file>" (or "bad:<file>") for the first that it does not.
func fmtSummary(dir string, bp *build.Package) string {
	for _, n := range append(append(append([]string{}, bp.GoFiles...), bp.TestGoFiles...), bp.XTestGoFiles...) {
		src, err := os.ReadFile(filepath.Join(dir, n))
		if st := fmtState(src); err == nil && st != "clean" {
			return st + ":" + n
		}
	}
	return "clean"
}

func usesMode(listPath string) {
	data, err := os.ReadFile(listPath)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	fset := token.NewFileSet()
	c := &checker{fset: fset, imp: importer.ForCompiler(fset, "source", nil), ctx: build.Default, uses: map[string]int{}}
	var objs []string
	for _, line := range strings.Split(string(data), "\n") {
		parts := strings.Fields(line)
		if len(parts) == 3 && parts[0] == "obj" {
			objs = append(objs, parts[1]+" "+parts[2])
			continue
		}
		if len(parts) != 2 || parts[0] != "dir" {
			continue
		}
		dir := parts[1]
		bp, err := build.ImportDir(dir, 0)
		if err != nil {
			fmt.Printf("dir %s bad %s\n", dir, strings.ReplaceAll(strings.ReplaceAll(err.Error(), " ", "_"), "\n", "_"))
			continue
		}
		fmtSum := fmtSummary(dir, bp)
		state := "ok"
		for _, l := range c.folder(bp.ImportPath, dir, bp) {
			if l[1] != "ok" && state == "ok" {
				state = l[0] + ":" + l[1]
			}
		}
		fmt.Printf("dir %s %s %s\n", dir, fmtSum, strings.ReplaceAll(strings.ReplaceAll(state, " ", "_"), "\n", "_"))
	}
	for _, o := range objs {
		fmt.Printf("obj %s %d\n", o, c.uses[o])
	}
}

func main() {
	if len(os.Args) == 3 && os.Args[1] == "uses" {
		usesMode(os.Args[2])
		return
	}
	fset := token.NewFileSet()
	std := importer.ForCompiler(fset, "source", nil)
	if os.Args[1] != "multi" {
		ctx := build.Default
		ctx.GOPATH = os.Args[1]
		checkRoot(&checker{fset: fset, imp: std, ctx: ctx, placeholders: true}, os.Args[1], os.Args[2], "", false)
		return
	}
	list, err := os.ReadFile(os.Args[2])
	if err != nil {
		fmt.Println(err)
		os.Exit(1)
	}
	for _, root := range strings.Fields(string(list)) {
		imp := &rootImporter{fset: fset, root: root, prefix: os.Args[3], std: std, done: map[string]*types.Package{}}
		ctx := build.Default
		ctx.GOPATH = root
		checkRoot(&checker{fset: fset, imp: imp, ctx: ctx, placeholders: true}, root, os.Args[3], root+" ", true)
	}
}
