#!/bin/sh
# A CUPS backend that records each job: its arguments and its document, in a folder named by
# the job's id under the folder its device URI names (recorder:/FOLDER). A file in FOLDER
# changes what it does: "fail" fails the job, "stop" stops the printer, and while "hold" is
# there the job waits before it is recorded.
if [ $# -eq 0 ]; then
    echo 'direct recorder "Unknown" "Vornel recording backend"'
    exit 0
fi
folder=${DEVICE_URI#recorder:}
# A backend tells cupsd why on stderr, as the printer's state message.
if [ -e "$folder/fail" ]; then
    echo "ERROR: the recorder fails this job" >&2
    exit 1
fi
if [ -e "$folder/stop" ]; then
    echo "ERROR: the recorder stops the printer" >&2
    exit 4
fi
while [ -e "$folder/hold" ]; do
    sleep 0.05
done
part="$folder/.$1"
mkdir -p "$part"
printf '%s\n' "$1" "$2" "$3" "$4" "$5" >"$part/args"
if [ $# -ge 6 ]; then
    cat "$6" >"$part/document"
else
    cat >"$part/document"
fi
# The job's folder appears whole or not at all.
mv "$part" "$folder/$1"
