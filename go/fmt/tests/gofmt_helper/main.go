// Formats Go files the way gofmt does, for the printer's differential tests.
//
//	main clean <list>        prints the files of the list (one path a line) that gofmt leaves as
//	                         they are
//	main format <in> <out>   formats every .go file of the folder <in> into <out> (same name);
//	                         prints "error <name>" for a file gofmt rejects
package main

import (
	"bufio"
	"bytes"
	"fmt"
	"go/format"
	"os"
	"path/filepath"
	"strings"
)

func main() {
	if len(os.Args) < 3 {
		fmt.Fprintln(os.Stderr, "usage: main clean <list> | main format <in> <out>")
		os.Exit(2)
	}
	switch os.Args[1] {
	case "clean":
		list, err := os.Open(os.Args[2])
		if err != nil {
			fmt.Fprintln(os.Stderr, err)
			os.Exit(1)
		}
		defer list.Close()
		sc := bufio.NewScanner(list)
		for sc.Scan() {
			path := strings.TrimSpace(sc.Text())
			if path == "" {
				continue
			}
			src, err := os.ReadFile(path)
			if err != nil {
				continue
			}
			if out, err := format.Source(src); err == nil && bytes.Equal(out, src) {
				fmt.Println(path)
			}
		}
	case "format":
		names, err := filepath.Glob(filepath.Join(os.Args[2], "*.go"))
		if err != nil {
			fmt.Fprintln(os.Stderr, err)
			os.Exit(1)
		}
		for _, name := range names {
			src, err := os.ReadFile(name)
			if err != nil {
				fmt.Println("error", filepath.Base(name))
				continue
			}
			out, err := format.Source(src)
			if err != nil {
				fmt.Println("error", filepath.Base(name))
				continue
			}
			if err := os.WriteFile(filepath.Join(os.Args[3], filepath.Base(name)), out, 0o644); err != nil {
				fmt.Fprintln(os.Stderr, err)
				os.Exit(1)
			}
		}
	default:
		fmt.Fprintln(os.Stderr, "unknown mode", os.Args[1])
		os.Exit(2)
	}
}
