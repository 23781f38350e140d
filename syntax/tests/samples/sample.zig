const std = @import("std");

// Adds two numbers.
pub fn add(a: i32, b: i32) i32 {
    return a + b;
}
