# Sourced by scripts/windows: Qt 6 for Windows, cross-built with MinGW-w64 and kept in a cache folder
# outside the clone.
#
#   qt_for_windows TARBALL JOBS      prints the Qt prefix; builds it first when the cache has no sound copy
#
# qtbase comes from Debian's archive (the source of the host's qt6-base-dev, with Debian's patches, so
# that the host's Qt tools -- moc, rcc, uic -- are of the same version); qtserialport, which the archive
# does not serve for this release, from the release tarball kept in third_party/qtserialport/, whose
# checksum must match QT_SERIALPORT_SHA256.
# The copy is keyed by the Qt version and everything that shapes the build (configure options, the
# toolchain file, the serial port sources, the compiler), and checked before reuse against the manifest
# written when it was built. Installed Qt files keep absolute paths, so a copy is used where it was built.

QT_WINDOWS_VERSION=6.4.2
QT_SERIALPORT_TARBALL_NAME="qtserialport-everywhere-src-$QT_WINDOWS_VERSION.tar.xz"
# The repository's own copy, relative to its top folder (see third_party/qtserialport/README.md).
QT_SERIALPORT_TARBALL="third_party/qtserialport/$QT_SERIALPORT_TARBALL_NAME"
# Qt Serial Port 6.4.2 as released (tag v6.4.2).
QT_SERIALPORT_SHA256=682626d3ae07074df0f707dab880f1eab1c133a04d5bed688a3ec63af305ae89

# What building for Windows needs besides the normal build's packages.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix ninja-build dpkg-dev xz-utils zip unzip nsis)

# What running the Windows program under Wine on a virtual display, and driving it from outside, needs.
WINE_TEST_PACKAGES=(wine wine64 xvfb xauth xdotool xclip unzip e2fsprogs)

# Only what the programs need: Core, Gui, Widgets and the Windows platform plugin, Network for
# t7k5-cli's tcp:// and rtu+tcp:// lines (and Test, which the project's CMake asks for). No OpenGL, SQL,
# D-Bus or printing. Debian's repacked source lacks the wintab headers (tablet events); without
# Direct2D, DirectWrite 3 must go too or qwindows.dll does not link.
QT_WINDOWS_CONFIGURE=(
    -release -shared -nomake examples -nomake tests
    -no-opengl -no-dbus -no-feature-sql -no-feature-printsupport
    -no-feature-concurrent -no-feature-xml -no-feature-androiddeployqt
    -no-feature-tabletevent -no-feature-direct2d -no-feature-directwrite3
)

qt_cache_root() {
    local home=${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}
    echo "${T7K5_CACHE_DIR:-${XDG_CACHE_HOME:-$home/.cache}/t7k5}"
}

# The host's own Qt package, for its source version: with a second architecture installed beside it
# (the arm64 package build's libraries) dpkg knows qt6-base-dev once for each.
host_qt_package() {
    echo "qt6-base-dev:$(dpkg --print-architecture)"
}

# Everything the build depends on, one line each; the cache key is its checksum.
qt_build_inputs() { # serialport-sha256
    local toolchain="$root/cmake/mingw-w64-x86_64.cmake"
    echo "qt $QT_WINDOWS_VERSION"
    echo "qtbase source $(dpkg-query -W -f='${source:Package} ${source:Version}' "$(host_qt_package)")"
    echo "qtserialport $1"
    echo "configure ${QT_WINDOWS_CONFIGURE[*]}"
    echo "toolchain $(sha256sum <"$toolchain" | cut -d' ' -f1)"
    echo "compiler $(dpkg-query -W -f='${Package} ${Version}' g++-mingw-w64-x86-64-posix)"
    echo "cmake $(cmake --version | head -n 1)"
}

# Refuses a tarball whose checksum is not the release's.
check_serialport_tarball() { # tarball
    local tarball=$1
    [ -f "$tarball" ] || {
        echo "windows: no Qt Serial Port sources at $tarball" >&2
        echo "  name the tarball $QT_SERIALPORT_TARBALL_NAME with --serialport FILE or T7K5_QTSERIALPORT_TARBALL" >&2
        return 1
    }
    local sum
    sum=$(sha256sum <"$tarball" | cut -d' ' -f1)
    if [ "$sum" != "$QT_SERIALPORT_SHA256" ]; then
        echo "windows: $tarball has checksum $sum, not that of $QT_SERIALPORT_TARBALL_NAME ($QT_SERIALPORT_SHA256)" >&2
        return 1
    fi
}

# What a finished Qt build must hold for the programs to be built against it.
QT_CACHE_REQUIRED_FILES=(
    bin/qt-cmake bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll bin/Qt6Network.dll bin/Qt6SerialPort.dll
    plugins/platforms/qwindows.dll lib/cmake/Qt6/qt.toolchain.cmake lib/cmake/Qt6SerialPort/Qt6SerialPortConfig.cmake
)

# A cached copy is sound when it was built for these inputs at this very place and no installed file
# has changed since.
qt_cache_sound() { # prefix inputs-text
    local prefix=$1
    [ -f "$prefix/t7k5-build-inputs.txt" ] && [ -f "$prefix/t7k5-manifest.sha256" ] || return 1
    [ "$(cat "$prefix/t7k5-build-inputs.txt")" = "$2"$'\n'"prefix $prefix" ] || return 1
    (cd "$prefix" && sha256sum --quiet --strict -c t7k5-manifest.sha256 >/dev/null 2>&1) || return 1
    local file
    for file in "${QT_CACHE_REQUIRED_FILES[@]}"; do
        [ -f "$prefix/$file" ] || return 1
    done
}

