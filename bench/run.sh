#!/usr/bin/env bash
# Measures Vornel's run against the plain libpng/zlib/libjpeg-turbo floor:
#   bench/run.sh [--reps N]
# Installs what is missing, builds the release build in build/, makes the 64 benchmark pages
# once into build/bench-pages and runs vornel-bench on them.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/prepare.sh
# shellcheck disable=SC2119 # no extra packages to install
bench_prepare
exec "$bench_build/bench/vornel-bench" "$bench_pages" "$@"
