#include <string>
#include <vector>

#include "bees/driver.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return bees::run(args);
}
