#!/usr/bin/env bash
# Builds everything and runs every test: the console libraries and programs under
# AddressSanitizer and UndefinedBehaviorSanitizer, the GUI toolkit under a virtual X display,
# then the programs as they ship; fails when a process of the run is left running at the end.
# JOBS caps the parallel jobs (default: every core).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/setup.sh

jobs=${JOBS:-$(nproc)}
export JOBS=$jobs
# Every process of the run carries this mark, so the check at the end finds those left running.
export NB_TEST_RUN="$$.$(date +%s%N)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export GTEST_COLOR=no

status=0
failed=()
# Line tables are all a sanitizer report or a failed test needs; full debug information would
# double the compile time. The modules are shared libraries here: linked into each of the
# hundreds of test programs they would fill some 30 GB of disk.
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DNB_SHARED_LIBS=ON)

# Modules include only what the module map lets them.
python3 scripts/check_includes.py || { status=1; failed+=("the include map"); }

cmake -S . -B build/asan -G Ninja -DNB_SANITIZE=ON -DNB_GUI=OFF -DNB_BENCH=OFF "${flags[@]}" >/dev/null
cmake --build build/asan -j "$jobs"
rm -f build/asan/Testing/Temporary/LastTestsFailed.log
ctest --test-dir build/asan -j "$jobs" --output-on-failure --timeout 600 || { status=1; failed+=("sanitizer tests"); }

# The GUI stage: toolkit parts that need Qt and OpenGL, built without sanitizers. Every benchmark
# is compiled here too (not run), on the objects already built, so one that no longer builds fails.
if grep -rqs --include=CMakeLists.txt "nb_gui_tests" .; then
  cmake -S . -B build/gui -G Ninja -DNB_GUI=ON -DNB_BENCH=ON -DNB_TEST_ENDPOINTS=ON "${flags[@]}" >/dev/null
  cmake --build build/gui -j "$jobs" --target nb_gui_tests nb_benchmarks
  rm -f build/gui/Testing/Temporary/LastTestsFailed.log
  xvfb-run -a -s "-screen 0 1920x1200x24" ctest --test-dir build/gui -L gui -j "$jobs" --output-on-failure --timeout 600 || { status=1; failed+=("GUI tests"); }
fi

# The programs as they ship, linked statically, each run once.
bash scripts/release_check.sh || { status=1; failed+=("the release check"); }

# No test, program or display of the run is left running.
python3 scripts/leftovers.py "NB_TEST_RUN=$NB_TEST_RUN" || { status=1; failed+=("processes left running"); }

# The stages' output is long: what failed is said again last, where a reader of the tail sees it.
if [ $status -ne 0 ]; then
  echo "test command: FAILED: ${failed[*]}" >&2
  for log in build/asan/Testing/Temporary/LastTestsFailed.log build/gui/Testing/Temporary/LastTestsFailed.log; do
    [ -s "$log" ] && { echo "--- failed tests in ${log%%/Testing*}:"; cat "$log"; } >&2
  done
else
  echo "test command: passed"
fi
exit $status
