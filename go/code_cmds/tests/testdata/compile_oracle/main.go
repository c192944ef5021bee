// Command compile_oracle type-checks edited versions of Go packages with go/types and tells
// whether each edit left its files compiling and gofmt-clean.
//
// Usage: GO111MODULE=off go run main.go <manifest>
//
// Each manifest line is one edit: an import path, a label, then one or more changed files as
// <file name>=<path of the new text>, all separated by tabs. The package is read as go/build
// reads it (production and cgo files, `import "C"` faked). An edit is checked with its changed
// files in full and the bodies of every other file left out, so one check costs little more than
// the changed files; errors are counted in the changed files only, against the same check of the
// original files. Output, per edit: at most one fmt line, then one verdict line:
//
//	fmt <label>\t<file>: <line>  the file was gofmt-clean and is not after the edit
//	ok <label>
//	type <label>\t<first new error>\t<file>:<offset> ...  (byte offsets of every new error)
//	parse <label>\t<error>
//	skip <label>\t<reason>   a changed file is not a production file of the package
package main

import (
	"bufio"
	"bytes"
	"fmt"
	"go/ast"
	"go/build"
	"go/format"
	"go/parser"
	"go/token"
	"go/types"
	"os"
	"path/filepath"
	"runtime"
	"sort"
	"strings"
	"sync"
)

// loader imports packages from source once each; it is shared by all checks.
type loader struct {
	ctx   build.Context
	fset  *token.FileSet
	mu    sync.Mutex // serialises loading; lookups of loaded packages take rw
	rw    sync.RWMutex
	byDir map[string]*types.Package
}

type lockedLoader struct{ l *loader }

func (l *loader) Import(path string) (*types.Package, error) { return l.ImportFrom(path, "", 0) }

func (l *loader) ImportFrom(path, dir string, mode types.ImportMode) (*types.Package, error) {
	if path == "unsafe" {
		return types.Unsafe, nil
	}
	bp, err := l.ctx.Import(path, dir, build.FindOnly)
	if err != nil {
		return nil, err
	}
	l.rw.RLock()
	p, ok := l.byDir[bp.Dir]
	l.rw.RUnlock()
	if ok {
		return p, nil
	}
	l.mu.Lock()
	defer l.mu.Unlock()
	return lockedLoader{l}.ImportFrom(path, dir, mode)
}

func (ll lockedLoader) Import(path string) (*types.Package, error) {
	return ll.ImportFrom(path, "", 0)
}

func (ll lockedLoader) ImportFrom(path, dir string, _ types.ImportMode) (*types.Package, error) {
	l := ll.l
	if path == "unsafe" {
		return types.Unsafe, nil
	}
	bp, err := l.ctx.Import(path, dir, 0)
	if err != nil {
		return nil, err
	}
	l.rw.RLock()
	p, ok := l.byDir[bp.Dir]
	l.rw.RUnlock()
	if ok {
		return p, nil
	}
	var files []*ast.File
	for _, n := range append(append([]string{}, bp.GoFiles...), bp.CgoFiles...) {
		f, err := parser.ParseFile(l.fset, filepath.Join(bp.Dir, n), nil, 0)
		if err != nil {
			return nil, err
		}
		files = append(files, f)
	}
	conf := types.Config{Importer: ll, FakeImportC: true, Error: func(error) {}}
	p, _ = conf.Check(bp.ImportPath, l.fset, files, nil)
	l.rw.Lock()
	l.byDir[bp.Dir] = p
	l.rw.Unlock()
	return p, nil
}

// pack is one package under test: its files parsed once, full and without bodies.
type pack struct {
	path, dir string
	names     []string
	full      map[string]*ast.File
	bare      map[string]*ast.File
	src       map[string][]byte
	baseMu    sync.Mutex
	base      map[string]map[string][]string // changed-file set -> its errors in the original
	cleanMu   sync.Mutex
	clean     map[string]bool // file name -> whether the original is gofmt-clean
}

// isClean tells whether the original file is gofmt-clean, formatting it once for all edits.
func (p *pack) isClean(n string) bool {
	p.cleanMu.Lock()
	defer p.cleanMu.Unlock()
	c, ok := p.clean[n]
	if !ok {
		formatted, _ := format.Source(p.src[n])
		c = bytes.Equal(formatted, p.src[n])
		p.clean[n] = c
	}
	return c
}

func stripBodies(f *ast.File) *ast.File {
	c := *f
	c.Decls = make([]ast.Decl, len(f.Decls))
	for i, d := range f.Decls {
		if fd, ok := d.(*ast.FuncDecl); ok && fd.Body != nil {
			cp := *fd
			cp.Body = nil
			d = &cp
		}
		c.Decls[i] = d
	}
	return &c
}

func loadPack(l *loader, path string) (*pack, error) {
	bp, err := l.ctx.Import(path, "", 0)
	if err != nil {
		return nil, err
	}
	p := &pack{path: bp.ImportPath, dir: bp.Dir, full: map[string]*ast.File{},
		bare: map[string]*ast.File{}, src: map[string][]byte{}, base: map[string]map[string][]string{},
		clean: map[string]bool{}}
	p.names = append(append([]string{}, bp.GoFiles...), bp.CgoFiles...)
	for _, n := range p.names {
		b, err := os.ReadFile(filepath.Join(bp.Dir, n))
		if err != nil {
			return nil, err
		}
		f, err := parser.ParseFile(l.fset, filepath.Join(bp.Dir, n), b, parser.ParseComments)
		if err != nil {
			return nil, err
		}
		p.src[n], p.full[n], p.bare[n] = b, f, stripBodies(f)
	}
	return p, nil
}

