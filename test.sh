#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest: the release build with
# the windows, then the engine, the command line and the fuzz replays again under
# AddressSanitizer and UndefinedBehaviorSanitizer. A warning in the engine or a program fails
# the build. Window tests draw offscreen, except those that need a real X server and window
# manager, which tools/with_x.sh runs under Xvfb and openbox. Last, the Debian package is made
# from the release build and checked.
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh
vornel_install_packages
vornel_build build -DVORNEL_WERROR=ON
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j2

vornel_build build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNEL_SANITIZE=ON -DVORNEL_WINDOWS=OFF \
    -DVORNEL_BENCH=OFF -DVORNEL_WERROR=ON
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j2

# The Debian package of the release build, unpacked into a scratch root and checked there.
rm -rf build/package
cpack --config build/CPackConfig.cmake -G DEB -B "$PWD/build/package"
tools/check_package.sh build/package/vornel_*.deb
