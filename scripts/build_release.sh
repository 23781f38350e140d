#!/usr/bin/env bash
# Builds the programs as users run them: Release, our modules linked statically into each
# program, no tests, in build/release. JOBS caps the parallel jobs (default: every core).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DNB_TESTS=OFF -DNB_SHARED_LIBS=OFF >/dev/null
cmake --build build/release -j "${JOBS:-$(nproc)}" --target nuvrin_bees bees
