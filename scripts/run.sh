#!/usr/bin/env bash
# Builds the programs (release) and runs the main one; arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DNB_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target nuvrin_bees bees
if [ -x build/release/bin/nuvrin_bees ]; then
  exec build/release/bin/nuvrin_bees "$@"
fi
exec build/release/bin/bees "$@"
