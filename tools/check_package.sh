#!/usr/bin/env bash
# check_package.sh DEB: checks the Debian package of Vornel that `cpack -G DEB` made. It is
# unpacked with `dpkg -x` into a scratch root (never installed into the system), then:
#   - its control fields: name, version (the project's), maintainer, section, description,
#     and dependencies on the libraries the programs link and the packages they load at run time;
#   - every file it should hold, and no other: the three programs, a menu entry and an icon set
#     per window program, the manual page;
#   - the programs run from the scratch root, need no build folder and find every library;
#   - the menu entries pass desktop-file-validate and name a program and icon that exist, and
#     the window class that the program shows on an X server (Xvfb);
#   - the manual page is gzip-compressed, formats without a warning and names every option that
#     `vornel-impose --help` lists.
# Every failure is reported; the exit status is 1 if any check failed.
set -euo pipefail

if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    echo "usage: $0 PACKAGE.deb" >&2
    exit 2
fi
deb=$(realpath "$1")
repo=$(cd "$(dirname "$0")/.." && pwd)

for tool in dpkg dpkg-deb desktop-file-validate groff gzip ldd readelf strings Xvfb xprop \
    xwininfo; do
    if ! command -v "$tool" >/dev/null; then
        echo "check_package.sh: $tool is missing (tools/setup.sh installs it)" >&2
        exit 2
    fi
done

scratch=$(mktemp -d)
xvfb_pid=
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
root=$scratch/root

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
pass() {
    echo "ok: $*"
}

# --- Control fields -------------------------------------------------------------------------

field() { dpkg-deb --field "$deb" "$1"; }

version=$(sed -n 's/^project(Vornel VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
[ -n "$version" ] || fail "no project version found in $repo/CMakeLists.txt"

[ "$(field Package)" = vornel ] && pass "package name vornel" ||
    fail "package name is '$(field Package)', not vornel"
[ "$(field Version)" = "$version" ] && pass "version $version" ||
    fail "package version is '$(field Version)', the project's is '$version'"
[ "$(field Section)" = graphics ] && pass "section graphics" ||
    fail "section is '$(field Section)', not graphics"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] && pass "maintainer $(field Maintainer)" ||
    fail "maintainer '$(field Maintainer)' is not 'Name <address>'"
description=$(field Description)
[ -n "$(head -n1 <<<"$description")" ] && [ "$(wc -l <<<"$description")" -gt 1 ] &&
    pass "description with a summary and a long text" ||
    fail "description needs a summary line and a long text: '$description'"

# The names in Depends, without versions and with each alternative on its own line.
depends=$(field Depends)
depend_names=$(tr ',|' '\n\n' <<<"$depends" | sed -e 's/(.*)//' -e 's/^ *//' -e 's/ *$//' |
    sed '/^$/d')
# What dpkg-shlibdeps must have found from the linked libraries, and what the programs load
# without linking it: the Japanese font, Qt's Japanese translation, Qt's platform plugins.
for wanted in libqt6widgets libpng libjpeg libtiff libdeflate libicu libcups2 \
    fonts-noto-cjk qt6-translations-l10n qt6-qpa-plugins; do
    grep -qi "^$wanted" <<<"$depend_names" && pass "depends on $(grep -i "^$wanted" <<<"$depend_names" | head -n1)" ||
        fail "Depends names no $wanted package: $depends"
done

# --- Files ----------------------------------------------------------------------------------

dpkg -x "$deb" "$root"

sizes=(16 32 48 64 128 256)
expected=(
    usr/bin/Vornel
    usr/bin/Vornel_VCL
    usr/bin/vornel-impose
    usr/share/applications/vornel.desktop
    usr/share/applications/vornel-vcl.desktop
    usr/share/man/man1/vornel-impose.1.gz
)
for icon in vornel vornel-vcl; do
    expected+=("usr/share/icons/hicolor/scalable/apps/$icon.svg")
    for size in "${sizes[@]}"; do
        expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$icon.png")
    done
done

for file in "${expected[@]}"; do
    [ -f "$root/$file" ] || fail "$file is missing from the package"
done
unexpected=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort |
    comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
[ -z "$unexpected" ] && pass "the package holds the ${#expected[@]} files it should and no other" ||
    fail "files the package should not hold (an install rule too many, or a file this check does not know yet):
$unexpected"

owners=$(dpkg-deb --contents "$deb" | awk '$2 != "root/root" { print $2, $6 }')
[ -z "$owners" ] && pass "every file belongs to root" || fail "files not owned by root/root:
$owners"

# --- Programs -------------------------------------------------------------------------------

