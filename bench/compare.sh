#!/usr/bin/env bash
# Runs ImageMagick, libvips and Pillow side by side with vornel-impose on the benchmark's pages,
# and prints each tool's wall time as a ratio to vornel-impose:
#   bench/compare.sh [--pages N] [SET...]
#
# The jobs are the benchmark's, the same for every tool: the saddle-stitch spreads of the first
# N pages (default 64; 2 and 16 are the benchmark's other jobs) of each set named (default both,
# comic and flat), in the order and placement that `vornel-impose --list` gives (first page on
# the left, gutter 0), PNG pages to PNG spreads (Sub filter on every row, IDAT chunks of at most
# 65535 bytes, no other chunk; the peers compress at zlib level 7, vornel with its own encoder)
# and JPEG pages to JPEG spreads (quality 90, baseline, 4:2:0, JFIF, standard Huffman tables).
#
# How each tool runs, one spread at a time: ImageMagick (convert) and libvips (the vips command)
# as one process per spread, as a shell loop calls them; Pillow as one Python process making
# every spread in turn; vornel-impose once with -j 1 and once with its default of one worker per
# core. vips spreads its own work over threads inside each process, which its CPU time shows.
#
# What a tool cannot be told (the lines under the table describe what each wrote):
#   ImageMagick 6.9: asked for Sub (png:compression-filter=1, as -quality 71 asks too) it still
#     writes filter None on every row, and it picks its own IDAT size (32768 bytes). Its JPEG
#     matches libjpeg's byte for byte once told jpeg:dct-method=islow (its default is float).
#     Its default resource policy (256 MiB of memory) puts the pixel cache of each spread in a
#     memory-mapped file under /tmp: that is what a user gets, so it is left as it is.
#   libvips: writes a pHYs chunk even when told to strip, and JPEG without a JFIF header.
#   Pillow: chooses the row filters itself (no option for it) and writes IDAT chunks of 65536
#     bytes, one more than allowed.
# The peers' PNG spreads are checked pixel for pixel against vornel-impose's.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/prepare.sh
bench_prepare imagemagick libvips-tools python3-pil

pages=64
sets=()
while [ $# -gt 0 ]; do
    case $1 in
    --pages) pages=$2; shift 2 ;;
    *) sets+=("$1"); shift ;;
    esac
