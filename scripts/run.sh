#!/usr/bin/env bash
# Builds the programs (release) and runs the main one; arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/setup.sh
bash scripts/build_release.sh
if [ -x build/release/bin/nuvrin_bees ]; then
  exec build/release/bin/nuvrin_bees "$@"
fi
exec build/release/bin/bees "$@"