for program in Vornel Vornel_VCL vornel-impose; do
    binary=$root/usr/bin/$program
    [ -x "$binary" ] || { fail "usr/bin/$program is not executable"; continue; }
    # Installed programs find their libraries in the system's folders, never in a build folder.
    if readelf -d "$binary" | grep -qE 'RPATH|RUNPATH'; then
        fail "usr/bin/$program carries a library path: $(readelf -d "$binary" | grep -E 'RPATH|RUNPATH')"
    fi
    missing=$(ldd "$binary" | grep 'not found' || true)
    [ -z "$missing" ] && pass "usr/bin/$program finds every library it links" ||
        fail "usr/bin/$program misses libraries: $missing"
    build_paths=$(strings -n 8 "$binary" | grep -E "^($repo|/work/)" | head -n3 || true)
    [ -z "$build_paths" ] || fail "usr/bin/$program names paths of the build machine: $build_paths"
done

impose=$root/usr/bin/vornel-impose
if [ -x "$impose" ]; then
    shown=$("$impose" --version 2>&1) || fail "vornel-impose --version failed: $shown"
    [ "$shown" = "vornel-impose $version" ] && pass "vornel-impose --version: $shown" ||
        fail "vornel-impose --version says '$shown', not 'vornel-impose $version'"
    # A real run: the sample pages as a saddle-stitched booklet.
    mkdir "$scratch/spreads"
    if out=$("$impose" -q "$repo/examples/pages" "$scratch/spreads" 2>&1); then
        written=$(cd "$scratch/spreads" && ls | tr '\n' ' ')
        [ "$written" = "1a.png 1b.png 2a.png 2b.png " ] &&
            pass "vornel-impose imposes the sample pages: $written" ||
            fail "vornel-impose wrote '$written' from the sample pages, not 1a.png 1b.png 2a.png 2b.png"
    else
        fail "vornel-impose failed on the sample pages: $out"
    fi
fi

# The window programs start from the scratch root and keep running until they are stopped:
# their style, pictures and words are built in, and they load nothing from a build folder.
for program in Vornel Vornel_VCL; do
    binary=$root/usr/bin/$program
    [ -x "$binary" ] || continue
    status=0
    out=$(cd "$scratch" && QT_QPA_PLATFORM=offscreen timeout 3 "$binary" 2>&1) || status=$?
    [ "$status" -eq 124 ] && pass "$program starts and is still running after 3 s" ||
        fail "$program ended at start with status $status: $out"
done

# The class a desktop matches a menu entry's StartupWMClass against, as each window program
# gives it to a real X server (Xvfb, on a display of its own choosing).
window_classes=$scratch/window-classes
: >"$window_classes"
mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" \
    >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