done
[ ${#sets[@]} -gt 0 ] || sets=(comic flat)

impose=$bench_build/cli/vornel-impose
magick=$(command -v magick || command -v convert-im6.q16 || command -v convert)
# Debian's python3-pil belongs to Debian's own interpreter, whatever else PATH offers.
python=/usr/bin/python3
spreads=$((pages / 2))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
results=()
notes=()

# job_pages SET FORMAT: a folder of links to the first $pages pages of one set and format.
job_pages() {
    local folder=$work/pages/$1/$2
    if [ ! -d "$folder" ]; then
        mkdir -p "$folder"
        find "$PWD/$bench_pages/$1/$2" -maxdepth 1 -type f -name "*.$2" | sort | head -n "$pages" |
            while read -r page; do ln -s "$page" "$folder/"; done
    fi
    echo "$folder"
}

# The spreads of one format as "name<TAB>left page<TAB>right page", with the pages' paths.
list_spreads() {
    local format=$1 source=$2
    "$impose" --list -f "$format" "$source" "$work" |
        awk -F'\t' -v dir="$source" '{ print $1 "\t" dir "/" $2 "\t" dir "/" $3 }'
}

run_magick() {
    local format=$1 list=$2 destination=$3 name left right
    while IFS=$'\t' read -r name left right; do
        if [ "$format" = png ]; then
            "$magick" "$left" "$right" -background white +append -strip \
                -define png:compression-level=7 -define png:compression-filter=1 \
                "PNG24:$destination/$name"
        else
            "$magick" "$left" "$right" -background white +append -strip -quality 90 \
                -sampling-factor 2x2,1x1,1x1 -define jpeg:optimize-coding=false \
                -define jpeg:dct-method=islow "$destination/$name"
        fi
    done <"$list"
}

run_vips() {
    local format=$1 list=$2 destination=$3 name left right options
    if [ "$format" = png ]; then
        options="compression=7,filter=sub,strip"
    else
        options="Q=90,subsample-mode=on,optimize-coding=false,strip"
    fi
    while IFS=$'\t' read -r name left right; do
        vips join "$left" "$right" "${destination}/${name}[${options}]" horizontal \
            --expand --background 255
    done <"$list"
}

run_pillow() {
    "$python" bench/pillow_impose.py "$2" "$1" "$3"
}

run_vornel() {
    local format=$1 destination=$3
    shift 3
    "$impose" -q -f "$format" "$@" "$source" "$destination"
}

# measure LABEL FORMAT TOOL [OPTIONS...]: runs TOOL FORMAT LIST DESTINATION [OPTIONS...] into an
# empty folder and keeps its wall and CPU time, and how its first spread was written next to
# vornel-impose's.
measure() {
    local label=$1 format=$2 tool=$3 destination=$work/out
    shift 3
    rm -rf "$destination"
    mkdir -p "$destination"
    echo "  $label, $format..." >&2
    local TIMEFORMAT='%R %U %S' wall user system
    if ! { time "$tool" "$format" "$work/list-$format" "$destination" "$@" >"$work/log" 2>&1; } \
        2>"$work/time"; then
        tail -n 5 "$work/log" >&2
        results+=("$label|$format|failed")
        return
    fi
    read -r wall user system <"$work/time"
    local written
    written=$(find "$destination" -maxdepth 1 -type f -name "*.$format" | wc -l)
    if [ "$written" -ne "$spreads" ]; then
        results+=("$label|$format|wrote $written of $spreads spreads")
        return
    fi
    results+=("$label|$format|$wall|$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')")
    [ -f "$work/reference.$format" ] || cp "$destination/1a.$format" "$work/reference.$format"
    notes+=("$set, $label, $format: $("$python" bench/describe_spread.py \
        "$destination/1a.$format" "$work/reference.$format")")
}

print_results() {
    local format=$1 jobs1 jobsN
    jobs1=$(printf '%s\n' "${results[@]}" | awk -F'|' -v f="$format" '$2 == f && $1 ~ /-j 1$/ { print $3 }')
    jobsN=$(printf '%s\n' "${results[@]}" | awk -F'|' -v f="$format" '$2 == f && $1 ~ /default jobs/ { print $3 }')
    printf '%s\n' "${results[@]}" | awk -F'|' -v f="$format" -v j1="$jobs1" -v jn="$jobsN" '
        $2 != f { next }
        NF < 4 { printf "%-34s %-5s %s\n", $1, $2, $3; next }
        { printf "%-34s %-5s %8.2f %8.2f %12.2f %12.2f\n", $1, $2, $3, $4,
              j1 ? $3 / j1 : 0, jn ? $3 / jn : 0 }'
}

im_version=$("$magick" -version | sed -n 's/^Version: ImageMagick \([^ ]*\).*/\1/p')
vips_version=$(vips --version | sed 's/^vips-//')
pillow_version=$("$python" -c 'import PIL; print(PIL.__version__)')
cores=$(nproc)

for set in "${sets[@]}"; do
    results=()
    rm -f "$work"/reference.*
    echo "Comparing on $cores cores, $spreads spreads of the $set set from $bench_pages (one run each):" >&2
    for format in png jpg; do
        source=$(job_pages "$set" "$format")
        list_spreads "$format" "$source" >"$work/list-$format"
        measure "vornel-impose -j 1" "$format" run_vornel -j 1
        measure "vornel-impose, default jobs ($cores)" "$format" run_vornel
        measure "ImageMagick $im_version (convert)" "$format" run_magick
        measure "libvips $vips_version (vips join)" "$format" run_vips
        measure "Pillow $pillow_version" "$format" run_pillow
    done
    echo
    echo "The $set set, $pages pages ($spreads spreads):"
    printf '%-34s %-5s %8s %8s %12s %12s\n' tool fmt "wall s" "CPU s" "x vornel -j1" "x vornel"
    for format in png jpg; do
        print_results "$format"
    done
done
echo
echo "x vornel -j1: wall time / vornel-impose -j 1's; x vornel: / vornel-impose's with its default"
echo "jobs. How each tool wrote its first spread:"
printf '  %s\n' "${notes[@]}"
echo
echo "Settings a tool cannot be told: ImageMagick writes filter None when asked for Sub and"
echo "picks its own IDAT size; libvips adds pHYs and writes JPEG without JFIF; Pillow picks its"
echo "own row filters and writes 65536-byte IDATs."
