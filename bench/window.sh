#!/usr/bin/env bash
# Measures how the window feels while the engine works, on the 64 comic pages (PNG) or on the
# page folder given: bench/window.sh [PAGES] [--reps N]
# Installs what is missing, builds the release build and makes the page sets as bench/run.sh
# does, then runs vornel-bench-window offscreen.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/prepare.sh
# shellcheck disable=SC2119 # no extra packages to install
bench_prepare
pages=$bench_pages/comic/png
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
    pages=$1
    shift
fi
QT_QPA_PLATFORM=offscreen LANG=ja_JP.UTF-8 exec "$bench_build/bench/window/vornel-bench-window" "$pages" "$@"
