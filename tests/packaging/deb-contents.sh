#!/usr/bin/env bash
# What the Debian package holds, read from the .deb itself:
#   - its name, version (the project's) and architecture; dependencies computed from the programs
#     (Qt's widgets and serial port libraries among them), the CJK fonts recommended;
#   - the programs in /usr/bin with no run path, a man page for each (and for the gateway's configuration
#     file when the gateway is there) that renders without a warning and carries the version, the desktop
#     entry, the icon as SVG and as PNGs whose pixels match their folder's size, t7k5-cli's completion,
#     the copyright file in Debian's machine-readable format, changelog.gz whose newest entry is the
#     version; with the gateway: its unit and /etc/t7k5/gateway.toml as a conffile;
#   - nothing outside /usr and /etc/t7k5;
#   - when the package is for this machine's architecture: every program answers --version with the version.
# Usage: tests/packaging/deb-contents.sh PACKAGE.deb VERSION ARCHITECTURE
set -euo pipefail
check_name="deb contents"
source "$(dirname "$0")/lib.sh"
deb=$1
version=$2
arch=$3
[ -f "$deb" ] || fail "no $deb"
[ "$(basename "$deb")" = "t7k5_${version}_${arch}.deb" ] || fail "$deb is not named t7k5_${version}_${arch}.deb"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = t7k5 ] || fail "the package is named $(field Package)"
[ "$(field Version)" = "$version" ] || fail "the package's version is $(field Version), not $version"
[ "$(field Architecture)" = "$arch" ] || fail "the package is for $(field Architecture), not $arch"
depends=$(field Depends)
for library in libc6 libqt6core6 libqt6widgets6 libqt6serialport6; do
    grep -qE "(^|, )$library( \(|,|$)" <<<"$depends" || fail "Depends lacks $library: $depends"
done
[ "$(field Recommends)" = "fonts-noto-cjk" ] || fail "Recommends is '$(field Recommends)'"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
root="$work/root"

# Nothing outside /usr and /etc/t7k5.
while IFS= read -r path; do
    case "$path" in
    . | ./usr | ./usr/* | ./etc | ./etc/t7k5 | ./etc/t7k5/*) ;;
    *) fail "the package installs $path, outside /usr and /etc/t7k5" ;;
    esac
done < <(cd "$root" && find . -mindepth 0 | sort)

programs=(t7k5 t7k5-cli t7k5-sim)
man_pages=(man1/t7k5.1 man1/t7k5-cli.1 man1/t7k5-sim.1)
gateway=0
if [ -e "$root/usr/bin/t7k5-gateway" ]; then
    gateway=1
    programs+=(t7k5-gateway)
    man_pages+=(man1/t7k5-gateway.1 man5/t7k5-gateway.toml.5)
fi
[ "$(ls "$root/usr/bin" | sort | tr '\n' ' ')" = "$(printf '%s\n' "${programs[@]}" | sort | tr '\n' ' ')" ] ||
    fail "/usr/bin holds $(ls "$root/usr/bin" | tr '\n' ' '), not ${programs[*]}"
for program in "${programs[@]}"; do
    [ -x "$root/usr/bin/$program" ] || fail "/usr/bin/$program is not executable"
    ! readelf -d "$root/usr/bin/$program" | grep -qE '\((RPATH|RUNPATH)\)' || fail "$program carries a run path"
done

# Man pages: one for each, with the version in the header, and no warning from man's own check.
for page in "${man_pages[@]}"; do
    file="$root/usr/share/man/$page.gz"
    [ -f "$file" ] || fail "no man page /usr/share/man/$page.gz"
    header=$(zcat "$file" | grep -m1 '^\.TH ')
    [[ "$header" == *"\"t7k5 $version\""* ]] || fail "$page's header does not carry t7k5 $version: $header"
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 >/dev/null) ||
        fail "$page does not render: $warnings"
    [ -z "$warnings" ] || fail "$page renders with warnings: $warnings"
done

# The desktop entry and the icon.
desktop="$root/usr/share/applications/t7k5.desktop"
for line in "Type=Application" "Exec=t7k5" "Icon=t7k5" "Terminal=false"; do
    grep -qxF "$line" "$desktop" || fail "t7k5.desktop has no line $line"
done
grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/t7k5.svg" || fail "no scalable icon"
for size in 16 22 24 32 48 64 128 256; do
    png="$root/usr/share/icons/hicolor/${size}x${size}/apps/t7k5.png"
    [ -f "$png" ] || fail "no ${size}x${size} icon"
    [ "$(od -An -tx1 -N8 "$png" | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "the ${size}x${size} icon is no PNG"
    # The width and height in the header chunk, as 32-bit big-endian numbers.
    read -r width height < <(od -An -tu4 --endian=big -j16 -N8 "$png")
    [ "$width x $height" = "$size x $size" ] || fail "the ${size}x${size} icon is $width x $height"
done

grep -q '^complete -F _t7k5_cli t7k5-cli$' "$root/usr/share/bash-completion/completions/t7k5-cli" ||
    fail "no completion for t7k5-cli"

# Debian's documents.
copyright="$root/usr/share/doc/t7k5/copyright"
head -n1 "$copyright" | grep -qxF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in Debian's machine-readable format"
newest=$(zcat "$root/usr/share/doc/t7k5/changelog.gz" | head -n1)
[[ "$newest" == "t7k5 ($version) "* ]] || fail "the changelog's newest entry is '$newest', not $version"

# The gateway's service and its configuration, a conffile.
if [ $gateway -eq 1 ]; then
    [ -f "$root/usr/lib/systemd/system/t7k5-gateway.service" ] || fail "no unit for t7k5-gateway"
    [ -f "$root/etc/t7k5/gateway.toml" ] || fail "no /etc/t7k5/gateway.toml"
    grep -qxF /etc/t7k5/gateway.toml "$work/control/conffiles" || fail "/etc/t7k5/gateway.toml is no conffile"
    unit="$root/usr/lib/systemd/system/t7k5-gateway.service"
    grep -qxF 'ExecStart=/usr/bin/t7k5-gateway --config /etc/t7k5/gateway.toml' "$unit" ||
        fail "the unit does not start /usr/bin/t7k5-gateway with /etc/t7k5/gateway.toml"
    grep -q '^Documentation=man:t7k5-gateway(1)' "$unit" || fail "the unit names no man page"
    [ -d "$root/etc/t7k5/ports" ] || fail "no /etc/t7k5/ports for the service's port map"
    for script in postinst postrm; do
        [ -x "$work/control/$script" ] || fail "no $script, which tells systemd of the unit"
        sh -n "$work/control/$script" || fail "$script is no shell script"
    done
fi

# The version every program reports, when this machine can run them.
if [ "$arch" = "$(dpkg --print-architecture)" ]; then
    for program in "${programs[@]}"; do
        out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/$program" --version 2>&1) ||
            fail "$program --version failed: $out"
        [ "$out" = "$program $version" ] || fail "$program --version printed '$out', not '$program $version'"
    done
    if [ $gateway -eq 1 ]; then
        out=$("$root/usr/bin/t7k5-gateway" --check-config --config "$root/etc/t7k5/gateway.toml" 2>&1) ||
            fail "t7k5-gateway refuses the package's gateway.toml: $out"
    fi
fi
echo "deb contents ($arch): OK"
