#!/usr/bin/env bash
# Fuzzes page decoding, the whole-number reader and the writers (the PNG rows' deflate encoder,
# the JPEG written in bands, the PDF) with libFuzzer (clang, AddressSanitizer,
# UndefinedBehaviorSanitizer) for SECONDS each (default 60). Every crashing input lands in
# fuzz/crashers/TARGET/, which ./test.sh replays as an ordinary test: commit it with the fix.
#   ./fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh
vornel_install_packages clang libclang-rt-dev
seconds=${1:-60}
targets=(decode_page read_int deflate jpeg_bands write_pdf)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVORNEL_FUZZ=ON -DVORNEL_WINDOWS=OFF -DVORNEL_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

status=0
for target in "${targets[@]}"; do
    work="build-fuzz/corpus/$target"
    mkdir -p "$work"
    echo "== $target for ${seconds}s"
    "build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=4096 \
        -timeout=20 -print_final_stats=1 -artifact_prefix="fuzz/crashers/$target/" \
        "$work" "fuzz/corpus/$target" || status=1
done
exit $status
