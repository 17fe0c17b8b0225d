#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh
vornel_install_packages
vornel_build build
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j2
