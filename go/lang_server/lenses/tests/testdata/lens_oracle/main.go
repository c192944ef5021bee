// Command lens_oracle type-checks every package of a module in GOROOT (such as cmd) with
// go/types, for the host's build configuration and with test files (the packages it imports from
// source too, so that their unexported types take part), and prints what the code
// lenses of that module should show: reference counts, interface implementations, implemented
// interfaces and the methods that implement interface methods.
//
// Usage: go run main.go <module dir> <interfaces to sample> <types to sample>
// Run with GO111MODULE=off, so that vendored packages resolve through the module's vendor folder.
//
// Declarations are named by keys: "F <path> <name>" functions, "V <path> <name>" variables and
// constants, "T <path> <name>" types and aliases, "M <path> <type> <name>" methods (of named
// types and of interface types), "D <path> <type> <name>" named fields of struct types. Paths of
// external test packages drop their "_test" suffix, vendored paths their vendor prefix.
//
// Output lines (fields separated by a tab):
//
//	H <file>                       a file checked in the host configuration
//	SV <path>                      a package vendored by the standard library
//	X <key>                        a package-level name declared both by a package and by its
//	                               external test package (two declarations, one key)
//	C <key>                        a package-level name that a file of another build configuration
//	                               declares as another kind (a function there, a variable here)
//	R <key> <host uses> <other uses>
//	                               a declaration of the module: its uses in checked files, and
//	                               the uses a parse-level scan finds in the package files that
//	                               build constraints exclude (functions, variables and types only)
//	E <key>                        a method that implements a method some interface declares
//	G <key>                        a generic named type
//	IS <key>                       a sampled interface; IM <key> <type key> one implementing type
//	TS <key>                       a sampled type; TI <key> <interface key> one interface
//
// A package checked with its test files is another package for go/types: a type and an interface
// of one key implement each other when any of their versions (production, with tests) do.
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
	"strconv"
	"strings"
)

type loader struct {
	ctx      build.Context
	fset     *token.FileSet
	gc       types.ImporterFrom
	src      map[string]*types.Package
	loading  map[string]bool
	packs    []*types.Package // every package loaded, for the named-type universe
	seen     map[*types.Package]bool
	modPath  string
	hostFile map[string]bool
	// Packages of the standard library's own vendor folder.
	stdVendor []string
	// Every check asks again for the packages its files import; go/build and the source importer
	// answer the same each time, so their answers are kept: lookups by import path and importing
	// folder (found, imported), folders read by folder (read).
	found    map[[2]string]foundPack
	read     map[string]foundPack
	imported map[[2]string]importedPack
}

type foundPack struct {
	bp  *build.Package
	err error
}

type importedPack struct {
	p   *types.Package
	err error
}

// find is ctx.Import of (path, dir): the folder is looked up once per pair, and read once.
func (l *loader) find(path, dir string) (*build.Package, error) {
	k := [2]string{path, dir}
	f, ok := l.found[k]
	if !ok {
		f.bp, f.err = l.ctx.Import(path, dir, build.FindOnly)
		l.found[k] = f
	}
	if f.err != nil {
		return f.bp, f.err
	}
	r, ok := l.read[f.bp.Dir]
	if !ok {
		r.bp, r.err = l.ctx.Import(path, dir, 0)
		l.read[f.bp.Dir] = r
	}
	return r.bp, r.err
}

func (l *loader) add(p *types.Package) {
	if p == nil || l.seen[p] {
		return
	}
	l.seen[p] = true
	l.packs = append(l.packs, p)
	if !strings.HasPrefix(p.Path(), l.modPath+"/") {
		// A package checked from source by the importer: its files for the host.
		if bp, err := l.ctx.Import(p.Path(), "", 0); err == nil {
			for _, f := range append(append([]string{}, bp.GoFiles...), bp.CgoFiles...) {
				l.hostFile[filepath.Join(bp.Dir, f)] = true
			}
		}
		if strings.HasPrefix(p.Path(), "vendor/") {
			l.stdVendor = append(l.stdVendor, normPath(p.Path()))
		}
	}
	for _, q := range p.Imports() {
		l.add(q)
	}
}

