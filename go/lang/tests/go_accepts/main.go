// Command go_accepts lists which Go files the toolchain's parser accepts.
//
// Usage: go run main.go DIR...
//
// Every .go file below each DIR (symbolic links to directories followed at
// the top) is parsed with go/parser; one line per file is printed, "ok" or
// "rejected", a tab, and the file's path.
package main

import (
	"bufio"
	"fmt"
	"go/parser"
	"go/token"
	"io/fs"
	"os"
	"path/filepath"
	"runtime"
	"sort"
	"strings"
	"sync"
)

func main() {
	var files []string
	for _, dir := range os.Args[1:] {
		root := strings.TrimSuffix(dir, "/") + "/"
		filepath.WalkDir(root, func(path string, d fs.DirEntry, err error) error {
			if err == nil && !d.IsDir() && strings.HasSuffix(path, ".go") {
				files = append(files, path)
			}
			return nil
		})
	}
	sort.Strings(files)
	accepted := make([]bool, len(files))
	var wg sync.WaitGroup
	next := make(chan int)
	for w := 0; w < runtime.NumCPU(); w++ {
		wg.Add(1)
		go func() {
			defer wg.Done()
			for i := range next {
				fset := token.NewFileSet()
				_, err := parser.ParseFile(fset, files[i], nil, parser.ParseComments|parser.SkipObjectResolution)
				accepted[i] = err == nil
			}
		}()
	}
	for i := range files {
		next <- i
	}
	close(next)
	wg.Wait()
	out := bufio.NewWriter(os.Stdout)
	defer out.Flush()
	for i, f := range files {
		status := "rejected"
		if accepted[i] {
			status = "ok"
		}
		fmt.Fprintf(out, "%s\t%s\n", status, f)
	}
}
