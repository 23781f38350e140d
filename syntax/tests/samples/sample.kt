package demo.app

import kotlin.math.max

// Larger of two.
fun larger(a: Int, b: Int): Int {
    val limit = 10
    return max(a, b) + limit
}
