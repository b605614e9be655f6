#!/usr/bin/env bash
# The checks scripts/windows makes before it uses a cached Qt for Windows or a serial port tarball,
# on a small stand-in of a Qt build: a copy is reused only when it is whole, unchanged, built from the
# same inputs and at the same place; a tarball only when its checksum is the release's.
# Usage: qt_cache_check.sh REPOSITORY
set -uo pipefail
root=$1
source "$root/scripts/lib/windows-qt.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
result() { # name ok(0|1)
    if [ "$2" -eq 0 ]; then
        passed=$((passed + 1))
        echo "PASS   : $1"
    else
        failed=$((failed + 1))
        echo "FAIL!  : $1"
    fi
}
# The command must succeed, or must fail.
accepts() { # name command...
    local name=$1
    shift
    "$@" >/dev/null 2>&1
    result "$name" $?
}
refuses() { # name command...
    local name=$1
    shift
    ! "$@" >/dev/null 2>&1
    result "$name" $?
}

# A prefix holding the files a Qt build must have, sealed as a finished build seals it.
fresh_prefix() { # folder
    local prefix=$1 file
    rm -rf "$prefix"
    for file in "${QT_CACHE_REQUIRED_FILES[@]}" mkspecs/qconfig.pri; do
        mkdir -p "$(dirname "$prefix/$file")"
        echo "$file" >"$prefix/$file"
    done
    seal_qt_cache "$prefix" "$inputs"
}

inputs="qt $QT_WINDOWS_VERSION
configure ${QT_WINDOWS_CONFIGURE[*]}"
prefix="$work/qt"

fresh_prefix "$prefix"
accepts "a sealed build is reused" qt_cache_sound "$prefix" "$inputs"
refuses "a build from other inputs is not" qt_cache_sound "$prefix" "$inputs"$'\nconfigure -debug'

echo changed >>"$prefix/mkspecs/qconfig.pri"
refuses "a build with a changed file is not" qt_cache_sound "$prefix" "$inputs"

fresh_prefix "$prefix"
rm "$prefix/bin/Qt6SerialPort.dll"
refuses "a build that lost a file is not" qt_cache_sound "$prefix" "$inputs"

fresh_prefix "$prefix"
rm "$prefix/t7k5-build-inputs.txt"
refuses "a build cut off before it was sealed is not" qt_cache_sound "$prefix" "$inputs"

fresh_prefix "$prefix"
mv "$prefix" "$work/moved"
refuses "a build moved elsewhere is not" qt_cache_sound "$work/moved" "$inputs"

refuses "no build at all is not" qt_cache_sound "$work/none" "$inputs"

printf 'not the release' >"$work/$QT_SERIALPORT_TARBALL_NAME"
refuses "a tarball with another checksum is refused" check_serialport_tarball "$work/$QT_SERIALPORT_TARBALL_NAME"
refuses "a missing tarball is refused" check_serialport_tarball "$work/none.tar.xz"
# One qtbase in the key, the machine's own, even with another architecture's Qt installed beside it.
qtbase_line=$(qt_build_inputs "$QT_SERIALPORT_SHA256" 2>/dev/null | grep '^qtbase source ')
accepts "the build inputs name the machine's one qtbase" grep -qxE 'qtbase source qt6-base [^ ]+' <<<"$qtbase_line"

accepts "the repository's own tarball is accepted" check_serialport_tarball "$root/$QT_SERIALPORT_TARBALL"
# Its SHA256SUMS agrees with the checksum the script holds, and the archive matches both.
sums_line="$QT_SERIALPORT_SHA256  $QT_SERIALPORT_TARBALL_NAME"
accepts "SHA256SUMS names the checksum the script checks" grep -qxF "$sums_line" "$root/third_party/qtserialport/SHA256SUMS"
accepts "the archive matches SHA256SUMS" bash -c 'cd "$1" && sha256sum --quiet --strict -c SHA256SUMS' _ "$root/third_party/qtserialport"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
