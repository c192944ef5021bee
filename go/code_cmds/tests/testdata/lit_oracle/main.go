// Command lit_oracle checks converted Go literals against go/constant.
//
// It reads records from the file named by its argument: a header line
// "<kind> <len> <len> ...\n" followed by that many texts, byte for byte. The kinds:
//
//	i  two integer literals with the same value
//	s  two string literals with the same value
//	r  a rune literal, then a string literal holding string(rune)
//	c  a string literal holding one byte, then a rune literal of that byte
//	m  two string literals, then one literal holding their values joined
//
// It prints "<kind> <records>" per kind and one line "FAIL ..." per record whose texts
// disagree, then "failures <n>".
package main

import (
	"bufio"
	"fmt"
	"go/constant"
	"go/token"
	"io"
	"os"
	"sort"
	"strconv"
	"strings"
)

func lit(kind token.Token, text string) (constant.Value, bool) {
	v := constant.MakeFromLiteral(text, kind, 0)
	return v, v.Kind() != constant.Unknown
}

func check(kind byte, texts []string) bool {
	switch kind {
	case 'i':
		a, ok1 := lit(token.INT, texts[0])
		b, ok2 := lit(token.INT, texts[1])
		return ok1 && ok2 && constant.Compare(a, token.EQL, b)
	case 's':
		a, ok1 := lit(token.STRING, texts[0])
		b, ok2 := lit(token.STRING, texts[1])
		return ok1 && ok2 && constant.StringVal(a) == constant.StringVal(b)
	case 'r':
		a, ok1 := lit(token.CHAR, texts[0])
		b, ok2 := lit(token.STRING, texts[1])
		if !ok1 || !ok2 {
			return false
		}
		r, _ := constant.Int64Val(a)
		return constant.StringVal(b) == string(rune(r))
	case 'c':
		a, ok1 := lit(token.STRING, texts[0])
		b, ok2 := lit(token.CHAR, texts[1])
		if !ok1 || !ok2 {
			return false
		}
		s := constant.StringVal(a)
		r, _ := constant.Int64Val(b)
		return len(s) == 1 && int64(s[0]) == r
	case 'm':
		a, ok1 := lit(token.STRING, texts[0])
		b, ok2 := lit(token.STRING, texts[1])
		m, ok3 := lit(token.STRING, texts[2])
		return ok1 && ok2 && ok3 && constant.StringVal(a)+constant.StringVal(b) == constant.StringVal(m)
	}
	return false
}

func main() {
	f, err := os.Open(os.Args[1])
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(2)
	}
	in := bufio.NewReader(f)
	counts := map[string]int{}
	failures := 0
	for {
		header, err := in.ReadString('\n')
		if err == io.EOF && header == "" {
			break
		}
		if err != nil {
			fmt.Fprintln(os.Stderr, "bad header:", err)
			os.Exit(2)
		}
		fields := strings.Fields(header)
		if len(fields) < 2 || len(fields[0]) != 1 {
			fmt.Fprintf(os.Stderr, "bad header %q\n", header)
			os.Exit(2)
		}
		texts := make([]string, 0, len(fields)-1)
		for _, l := range fields[1:] {
			n, err := strconv.Atoi(l)
			if err != nil || n < 0 {
				fmt.Fprintf(os.Stderr, "bad length %q\n", l)
				os.Exit(2)
			}
			buf := make([]byte, n)
			if _, err := io.ReadFull(in, buf); err != nil {
				fmt.Fprintln(os.Stderr, "short record:", err)
				os.Exit(2)
			}
			texts = append(texts, string(buf))
		}
		counts[fields[0]]++
		if !check(fields[0][0], texts) {
			failures++
			if failures <= 20 {
				fmt.Printf("FAIL %s %q\n", fields[0], texts)
			}
		}
	}
	kinds := make([]string, 0, len(counts))
	for k := range counts {
		kinds = append(kinds, k)
	}
	sort.Strings(kinds)
	for _, k := range kinds {
		fmt.Printf("%s %d\n", k, counts[k])
	}
	fmt.Printf("failures %d\n", failures)
}
