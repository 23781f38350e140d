#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12. Idempotent and quiet when all
# is present; called by both README commands.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config git python3 clang-14 libclang-rt-14-dev lld
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev fzf
  # core libraries
  libfmt-dev nlohmann-json3-dev libcurl4-openssl-dev libre2-dev libsodium-dev libpcre2-dev
  libcmark-gfm-dev libcmark-gfm-extensions-dev libvterm-dev portaudio19-dev libutf8proc-dev
  # sound: PortAudio's ALSA and JACK back ends, whose probe messages the program silences
  libasound2-dev libjack-jackd2-dev
  # release archives the updater unpacks; minisign signs and checks the update tests' releases
  libarchive-dev minisign
  # the real programs the terminal core's tests run in a pty
  vttest tmux ncurses-bin
  # UI toolkit: text and windowing
  libharfbuzz-dev libfreetype-dev libfontconfig-dev libunibreak-dev
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-svg-dev qtkeychain-qt6-dev
  libgl-dev libegl-dev libgl1-mesa-dri
  fonts-dejavu-core fonts-noto-cjk
  # GUI tests under a virtual display, driven like a person would; a private bus for the portal;
  # xclip reads and sets the display's primary selection for the terminal's program test
  xvfb xauth xdotool xclip dbus-daemon
  # a window manager that takes Alt+Tab itself, for the terminal switcher's program test
  openbox
  # the Secret Service: QtKeychain loads libsecret at run time; the tests run a real keyring
  libsecret-1-0 gnome-keyring libsecret-tools dbus libssl-dev
  # runtime tools the programs call; the gateway checks HTTPS providers against ca-certificates
  curl ca-certificates
  # the file manager fallback of "Show in File Manager": xdg-open on the folder
  xdg-utils
  # syntax checks of generated JavaScript in the tests
  nodejs
)

# Only the benchmarks need these: scripts/bench.sh asks for them (nginx as a fast provider
# stand-in and wrk as the load generator of bench_gateway_load; inotifywait as the watcher
# baseline of bench_terminals; xterm, htop and the X damage extension's headers for bench_idle,
# which counts the program's frames and holds its CPU against xterm's; xterm and alacritty also
# for bench_terminal, which times the same cat in them, and for bench_frame_cost, which counts
# their frames and CPU a frame under the same yes flood as the program's, and XTest's headers
# for its key presses timed from key to screen; valgrind's callgrind
# counts the instructions of bench_audio's busiest mix, a figure a loaded machine does not change).
if [ "${NB_SETUP_BENCH:-}" = 1 ]; then packages+=(nginx-light wrk inotify-tools xterm alacritty htop libxdamage-dev libxtst-dev valgrind); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# node and npm come with the machine's Node.js; Debian's own npm conflicts with it.
if ! command -v npm >/dev/null 2>&1; then missing+=(nodejs npm); fi

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm packages, each folder pinned by its lockfile: the tree-sitter runtime and grammars, and
# the test-only Anthropic SDK that checks the gateway's event streams. Install scripts never run:
# the grammar packages' ones build Node bindings (fetching headers) or regenerate parsers, and we
# use only their C sources and query files.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The benchmarks' peers come only with NB_SETUP_BENCH=1: ccusage for bench_usage, whose lockfile
# lacks the native packages of other platforms (the registry has none for that version), which
# `npm ci` refuses; `npm install` takes the same pinned versions and integrity from the lockfile.
npm_dirs=(third_party/npm gateway/tests/support/openai_sdk_check)
if [ "${NB_SETUP_BENCH:-}" = 1 ]; then npm_dirs+=(bench/usage); fi
for dir in "${npm_dirs[@]}"; do
  lock="$root/$dir/package-lock.json"
  [ -f "$lock" ] || continue
  if [ ! -f "$root/$dir/node_modules/.package-lock.json" ] || [ "$lock" -nt "$root/$dir/node_modules/.package-lock.json" ]; then
    if [ "$dir" = bench/usage ]; then
      (cd "$root/$dir" && npm install --ignore-scripts --no-save --silent --no-audit --no-fund >/dev/null)
    else
      (cd "$root/$dir" && npm ci --ignore-scripts --silent --no-audit --no-fund >/dev/null)
    fi
  fi
done
