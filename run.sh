#!/usr/bin/env bash
# Installs what is missing, builds, and starts Vornel.
#   ./run.sh            the main program
#   ./run.sh vcl        the second program
#   ./run.sh cli ARGS   the command-line imposer
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh
vornel_install_packages
vornel_build_programs build >/dev/null

case "${1:-}" in
vcl) exec build/vcl/Vornel_VCL ;;
cli) shift; exec build/cli/vornel-impose "$@" ;;
*) exec build/fmx/Vornel ;;
esac
