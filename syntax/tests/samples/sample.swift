import Foundation

// A greeting.
func greet(name: String) -> String {
    let count = 42
    return "Hello, \(name) \(count)"
}
