# Sourced by the scripts: install_missing PACKAGE... installs with apt-get what is not installed yet
# (through sudo when not root), so a fresh Debian machine needs no hand step.
install_missing() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    # Another install running beside this one (two scripts at once) is waited for, not failed on.
    local wait=(-o DPkg::Lock::Timeout=900)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${wait[@]}" update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${wait[@]}" install -y -q --no-install-recommends "${missing[@]}"
}

# What building and testing need.
# libcli11-dev: the command-line parser of t7k5-cli and t7k5-sim.
# libmodbus-dev: the Modbus slave the command-line tool is tested against, which this project did not write.
# libtomlplusplus-dev, libmosquitto-dev: the gateway's configuration file and its MQTT client;
# libsqlite3-dev: the gateway's store of readings on disk;
# mosquitto, mosquitto-clients: the broker and the subscriber its tests run, which this project did not write;
# openssl: the certificates of the broker its TLS test runs.
# mbpoll, python3-pymodbus (with python3-serial-asyncio, which its client module imports): the Modbus TCP
# clients the gateway's Modbus TCP server is tested against, which this project did not write; pymodbus's RTU
# server is also the slave t7k5-cli is tested against beside mbpoll, on a socat pair of pseudo-terminals.
# libmicrohttpd-dev: the gateway's HTTP server (its page, API, reading stream and /metrics);
# chromium, nodejs (and npm, see install_npm): the page's test in a real headless browser (puppeteer-core from
# npm, no browser download); prometheus: promtool, which checks /metrics.
BUILD_PACKAGES=(g++ make cmake pkg-config qt6-base-dev qt6-serialport-dev libgl-dev fonts-noto-cjk libmodbus-dev libcli11-dev
    libtomlplusplus-dev libmosquitto-dev libmicrohttpd-dev libsqlite3-dev mosquitto mosquitto-clients openssl
    mbpoll python3-pymodbus python3-serial-asyncio socat chromium nodejs prometheus)

# npm: Debian packages it apart from nodejs; a nodejs from another archive brings its own, which Debian's npm
# would not install beside.
install_npm() {
    command -v npm >/dev/null 2>&1 || install_missing npm
}

# What scripts/package needs beside the build: the Debian package's tools (dpkg-shlibdeps, lintian),
# and rsvg-convert for the icon's PNG sizes.
PACKAGE_PACKAGES=(dpkg-dev lintian librsvg2-bin)
# t7k5-cli's completion is tested in the normal suite with bash-completion's helpers loaded, as in a
# user's shell.
BUILD_PACKAGES+=(bash-completion)
# The package's icon is rendered (rsvg-convert) and compared with the window's in the normal suite too.
BUILD_PACKAGES+=(librsvg2-bin)
# xvfb (xvfb-run, with xauth): the window through the gateway is tested on a virtual X display as well.
BUILD_PACKAGES+=(xvfb xauth)
# The arm64 package: Debian's cross compiler, the arm64 Qt libraries beside the machine's own (multiarch:
# `dpkg --add-architecture arm64` first, see add_foreign_architecture), the gateway's libraries for arm64,
# and qemu-user to start the programs.
ARM64_PACKAGES=(crossbuild-essential-arm64 qemu-user qt6-base-dev:arm64 qt6-serialport-dev:arm64 libgl-dev:arm64
    libtomlplusplus-dev:arm64 libmosquitto-dev:arm64 libsqlite3-dev:arm64 libmicrohttpd-dev:arm64)
# The install-and-use check's fresh Debian 12 root.
CHROOT_PACKAGES=(mmdebstrap)

# add_foreign_architecture ARCH: lets dpkg and apt install ARCH's packages beside the machine's own.
add_foreign_architecture() {
    local arch=$1
    dpkg --print-foreign-architectures | grep -qxF "$arch" && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Adding the package architecture $arch"
    "${sudo[@]}" dpkg --add-architecture "$arch"
    # The next install_missing updates the lists, with ARCH's among them.
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 update -q
}
