#include <cstdio>

int main() {
    std::puts("bees");
    return 0;
}