func (l *loader) Import(path string) (*types.Package, error) { return l.ImportFrom(path, "", 0) }

func (l *loader) ImportFrom(path, dir string, _ types.ImportMode) (*types.Package, error) {
	if path == "unsafe" {
		return types.Unsafe, nil
	}
	bp, err := l.find(path, dir)
	if err != nil {
		return nil, err
	}
	if !strings.HasPrefix(bp.ImportPath, l.modPath+"/") {
		k := [2]string{path, dir}
		if i, ok := l.imported[k]; ok {
			return i.p, i.err
		}
		p, err := l.gc.ImportFrom(path, dir, 0)
		l.add(p)
		l.imported[k] = importedPack{p, err}
		return p, err
	}
	if p, ok := l.src[bp.ImportPath]; ok {
		return p, nil
	}
	if l.loading[bp.ImportPath] {
		return nil, fmt.Errorf("import cycle at %s", bp.ImportPath)
	}
	l.loading[bp.ImportPath] = true
	p, _ := l.check(bp.ImportPath, bp.Dir, append(append([]string{}, bp.GoFiles...), bp.CgoFiles...), l, nil)
	l.src[bp.ImportPath] = p
	l.add(p)
	return p, nil
}

func (l *loader) parse(dir string, names []string) []*ast.File {
	var out []*ast.File
	sort.Strings(names)
	for _, n := range names {
		f, err := parser.ParseFile(l.fset, filepath.Join(dir, n), nil, parser.SkipObjectResolution)
		if f != nil && err == nil {
			out = append(out, f)
		}
	}
	return out
}

func (l *loader) check(path, dir string, names []string, imp types.ImporterFrom, info *types.Info) (*types.Package, []*ast.File) {
	files := l.parse(dir, names)
	for _, f := range files {
		l.hostFile[l.fset.Position(f.Pos()).Filename] = true
	}
	conf := types.Config{Importer: imp, Error: func(error) {}, FakeImportC: true}
	p, _ := conf.Check(path, l.fset, files, info)
	return p, files
}

// An importer that hands out a test-augmented package for its own path.
type testImporter struct {
	*loader
	path string
	pkg  *types.Package
}

func (t testImporter) Import(path string) (*types.Package, error) { return t.ImportFrom(path, "", 0) }
func (t testImporter) ImportFrom(path, dir string, m types.ImportMode) (*types.Package, error) {
	if path == t.path {
		return t.pkg, nil
	}
	return t.loader.ImportFrom(path, dir, m)
}

type keyer struct {
	modPath string
	methods map[types.Object]string // interface methods and fields, by object
}

func normPath(p string) string {
	if i := strings.Index(p, "/vendor/"); i >= 0 {
		p = p[i+len("/vendor/"):]
	}
	p = strings.TrimPrefix(p, "vendor/")
	return strings.TrimSuffix(p, "_test")
}

func recvName(t types.Type) (string, *types.Package) {
	if p, ok := t.(*types.Pointer); ok {
		t = p.Elem()
	}
	if n, ok := t.(*types.Named); ok {
		return n.Origin().Obj().Name(), n.Obj().Pkg()
	}
	return "", nil
}

func (k *keyer) key(obj types.Object) string {
	if obj == nil || obj.Pkg() == nil {
		return ""
	}
	if s, ok := k.methods[obj]; ok {
		return s
	}
	pkg := obj.Pkg()
	path := normPath(pkg.Path())
	switch o := obj.(type) {
	case *types.Func:
		o = o.Origin()
		if s, ok := k.methods[o]; ok {
			return s
		}
		if recv := o.Type().(*types.Signature).Recv(); recv != nil {
			name, rp := recvName(recv.Type())
			if name == "" {
				return ""
			}
			return "M\t" + normPath(rp.Path()) + "\t" + name + "\t" + o.Name()
		}
		if o.Parent() == pkg.Scope() {
			return "F\t" + path + "\t" + o.Name()
		}
	case *types.Var:
		if o.IsField() {
			return k.methods[o.Origin()]
		}
		if o.Parent() == pkg.Scope() {
			return "V\t" + path + "\t" + o.Name()
		}
	case *types.Const:
		if o.Parent() == pkg.Scope() {
			return "V\t" + path + "\t" + o.Name()
		}
	case *types.TypeName:
		if o.Parent() == pkg.Scope() {
			return "T\t" + path + "\t" + o.Name()
		}
	}
	return ""
}