// check type-checks the package with the given files replaced and every other file bare, and
// gives the errors located in the replaced files, as "file: message" without positions, each
// with the byte offsets where it occurs.
func check(l *loader, p *pack, repl map[string]*ast.File) map[string][]string {
	var files []*ast.File
	for _, n := range p.names {
		if f, ok := repl[n]; ok {
			files = append(files, f)
		} else {
			files = append(files, p.bare[n])
		}
	}
	errs := map[string][]string{}
	conf := types.Config{Importer: l, FakeImportC: true, Error: func(err error) {
		te, ok := err.(types.Error)
		if !ok {
			return
		}
		pos := te.Fset.Position(te.Pos)
		name := filepath.Base(pos.Filename)
		if _, ok := repl[name]; ok {
			k := name + ": " + te.Msg
			errs[k] = append(errs[k], fmt.Sprintf("%s:%d", name, pos.Offset))
		}
	}}
	conf.Check(p.path, l.fset, files, nil)
	return errs
}

func key(names []string) string {
	s := append([]string{}, names...)
	sort.Strings(s)
	return strings.Join(s, ",")
}

func (p *pack) baseline(l *loader, names []string) map[string][]string {
	k := key(names)
	p.baseMu.Lock()
	defer p.baseMu.Unlock()
	if b, ok := p.base[k]; ok {
		return b
	}
	repl := map[string]*ast.File{}
	for _, n := range names {
		repl[n] = p.full[n]
	}
	b := check(l, p, repl)
	p.base[k] = b
	return b
}

type edit struct {
	path, label string
	files       map[string]string // file name -> path of the new text
}

func run(l *loader, packs map[string]*pack, e edit) string {
	var fmtLine string
	v := verdict(l, packs, e, &fmtLine)
	if fmtLine != "" {
		return fmtLine + "\n" + v
	}
	return v
}

func verdict(l *loader, packs map[string]*pack, e edit, fmtLine *string) string {
	p := packs[e.path]
	if p == nil {
		return "skip " + e.label + "\tpackage not loaded"
	}
	repl := map[string]*ast.File{}
	var names []string
	for n, at := range e.files {
		if _, ok := p.full[n]; !ok {
			return "skip " + e.label + "\t" + n + " is not a production file"
		}
		b, err := os.ReadFile(at)
		if err != nil {
			return "skip " + e.label + "\t" + err.Error()
		}
		if p.isClean(n) {
			if after, err := format.Source(b); err == nil && !bytes.Equal(after, b) && *fmtLine == "" {
				*fmtLine = "fmt " + e.label + "\t" + n + ": " + firstDiff(b, after)
			}
		}
		f, err := parser.ParseFile(l.fset, filepath.Join(p.dir, n), b, parser.ParseComments)
		if err != nil {
			return "parse " + e.label + "\t" + strings.ReplaceAll(err.Error(), "\n", " ")
		}
		repl[n] = f
		names = append(names, n)
	}
	before := p.baseline(l, names)
	after := check(l, p, repl)
	var added, at []string
	for m, offs := range after {
		if _, ok := before[m]; !ok {
			added = append(added, m)
			at = append(at, offs...)
		}
	}
	if len(added) > 0 {
		sort.Strings(added)
		sort.Strings(at)
		return "type " + e.label + "\t" + added[0] + "\t" + strings.Join(at, " ")
	}
	return "ok " + e.label
}

func main() {
	if len(os.Args) != 2 {
		fmt.Fprintln(os.Stderr, "usage: compile_oracle <manifest>")
		os.Exit(2)
	}
	data, err := os.ReadFile(os.Args[1])
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	var edits []edit
	for _, line := range strings.Split(string(data), "\n") {
		parts := strings.Split(line, "\t")
		if len(parts) < 3 {
			continue
		}
		e := edit{path: parts[0], label: parts[1], files: map[string]string{}}
		for _, fv := range parts[2:] {
			if i := strings.IndexByte(fv, '='); i > 0 {
				e.files[fv[:i]] = fv[i+1:]
			}
		}
		edits = append(edits, e)
	}
	l := &loader{ctx: build.Default, fset: token.NewFileSet(), byDir: map[string]*types.Package{}}
	packs := map[string]*pack{}
	for _, e := range edits {
		if _, ok := packs[e.path]; ok {
			continue
		}
		p, err := loadPack(l, e.path)
		if err != nil {
			fmt.Fprintln(os.Stderr, e.path+":", err)
		}
		packs[e.path] = p
		if p != nil {
			// Loads every import once, before the checks run in parallel.
			check(l, p, map[string]*ast.File{})
		}
	}
	out := make([]string, len(edits))
	var wg sync.WaitGroup
	next := make(chan int)
	for w := 0; w < runtime.GOMAXPROCS(0); w++ {
		wg.Add(1)
		go func() {
			defer wg.Done()
			for i := range next {
				out[i] = run(l, packs, edits[i])
			}
		}()
	}
	for i := range edits {
		next <- i
	}
	close(next)
	wg.Wait()
	w := bufio.NewWriter(os.Stdout)
	defer w.Flush()
	for _, s := range out {
		fmt.Fprintln(w, s)
	}
}

// firstDiff names the first line where the edited text and its gofmt form differ.
func firstDiff(got, want []byte) string {
	g, w := strings.Split(string(got), "\n"), strings.Split(string(want), "\n")
	for i := 0; i < len(g) && i < len(w); i++ {
		if g[i] != w[i] {
			return fmt.Sprintf("line %d is %q, gofmt writes %q", i+1, g[i], w[i])
		}
	}
	return fmt.Sprintf("%d lines, gofmt writes %d", len(g), len(w))
}
