# Shared by run.sh and test.sh: installs the Debian packages the build needs and builds.

VORNEL_PACKAGES=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-translations-l10n fonts-noto-cjk
    libpng-dev libjpeg-dev libtiff-dev libdeflate-dev libicu-dev libgtest-dev libcups2-dev
    cups-daemon cups-client cups-filters cups-ipp-utils
    poppler-utils ghostscript mupdf-tools qpdf
    librsvg2-bin dpkg-dev file binutils desktop-file-utils groff-base xvfb x11-utils
    libxcb1-dev openbox xdotool
)

vornel_install_packages() {
    local missing=()
    for package in "${VORNEL_PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

# vornel_build BUILD_DIR [cmake options...]: configures and builds everything.
vornel_build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
    cmake --build "$dir" -j"$(nproc)"
}

# vornel_build_programs BUILD_DIR: configures and builds the three programs only.
vornel_build_programs() {
    cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build "$1" -j"$(nproc)" --target Vornel Vornel_VCL vornel-impose
}
