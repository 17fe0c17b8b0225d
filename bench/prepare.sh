# shellcheck shell=bash
# Shared by bench/run.sh and bench/compare.sh: installs what is missing, builds the release
# build and makes the benchmark's two page sets once. The build folder is build/ unless
# VORNEL_BENCH_BUILD names another.

# bench_prepare [extra Debian packages...]: sets bench_build and bench_pages.
bench_prepare() {
    source tools/setup.sh
    vornel_install_packages "$@"
    bench_build=${VORNEL_BENCH_BUILD:-build}
    echo "Building the release build in $bench_build..."
    local log
    log=$(mktemp)
    if ! vornel_build "$bench_build" >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        rm -f "$log"
        return 1
    fi
    rm -f "$log"
    bench_pages=$bench_build/bench-page-sets
    if [ ! -d "$bench_pages" ]; then
        # Made under another name and renamed when complete, so that an interrupted run
        # never leaves a partial set behind to be taken for a whole one.
        rm -rf "$bench_pages.partial"
        "$bench_build/bench/vornel-bench-pages" "$bench_pages.partial"
        mv "$bench_pages.partial" "$bench_pages"
    fi
}