# Records what a finished build was made of and a checksum of every file it installed. The inputs are
# written last: a build cut off before that is never taken for a sound one.
seal_qt_cache() { # prefix inputs-text
    local prefix=$1
    (cd "$prefix" && find . -type f ! -name 't7k5-build-inputs.txt' ! -name 't7k5-manifest.sha256' -print0 |
        LC_ALL=C sort -z | xargs -0 sha256sum) >"$prefix/t7k5-manifest.sha256"
    printf '%s\nprefix %s\n' "$2" "$prefix" >"$prefix/t7k5-build-inputs.txt"
}

# The deb-src twin of the machine's Debian sources, for a private apt configuration: the machine's own
# is neither read for sources nor changed.
write_deb_src_sources() { # folder: writes folder/sources.list and folder/sources.d/
    local out=$1 file n=0
    mkdir -p "$out/sources.d"
    : >"$out/sources.list"
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        grep -q '^URIs:.*debian' "$file" || continue
        sed 's/^Types:.*/Types: deb-src/' "$file" >"$out/sources.d/source-$n.sources"
        n=$((n + 1))
    done
    if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$out/sources.list"
        n=$((n + 1))
    fi
    [ "$n" -gt 0 ] || {
        echo "windows: no Debian package sources in /etc/apt to fetch qtbase from" >&2
        return 1
    }
}

# Fetches and unpacks the qtbase source of the host's Qt (Debian's patches applied) into folder/qtbase.
fetch_qtbase_source() { # work-folder
    local work=$1
    local version
    version=$(dpkg-query -W -f='${source:Version}' "$(host_qt_package)")
    local apt_dir="$work/apt"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$work/download"
    write_deb_src_sources "$apt_dir"
    local apt_options=(
        -o "Dir::Etc::SourceList=$apt_dir/sources.list"
        -o "Dir::Etc::SourceParts=$apt_dir/sources.d"
        -o "Dir::State::Lists=$apt_dir/lists"
        -o "Dir::Cache=$apt_dir/cache"
        -o "APT::Sandbox::User=$(id -un)"
    )
    apt-get "${apt_options[@]}" -q update
    (cd "$work/download" && apt-get "${apt_options[@]}" -q source --download-only "qt6-base=$version")
    local dsc
    dsc=$(find "$work/download" -maxdepth 1 -name 'qt6-base_*.dsc' | head -n 1)
    [ -n "$dsc" ] || {
        echo "windows: apt-get source gave no qt6-base .dsc" >&2
        return 1
    }
    # apt-get checked the files against the archive's signed index; dpkg-source only warns that it has
    # no Debian keyring to check the .dsc's own signature with.
    dpkg-source -x "$dsc" "$work/qtbase"
}

build_qt_for_windows() { # prefix tarball jobs work-folder
    local prefix=$1 tarball=$2 jobs=$3 work=$4
    rm -rf "$prefix" "$work"
    mkdir -p "$prefix" "$work"
    fetch_qtbase_source "$work"
    # The toolchain file is kept with the Qt it built: the Qt's own toolchain file names it.
    cp "$root/cmake/mingw-w64-x86_64.cmake" "$prefix/t7k5-mingw-w64-x86_64.cmake"
    mkdir -p "$work/build-qtbase" "$work/build-qtserialport"
    (cd "$work/build-qtbase" &&
        "$work/qtbase/configure" -prefix "$prefix" -xplatform win32-g++ \
            -device-option CROSS_COMPILE=x86_64-w64-mingw32- -qt-host-path /usr \
            "${QT_WINDOWS_CONFIGURE[@]}" -- \
            -DCMAKE_TOOLCHAIN_FILE="$prefix/t7k5-mingw-w64-x86_64.cmake" \
            -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake")
    cmake --build "$work/build-qtbase" --parallel "$jobs"
    cmake --install "$work/build-qtbase"
    tar -xJf "$tarball" -C "$work"
    (cd "$work/build-qtserialport" &&
        "$prefix/bin/qt-configure-module" "$work/qtserialport-everywhere-src-$QT_WINDOWS_VERSION")
    cmake --build "$work/build-qtserialport" --parallel "$jobs"
    cmake --install "$work/build-qtserialport"
}

qt_for_windows() { # tarball jobs
    local tarball=$1 jobs=$2
    check_serialport_tarball "$tarball" || return 1
    local inputs key cache prefix
    inputs=$(qt_build_inputs "$QT_SERIALPORT_SHA256")
    key=$(sha256sum <<<"$inputs" | cut -c1-16)
    cache=$(qt_cache_root)
    prefix="$cache/qt-$QT_WINDOWS_VERSION-windows-x86_64-$key"
    mkdir -p "$cache"
    (
        # One build at a time for one key; a second caller waits and then reuses it.
        flock 9
        if qt_cache_sound "$prefix" "$inputs"; then
            echo "windows: reusing Qt $QT_WINDOWS_VERSION for Windows in $prefix" >&2
            exit 0
        fi
        echo "windows: building Qt $QT_WINDOWS_VERSION for Windows into $prefix ($jobs jobs)" >&2
        local work="$cache/work-$key"
        build_qt_for_windows "$prefix" "$tarball" "$jobs" "$work" >&2
        seal_qt_cache "$prefix" "$inputs"
        rm -rf "$work"
    ) 9>"$cache/.lock-$key"
    echo "$prefix"
}
