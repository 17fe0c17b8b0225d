#!/usr/bin/env bash
# Measures Vornel's runs against the plain libpng/zlib/libjpeg-turbo floor:
#   bench/run.sh [--reps N] [--only TEXT]
# Installs what is missing, builds the release build in build/ (or VORNEL_BENCH_BUILD), makes
# the benchmark's two sets of 64 pages once into its bench-page-sets/ and runs vornel-bench on
# them.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/prepare.sh
# shellcheck disable=SC2119 # no extra packages to install
bench_prepare
exec "$bench_build/bench/vornel-bench" "$bench_pages" "$@"