// Registers the interface methods and fields of a package's named types.
func (k *keyer) register(p *types.Package) {
	if p == nil {
		return
	}
	path := normPath(p.Path())
	for _, name := range p.Scope().Names() {
		tn, ok := p.Scope().Lookup(name).(*types.TypeName)
		if !ok || tn.IsAlias() {
			continue
		}
		switch u := tn.Type().Underlying().(type) {
		case *types.Interface:
			for i := 0; i < u.NumExplicitMethods(); i++ {
				m := u.ExplicitMethod(i)
				k.methods[m] = "M\t" + path + "\t" + name + "\t" + m.Name()
			}
		case *types.Struct:
			for i := 0; i < u.NumFields(); i++ {
				f := u.Field(i)
				if f.Embedded() {
					continue
				}
				k.methods[f] = "D\t" + path + "\t" + name + "\t" + f.Name()
			}
		}
	}
}

type unit struct {
	path, dir string
	bp        *build.Package
	prod      *types.Package
	test      *types.Package
	xtest     *types.Package
}

func main() {
	root := os.Args[1]
	nIntfcs, _ := strconv.Atoi(os.Args[2])
	nTys, _ := strconv.Atoi(os.Args[3])
	out := bufio.NewWriter(os.Stdout)
	defer out.Flush()

	ctx := build.Default
	gomod, err := os.ReadFile(filepath.Join(root, "go.mod"))
	if err != nil {
		panic(err)
	}
	modPath := strings.Fields(strings.SplitN(string(gomod), "\n", 2)[0])[1]
	fset := token.NewFileSet()
	l := &loader{ctx: ctx, fset: fset, gc: importer.ForCompiler(fset, "source", nil).(types.ImporterFrom),
		src: map[string]*types.Package{}, loading: map[string]bool{}, seen: map[*types.Package]bool{},
		modPath: modPath, hostFile: map[string]bool{}, found: map[[2]string]foundPack{}, read: map[string]foundPack{},
		imported: map[[2]string]importedPack{}}
	k := &keyer{modPath: modPath, methods: map[types.Object]string{}}

	var units []*unit
	filepath.Walk(root, func(dir string, fi os.FileInfo, err error) error {
		if err != nil || !fi.IsDir() {
			return nil
		}
		base := filepath.Base(dir)
		if dir != root && (base == "testdata" || base == "vendor" || strings.HasPrefix(base, ".") || strings.HasPrefix(base, "_")) {
			return filepath.SkipDir
		}
		bp, err := ctx.ImportDir(dir, 0)
		if err != nil && bp == nil {
			return nil
		}
		if _, ok := err.(*build.NoGoError); ok {
			return nil
		}
		units = append(units, &unit{path: bp.ImportPath, dir: dir, bp: bp})
		return nil
	})
	sort.Slice(units, func(i, j int) bool { return units[i].path < units[j].path })

	host := map[string]int{}
	count := func(info *types.Info, files []*ast.File) {
		in := map[string]bool{}
		for _, f := range files {
			in[fset.Position(f.Pos()).Filename] = true
		}
		for id, obj := range info.Uses {
			if !in[fset.Position(id.Pos()).Filename] {
				continue
			}
			if s := k.key(obj); s != "" {
				host[s]++
			}
		}
	}
	newInfo := func() *types.Info { return &types.Info{Uses: map[*ast.Ident]types.Object{}} }
	for _, u := range units {
		p, err := l.ImportFrom(u.path, u.dir, 0)
		if err != nil {
			continue
		}
		u.prod = p
		k.register(p)
	}
	for _, u := range units {
		if u.prod == nil {
			continue
		}
		// The production files' uses, from a check that records them.
		info := newInfo()
		_, files := l.check(u.path, u.dir, append(append([]string{}, u.bp.GoFiles...), u.bp.CgoFiles...), l, info)
		// Uses in the production check count objects of this check; key them alike.
		k.register(info2pkg(info, u))
		count(info, files)
		if len(u.bp.TestGoFiles) > 0 {
			info := newInfo()
			names := append(append(append([]string{}, u.bp.GoFiles...), u.bp.CgoFiles...), u.bp.TestGoFiles...)
			tp, files := l.check(u.path, u.dir, names, l, info)
			u.test = tp
			k.register(tp)
			var tfiles []*ast.File
			for _, f := range files {
				if strings.HasSuffix(fset.Position(f.Pos()).Filename, "_test.go") {
					tfiles = append(tfiles, f)
				}
			}
			count(info, tfiles)
			l.add(tp)
		}
		if len(u.bp.XTestGoFiles) > 0 {
			info := newInfo()
			tp := u.test
			if tp == nil {
				tp = u.prod
			}
			xp, files := l.check(u.path+"_test", u.dir, append([]string{}, u.bp.XTestGoFiles...), testImporter{l, u.path, tp}, info)
			u.xtest = xp
			k.register(xp)
			count(info, files)
			l.add(xp)
		}
	}

	// Declarations of the module, with their kinds as the lenses see them.
	decls := map[string]bool{}
	// Keys the external test package declares, and those the package declares: a name in both
	// stands for two declarations under one key.
	var inXTest, inPack map[string]bool
	declare := func(p *types.Package, seen map[string]bool) {
		if p == nil {
			return
		}
		path := normPath(p.Path())
		for _, name := range p.Scope().Names() {
			obj := p.Scope().Lookup(name)
			if s := k.key(obj); s != "" {
				decls[s] = true
				seen[s] = true
			}
			tn, ok := obj.(*types.TypeName)
			if !ok || tn.IsAlias() {
				continue
			}
			if n, ok := tn.Type().(*types.Named); ok {
				for i := 0; i < n.NumMethods(); i++ {
					decls["M\t"+path+"\t"+name+"\t"+n.Method(i).Name()] = true
					seen["M\t"+path+"\t"+name+"\t"+n.Method(i).Name()] = true
				}
			}
			switch u := tn.Type().Underlying().(type) {
			case *types.Interface:
				for i := 0; i < u.NumExplicitMethods(); i++ {
					decls["M\t"+path+"\t"+name+"\t"+u.ExplicitMethod(i).Name()] = true
					seen["M\t"+path+"\t"+name+"\t"+u.ExplicitMethod(i).Name()] = true
				}
			case *types.Struct:
				for i := 0; i < u.NumFields(); i++ {
					if f := u.Field(i); !f.Embedded() {
						decls["D\t"+path+"\t"+name+"\t"+f.Name()] = true
						seen["D\t"+path+"\t"+name+"\t"+f.Name()] = true
					}
				}
			}
		}
	}
	for _, u := range units {
		inXTest, inPack = map[string]bool{}, map[string]bool{}
		declare(u.prod, inPack)
		declare(u.test, inPack)
		declare(u.xtest, inXTest)
		var twice []string
		for s := range inXTest {
			if inPack[s] {
				twice = append(twice, s)
			}
		}
		sort.Strings(twice)
		for _, s := range twice {
			fmt.Fprintf(out, "X\t%s\n", s)
		}
	}

	other, clash := otherConfigUses(fset, units, decls)
	var clashes []string
	for s := range clash {
		clashes = append(clashes, s)
	}
	sort.Strings(clashes)
	for _, s := range clashes {
		fmt.Fprintf(out, "C\t%s\n", s)
	}
	var keys []string
	for s := range decls {
		keys = append(keys, s)
	}
	sort.Strings(keys)
	var hostFiles []string
	for f := range l.hostFile {
		hostFiles = append(hostFiles, f)
	}
	sort.Strings(hostFiles)
	for _, f := range hostFiles {
		fmt.Fprintf(out, "H\t%s\n", f)
	}
	for _, p := range l.stdVendor {
		fmt.Fprintf(out, "SV\t%s\n", p)
	}
	for _, s := range keys {
		fmt.Fprintf(out, "R\t%s\t%d\t%d\n", s, host[s], other[s])
	}

	// Named types and interfaces of every package loaded.
	type named struct {
		key string
		n   *types.Named
	}
	var tys, intfcs []named
	// Every version of a named type, by key.
	versions := map[string][]*types.Named{}
	explicit := map[string][]named{} // interface method name -> interfaces declaring it
	seenKey := map[string]bool{}
	// The predeclared error interface, which the builtin package declares.
	if e, ok := types.Universe.Lookup("error").Type().(*types.Named); ok {
		intfcs = append(intfcs, named{"T\tbuiltin\terror", e})
		explicit["Error"] = append(explicit["Error"], named{"T\tbuiltin\terror", e})
	}
	for _, p := range l.packs {
		if p == nil {
			continue
		}
		path := normPath(p.Path())
		for _, name := range p.Scope().Names() {
			tn, ok := p.Scope().Lookup(name).(*types.TypeName)
			if !ok || tn.IsAlias() {
				continue
			}
			n, ok := tn.Type().(*types.Named)
			if !ok {
				continue
			}
			s := "T\t" + path + "\t" + name
			versions[s] = append(versions[s], n)
			if seenKey[s] {
				continue
			}
			seenKey[s] = true
			if n.TypeParams().Len() > 0 {
				fmt.Fprintf(out, "G\t%s\n", s)
				continue
			}
			if it, ok := n.Underlying().(*types.Interface); ok {
				if !it.IsMethodSet() || it.NumMethods() == 0 {
					continue
				}
				intfcs = append(intfcs, named{s, n})
				for i := 0; i < it.NumExplicitMethods(); i++ {
					m := it.ExplicitMethod(i).Name()
					explicit[m] = append(explicit[m], named{s, n})
				}
				continue
			}
			tys = append(tys, named{s, n})
		}
	}
	implements1 := func(t, i *types.Named) bool {
		it, ok := i.Underlying().(*types.Interface)
		if !ok {
			return false
		}
		return types.Implements(t, it) || types.Implements(types.NewPointer(t), it)
	}
	implements := func(t, i named) bool {
		ts, is := versions[t.key], versions[i.key]
		if len(ts) == 0 {
			ts = []*types.Named{t.n}
		}
		if len(is) == 0 {
			is = []*types.Named{i.n}
		}
		for _, tv := range ts {
			for _, iv := range is {
				if implements1(tv, iv) {
					return true
				}
			}
		}
		return false
	}
	inMod := func(s string) bool {
		path := strings.Split(s, "\t")[1]
		return path == modPath || strings.HasPrefix(path, modPath+"/")
	}

	// Methods that implement an interface method some interface declares itself.
	for _, t := range tys {
		if !inMod(t.key) {
			continue
		}
		for i := 0; i < t.n.NumMethods(); i++ {
			m := t.n.Method(i)
			for _, it := range explicit[m.Name()] {
				if implements(t, it) {
					fmt.Fprintf(out, "E\tM\t%s\t%s\t%s\n", strings.Split(t.key, "\t")[1], t.n.Obj().Name(), m.Name())
					break
				}
			}
		}
	}

	sample := func(all []named, n int) []named {
		var mod []named
		for _, x := range all {
			if inMod(x.key) {
				mod = append(mod, x)
			}
		}
		sort.Slice(mod, func(i, j int) bool { return mod[i].key < mod[j].key })
		if n >= len(mod) {
			return mod
		}
		var out []named
		for i := 0; i < n; i++ {
			out = append(out, mod[i*len(mod)/n])
		}
		return out
	}
	for _, i := range sample(intfcs, nIntfcs) {
		fmt.Fprintf(out, "IS\t%s\n", i.key)
		for _, t := range tys {
			if implements(t, i) {
				fmt.Fprintf(out, "IM\t%s\t%s\n", i.key, t.key)
			}
		}
	}
	for _, t := range sample(tys, nTys) {
		fmt.Fprintf(out, "TS\t%s\n", t.key)
		for _, i := range intfcs {
			if implements(t, i) {
				fmt.Fprintf(out, "TI\t%s\t%s\n", t.key, i.key)
			}
		}
	}
}

