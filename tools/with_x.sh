#!/usr/bin/env bash
# with_x.sh COMMAND [ARGS...]: runs COMMAND on a real X server with a window manager, as a
# user's desktop has them: Xvfb on a free display with openbox managing its windows. Qt draws
# through xcb there. Both are stopped afterwards, whatever COMMAND did; its exit status is
# passed on.
set -euo pipefail

# How long the server and the window manager may take to come up, in seconds.
readonly startup_limit=30

scratch=$(mktemp -d)
xvfb_pid=
openbox_pid=
stop_x() {
    local pid
    for pid in $openbox_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$scratch"
}
trap stop_x EXIT
# Stopped from outside (CTest's timeout, Ctrl+C), the X server and window manager stop too.
trap 'exit 143' TERM
trap 'exit 130' INT

# Xvfb picks a free display itself and writes its number once it accepts clients.
mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" \
    >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
if ! read -r -t "$startup_limit" display <"$scratch/display"; then
    echo "with_x.sh: Xvfb did not start" >&2
    cat "$scratch/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$display"

# openbox runs its start-up command once it manages the screen, so a window made after that is
# framed: naming the check window on the root comes earlier, while the first window may still
# be missed.
mkfifo "$scratch/managing"
openbox --sm-disable --startup "sh -c 'echo up >\"$scratch/managing\"'" \
    >"$scratch/openbox.log" 2>&1 &
openbox_pid=$!
if ! read -r -t "$startup_limit" _ <>"$scratch/managing"; then
    echo "with_x.sh: openbox did not start" >&2
    cat "$scratch/openbox.log" >&2
    exit 1
fi

export QT_QPA_PLATFORM=xcb
status=0
"$@" || status=$?
exit "$status"
