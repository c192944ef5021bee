// Reads build constraint lines the way the go command does (go/build/constraint), for the
// differential test of the build configuration's reader.
//
//	main <file>   for each line of the file prints one line: "-" when it is no constraint or
//	              does not parse, else the expression in //go:build syntax, a tab, and the
//	              // +build lines that say the same joined by "|" (or "error: ..." when there
//	              are none)
package main

import (
	"bufio"
	"fmt"
	"go/build/constraint"
	"os"
	"strings"
)

func main() {
	if len(os.Args) != 2 {
		fmt.Fprintln(os.Stderr, "usage: main <file>")
		os.Exit(2)
	}
	f, err := os.Open(os.Args[1])
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	defer f.Close()
	sc := bufio.NewScanner(f)
	for sc.Scan() {
		x, err := constraint.Parse(sc.Text())
		if err != nil {
			fmt.Println("-")
			continue
		}
		lines, err := constraint.PlusBuildLines(x)
		plus := strings.Join(lines, "|")
		if err != nil {
			plus = "error: " + err.Error()
		}
		fmt.Printf("%s\t%s\n", x.String(), plus)
	}
}
