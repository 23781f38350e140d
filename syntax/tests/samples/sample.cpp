#include <vector>

namespace demo {
// Sum of a vector.
template <typename T>
T sum(const std::vector<T>& v) {
    T total{};
    for (auto x : v) total += x;
    return total;
}
}  // namespace demo