// The package the production check of a unit made, so that its objects get keys too.
func info2pkg(info *types.Info, u *unit) *types.Package {
	for _, obj := range info.Uses {
		if obj != nil && obj.Pkg() != nil && obj.Pkg().Path() == u.path {
			return obj.Pkg()
		}
	}
	return nil
}

// Uses of package-level functions, variables and types in the package files that build
// constraints exclude: a qualified name through an import of the declaring package, or a bare
// name of the file's own package that the file does not declare itself. Files of another package
// name (programs kept beside a package) are left out.
func otherConfigUses(fset *token.FileSet, units []*unit, decls map[string]bool) (map[string]int, map[string]bool) {
	out := map[string]int{}
	clash := map[string]bool{}
	for _, u := range units {
		for _, name := range u.bp.IgnoredGoFiles {
			f, err := parser.ParseFile(fset, filepath.Join(u.dir, name), nil, parser.SkipObjectResolution)
			if err != nil || f == nil {
				continue
			}
			own := u.bp.Name
			path := u.path
			if strings.HasSuffix(f.Name.Name, "_test") && f.Name.Name == own+"_test" {
				own = f.Name.Name
			}
			if f.Name.Name != own {
				continue
			}
			// A package-level name this file declares as another kind of declaration than the
			// package does: the files of each configuration mean their own.
			topKinds := map[string]string{}
			for _, d := range f.Decls {
				switch d := d.(type) {
				case *ast.FuncDecl:
					if d.Recv == nil {
						topKinds[d.Name.Name] = "F"
					}
				case *ast.GenDecl:
					for _, sp := range d.Specs {
						switch sp := sp.(type) {
						case *ast.TypeSpec:
							topKinds[sp.Name.Name] = "T"
						case *ast.ValueSpec:
							for _, id := range sp.Names {
								topKinds[id.Name] = "V"
							}
						}
					}
				}
			}
			for name, kind := range topKinds {
				for _, other := range []string{"F", "V", "T"} {
					if s := other + "\t" + normPath(path) + "\t" + name; other != kind && decls[s] {
						clash[s] = true
					}
				}
			}
			imports := map[string]string{}
			for _, is := range f.Imports {
				p, _ := strconv.Unquote(is.Path.Value)
				n := filepath.Base(p)
				if is.Name != nil {
					n = is.Name.Name
				}
				imports[n] = p
			}
			declared := map[*ast.Ident]bool{}
			ast.Inspect(f, func(n ast.Node) bool {
				switch d := n.(type) {
				case *ast.FuncDecl:
					declared[d.Name] = true
				case *ast.TypeSpec:
					declared[d.Name] = true
				case *ast.ValueSpec:
					for _, id := range d.Names {
						declared[id] = true
					}
				case *ast.AssignStmt:
					if d.Tok == token.DEFINE {
						for _, e := range d.Lhs {
							if id, ok := e.(*ast.Ident); ok {
								declared[id] = true
							}
						}
					}
				case *ast.Field:
					for _, id := range d.Names {
						declared[id] = true
					}
				case *ast.SelectorExpr:
					declared[d.Sel] = true
					if x, ok := d.X.(*ast.Ident); ok {
						if p, ok := imports[x.Name]; ok {
							declared[x] = true
							for _, kind := range []string{"F", "V", "T"} {
								if s := kind + "\t" + normPath(p) + "\t" + d.Sel.Name; decls[s] {
									out[s]++
								}
							}
						}
					}
				case *ast.KeyValueExpr:
					if id, ok := d.Key.(*ast.Ident); ok {
						declared[id] = true
					}
				}
				return true
			})
			ast.Inspect(f, func(n ast.Node) bool {
				id, ok := n.(*ast.Ident)
				if !ok || declared[id] || id == f.Name {
					return true
				}
				for _, kind := range []string{"F", "V", "T"} {
					if s := kind + "\t" + normPath(path) + "\t" + id.Name; decls[s] {
						out[s]++
					}
				}
				return true
			})
		}
	}
	return out, clash
}
