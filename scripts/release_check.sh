#!/usr/bin/env bash
# Builds the programs as they ship (scripts/build_release.sh, which scripts/run.sh uses too) and
# runs each once as a new user would: `bees --help`, one `bees hook` call with a Claude Code
# payload, and the desktop program on a display of its own, its window found and closed with
# Ctrl+Q. The test builds link the modules as shared libraries; this is where the static link
# (initialisation order, clashing symbols) is started at all. JOBS caps the build's jobs.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/build_release.sh
bin=$root/build/release/bin

work=$(mktemp -d)
xvfb=
program=
finish() {
  if [ -n "$program" ]; then kill -9 "$program" 2>/dev/null || true; fi
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
fail() {
  echo "release check: $*" >&2
  for f in "$work"/*.txt; do [ -s "$f" ] && { echo "--- $(basename "$f")"; cat "$f"; }; done >&2
  exit 1
}

# A home of its own, as a new user has it.
export HOME=$work/home BEES_HOME=$work/home/.nuvrin-bees BEES_HIVE=$work/hive
unset CLAUDE_CONFIG_DIR CODEX_HOME GEMINI_CLI_HOME XDG_CONFIG_HOME
mkdir -p "$HOME"
cd "$work"

"$bin/bees" --help >help.txt 2>help-err.txt || fail "bees --help exited with $?"
grep -q "bees hook" help.txt || fail "bees --help does not name \`bees hook\`"

payload='{"session_id":"s1","transcript_path":"/t/s1.jsonl","cwd":"/work/p","hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{"command":"ls -la"},"tool_use_id":"toolu_1"}'
printf '%s' "$payload" | "$bin/bees" hook --cli claude >hook.txt 2>hook-err.txt || fail "bees hook exited with $?"
[ ! -s hook.txt ] && [ ! -s hook-err.txt ] || fail "bees hook said something"
[ "$(wc -l <"$BEES_HIVE/trace.jsonl")" = 1 ] && grep -q '"cli":"claude","tool":"Bash","command":"ls -la"' "$BEES_HIVE/trace.jsonl" ||
  fail "bees hook did not record the call: $(cat "$BEES_HIVE/trace.jsonl" 2>/dev/null)"

# The server picks a free display and writes its number once it listens.
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>display.num >xvfb.log 2>&1 &
xvfb=$!
for _ in $(seq 300); do [ -s display.num ] && break; kill -0 "$xvfb" 2>/dev/null || break; sleep 0.1; done
[ -s display.num ] || fail "Xvfb did not start: $(cat xvfb.log)"
export DISPLAY=:$(tr -d '\n' <display.num)

"$bin/nuvrin_bees" >program.txt 2>program-err.txt &
program=$!
w=
for _ in $(seq 600); do
  w=$(xdotool search --all --onlyvisible --pid "$program" --name '^NuvrinCode$' 2>/dev/null | head -1) || true
  [ -n "$w" ] && break
  kill -0 "$program" 2>/dev/null || break
  sleep 0.1
done
[ -n "$w" ] || fail "the program showed no window"
# Only the press: the program quits on it, and its window can be gone before a release is sent
# to it (xdotool then fails with BadWindow, the program having quit as asked).
timeout 10 xdotool keydown --window "$w" ctrl+q || fail "xdotool could not send Ctrl+Q"
for _ in $(seq 300); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
kill -0 "$program" 2>/dev/null && fail "the program did not quit on Ctrl+Q"
status=0
wait "$program" || status=$?
program=
[ "$status" = 0 ] || fail "the program exited with status $status"
echo "release check: bees --help, bees hook and the program's window passed"
