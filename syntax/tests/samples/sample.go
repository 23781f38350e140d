package main

import "fmt"

// main greets.
func main() {
	count := 3
	fmt.Println("hello", count)
}
