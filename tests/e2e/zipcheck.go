// Checks archives with Go's archive/zip: each opens, every member reads in
// full (so its CRC is checked), and the comment is printed as hex, one line
// an archive, for the caller to compare.
package main

import (
	"archive/zip"
	"encoding/hex"
	"fmt"
	"io"
	"os"
)

func check(path string) (string, error) {
	r, err := zip.OpenReader(path)
	if err != nil {
		return "", err
	}
	defer r.Close()
	for _, f := range r.File {
		in, err := f.Open()
		if err != nil {
			return "", fmt.Errorf("%s: %v", f.Name, err)
		}
		_, err = io.Copy(io.Discard, in)
		in.Close()
		if err != nil {
			return "", fmt.Errorf("%s: %v", f.Name, err)
		}
	}
	return hex.EncodeToString([]byte(r.Comment)), nil
}

func main() {
	failed := false
	for _, path := range os.Args[1:] {
		comment, err := check(path)
		if err != nil {
			fmt.Printf("failed: %s: %v\n", path, err)
			failed = true
			continue
		}
		fmt.Printf("%s\n", comment)
	}
	if failed {
		os.Exit(1)
	}
}
