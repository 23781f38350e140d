#!/usr/bin/env bash
# Builds the benchmarks (release) and runs them: all, or the ones named (e.g. bench_hook).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
NB_SETUP_BENCH=1 bash scripts/setup.sh
# bench_program aims its clicks and wheel at where the program says its elements are, and
# bench_frame_cost reads the Factory's game time from its game report (NB_TEST_ENDPOINTS).
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DNB_TESTS=OFF -DNB_BENCH=ON -DNB_TEST_ENDPOINTS=ON >/dev/null
cmake --build build/bench -j "$(nproc)"
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  mapfile -t names < <(cd build/bench/bin && ls bench_* 2>/dev/null)
fi
for n in "${names[@]}"; do
  # "usage" names bench_usage.
  if [ ! -x "build/bench/bin/$n" ] && [ -x "build/bench/bin/bench_$n" ]; then n="bench_$n"; fi
  echo "== $n"
  "build/bench/bin/$n"
done