if read -r -t 30 display <"$scratch/display"; then
    for program in Vornel Vornel_VCL; do
        binary=$root/usr/bin/$program
        [ -x "$binary" ] || continue
        (cd "$scratch" && DISPLAY=":$display" QT_QPA_PLATFORM=xcb exec "$binary") \
            >"$scratch/$program.log" 2>&1 &
        pid=$!
        class=
        for _ in $(seq 150); do
            # The second string of WM_CLASS is the class; a window without one is Qt's own.
            class=$(DISPLAY=":$display" xwininfo -root -children 2>/dev/null |
                awk '$1 ~ /^0x/ { print $1 }' |
                while read -r id; do DISPLAY=":$display" xprop -id "$id" WM_CLASS 2>/dev/null; done |
                sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p' | sort -u | tr '\n' ' ')
            [ -n "$class" ] && break
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.2
        done
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        if [ -n "$class" ]; then
            echo "$program ${class% }" >>"$window_classes"
            pass "$program shows its windows on an X server as class ${class% }"
        else
            fail "$program showed no window on Xvfb: $(cat "$scratch/$program.log")"
        fi
    done
else
    fail "Xvfb did not start: $(cat "$scratch/xvfb.log")"
fi

# --- Menu entries and icons -----------------------------------------------------------------

# entry_value FILE KEY: the value of KEY in the [Desktop Entry] group.
entry_value() {
    awk -v key="$2" '
        /^\[/ { group = $0; next }
        group == "[Desktop Entry]" && index($0, key "=") == 1 {
            print substr($0, length(key) + 2); exit
        }' "$1"
}

# png_size FILE: "WIDTHxHEIGHT" from the PNG header, or nothing when it is no PNG.
png_size() {
    [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || return 0
    local w h
    w=$(od -An -tu1 -j16 -N4 "$1" | awk '{ print (($1 * 256 + $2) * 256 + $3) * 256 + $4 }')
    h=$(od -An -tu1 -j20 -N4 "$1" | awk '{ print (($1 * 256 + $2) * 256 + $3) * 256 + $4 }')
    echo "${w}x$h"
}

for entry in vornel:Vornel vornel-vcl:Vornel_VCL; do
    name=${entry%%:*}
    program=${entry#*:}
    file=$root/usr/share/applications/$name.desktop
    [ -f "$file" ] || continue
    failures_before=$failures
    if out=$(desktop-file-validate "$file" 2>&1) && [ -z "$out" ]; then
        pass "$name.desktop passes desktop-file-validate"
    else
        fail "desktop-file-validate on $name.desktop: $out"
    fi
    for key in Name 'Name[ja]' Comment 'Comment[ja]'; do
        [ -n "$(entry_value "$file" "$key")" ] || fail "$name.desktop has no $key"
    done
    [ "$(entry_value "$file" Type)" = Application ] || fail "$name.desktop: Type is not Application"
    [ "$(entry_value "$file" Terminal)" = false ] || fail "$name.desktop: Terminal is not false"
    categories=";$(entry_value "$file" Categories)"
    [[ "$categories" == *";Graphics;"* && "$categories" == *";Publishing;"* ]] ||
        fail "$name.desktop: Categories '$categories' lacks Graphics or Publishing"
    exec_program=$(entry_value "$file" Exec | awk '{ print $1 }')
    [ "$exec_program" = "$program" ] && [ -x "$root/usr/bin/$exec_program" ] ||
        fail "$name.desktop: Exec '$exec_program' is not the installed $program"
    wm_class=$(entry_value "$file" StartupWMClass)
    shown_class=$(awk -v p="$program" '$1 == p { $1 = ""; print substr($0, 2) }' "$window_classes")
    if [ -n "$shown_class" ] && [ "$wm_class" != "$shown_class" ]; then
        fail "$name.desktop: StartupWMClass '$wm_class', but $program's windows are of class '$shown_class'"
    fi
    icon=$(entry_value "$file" Icon)
    [ "$icon" = "$name" ] || fail "$name.desktop: Icon '$icon' is not $name"
    svg=$root/usr/share/icons/hicolor/scalable/apps/$icon.svg
    [ -f "$svg" ] && grep -q '<svg' "$svg" || fail "$icon.svg is no SVG"
    for size in "${sizes[@]}"; do
        png=$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png
        [ -f "$png" ] || continue
        [ "$(png_size "$png")" = "${size}x$size" ] ||
            fail "$icon.png in ${size}x$size is '$(png_size "$png")', not a ${size}x$size PNG"
    done
    [ "$failures" -gt "$failures_before" ] ||
        pass "$name.desktop: names, comments, Exec $exec_program, Icon $icon, StartupWMClass, categories; icon in ${sizes[*]} px and SVG"
done
if cmp -s "$root/usr/share/icons/hicolor/48x48/apps/vornel.png" \
    "$root/usr/share/icons/hicolor/48x48/apps/vornel-vcl.png"; then
    fail "the two programs have the same icon"
fi

# --- Manual page ----------------------------------------------------------------------------

page=$root/usr/share/man/man1/vornel-impose.1.gz
if [ -f "$page" ]; then
    if gzip -t "$page" 2>/dev/null; then
        warnings=$(gzip -dc "$page" | groff -man -Tutf8 -ww -z 2>&1)
        [ -z "$warnings" ] && pass "vornel-impose.1 formats without warnings" ||
            fail "groff warns on vornel-impose.1: $warnings"
        # The page's text without its font changes, its minus signs as the hyphens typed.
        source=$(gzip -dc "$page" | sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g')
        for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES "PRINTING AT HOME"; do
            grep -qE "^\.SH \"?$section\"?$" <<<"$source" || fail "vornel-impose.1 has no section $section"
        done
        grep -q "Vornel $version" <<<"$source" || fail "vornel-impose.1 does not give version $version"
        # Every option that the program's help lists is described in the page.
        if [ -x "$impose" ]; then
            options=$("$impose" --help | grep -oE '(^|[ ,])--?[a-zA-Z][a-z-]*' | sed 's/^[ ,]//' |
                sort -u)
            undocumented=()
            for option in $options; do
                grep -qE "(^|[^a-zA-Z-])$option([^a-z-]|$)" <<<"$source" || undocumented+=("$option")
            done
            [ ${#undocumented[@]} -eq 0 ] &&
                pass "vornel-impose.1 describes all $(wc -w <<<"$options") options of --help" ||
                fail "vornel-impose.1 does not describe ${undocumented[*]}"
        fi
    else
        fail "vornel-impose.1.gz is not gzip-compressed"
    fi
fi

if [ "$failures" -gt 0 ]; then
    echo "check_package.sh: $failures check(s) of $(basename "$deb") failed" >&2
    exit 1
fi
echo "check_package.sh: $(basename "$deb") is complete"
