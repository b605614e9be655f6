#!/usr/bin/env bash
# The Debian package installed and used as a user would, in a fresh Debian 12 root:
#   1. mmdebstrap makes the root from Debian's archive (the machine's own Debian sources), with Xvfb and
#      xdotool for the window; /proc and /dev/pts are bound into it;
#   2. `apt-get install ./t7k5_<version>_<arch>.deb`, which brings what the package depends on;
#   3. as a user in dialout (chroot-user-steps.sh): the simulated sensor as COM4 in the user's port map,
#      the window on a virtual display picks COM4, opens it and saves ("保存设置") into the user's folder
#      (~/.config/t7k5/comm.set); t7k5-cli reads the sensor through that comm.set; the gateway, when the
#      package has it, runs from its unit's command line with the package's configuration and stops
#      cleanly on SIGTERM;
#   4. remove: the programs go, the gateway's configuration (a conffile) stays; purge: no file the package
#      installed is left, and nothing is new since the install outside the user's home folder and apt's
#      and dpkg's own records (what the package brought stays installed, as apt leaves it).
# The root is removed afterwards, whatever happened. Needs root (chroot, mounts).
# Usage: tests/packaging/chroot-install.sh PACKAGE.deb VERSION T7K5_WINDOW_PLACES
set -euo pipefail
check_name="installed package"
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
deb=$(readlink -f "$1")
version=$2
places_tool=$3
[ "$(id -u)" -eq 0 ] || fail "the check makes a chroot: run it as root"
[ -f "$deb" ] || fail "no $deb"
user=tester

work=$(mktemp -d "${TMPDIR:-/tmp}/t7k5-chroot.XXXXXX")
root="$work/root"
mounted=()
cleanup() {
    local pid mount
    # Whatever still runs inside the root, then the mounts, then the root itself.
    for pid in $(ls /proc | grep -E '^[0-9]+$'); do
        [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ] && kill -9 "$pid" 2>/dev/null || true
    done
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        mount=${mounted[i]}
        umount "$mount" 2>/dev/null || umount -l "$mount" 2>/dev/null || true
    done
    if grep -qF " $root/" /proc/mounts; then
        echo "$check_name: $root still has mounts; left in place" >&2
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Where the window's controls lie, from the same layout tables.
QT_QPA_PLATFORM=offscreen "$places_tool" >"$work/places.txt" 2>"$work/places.err" ||
    fail "$places_tool: $(cat "$work/places.err")"

# The machine's own Debian sources: the archive the machine installs from, in either of apt's formats.
sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && grep -qE '^[^#]*(bookworm|stable)' "$file" && sources+=("$file")
done
[ ${#sources[@]} -gt 0 ] || fail "no Debian sources for bookworm in /etc/apt"

echo "-- a fresh Debian 12 root"
mmdebstrap --variant=apt --include=xvfb,xauth,xdotool bookworm "$root" "${sources[@]}" >"$work/mmdebstrap.log" 2>&1 ||
    fail "mmdebstrap: $(tail -n 20 "$work/mmdebstrap.log")"
for mount in proc dev/pts; do
    mount --bind "/$mount" "$root/$mount"
    mounted+=("$root/$mount")
done
cp /etc/resolv.conf "$root/etc/resolv.conf"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }
in_root useradd --create-home --groups dialout --shell /bin/bash "$user"

# What the root holds before the package: every path, less the places that change on their own.
snapshot() {
    (cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./sys -o -path ./run -o -path ./tmp \
        -o -path "./home/$user" -o -path ./var/cache -o -path ./var/lib/apt -o -path ./var/lib/dpkg \
        -o -path ./var/log -o -path ./root \) -prune -o -print | sort)
}
snapshot >"$work/before.txt"

echo "-- apt-get install ./$(basename "$deb")"
cp "$deb" "$root/tmp/"
# mmdebstrap leaves the root with no package lists: fetch them, as on any new machine.
in_root apt-get update -q >"$work/update.log" 2>&1 || fail "apt-get update: $(tail -n 20 "$work/update.log")"
in_root apt-get install -y -q "/tmp/$(basename "$deb")" >"$work/install.log" 2>&1 ||
    fail "apt-get install: $(tail -n 20 "$work/install.log")"
in_root dpkg-query -W -f='${Version}' t7k5 | grep -qxF "$version" || fail "t7k5 $version is not installed"
in_root dpkg -L t7k5 >"$work/files.txt"
# The root with the package and all it brought: after the purge, exactly this less the package's files.
snapshot >"$work/installed.txt"
gateway=0
[ -x "$root/usr/bin/t7k5-gateway" ] && gateway=1

echo "-- used by $user"
# The administrator links the gateway's line (a COM number in the package's configuration) in the
# service's port map; it leads to the user's COM4, where the simulated sensor will be.
gateway_link=""
if [ $gateway -eq 1 ]; then
    com=$(sed -n 's/^port = "COM\([0-9]*\)".*/\1/p' "$root/etc/t7k5/gateway.toml" | head -n 1)
    [ -n "$com" ] || fail "the package's gateway.toml names no COM port"
    gateway_link="$root/etc/t7k5/ports/com$com"
    ln -s "/home/$user/.config/t7k5/ports/com4" "$gateway_link"
fi
cp "$here/lib.sh" "$here/chroot-user-steps.sh" "$work/places.txt" "$root/tmp/"
chmod a+r "$root/tmp/lib.sh" "$root/tmp/chroot-user-steps.sh" "$root/tmp/places.txt"
if ! chroot "$root" runuser -u "$user" -- env -i HOME="/home/$user" USER="$user" LOGNAME="$user" \
    PATH=/usr/bin:/bin LANG=C.UTF-8 bash /tmp/chroot-user-steps.sh "$version" /tmp/places.txt; then
    fail "using the installed package as $user failed (above)"
fi
# The window's save landed in the user's folder, as "保存设置" writes it.
saved="$root/home/$user/.config/t7k5/comm.set"
[ -f "$saved" ] || fail "no ~/.config/t7k5/comm.set after the save"
[ "$(od -An -c "$saved" | tr -s ' ')" = " 4 , 9 6 0 0 \r \n" ] || fail "comm.set holds $(od -An -c "$saved")"
# Numbers, since the names are the root's own.
[ "$(stat -c %u "$saved")" = "$(in_root id -u "$user")" ] || fail "comm.set does not belong to $user"
[ ! -e "$root/usr/bin/comm.set" ] || fail "the save wrote /usr/bin/comm.set"

echo "-- apt-get remove, purge"
# The administrator's own link goes first: dpkg keeps what it did not install.
[ -z "$gateway_link" ] || rm -f "$gateway_link"
in_root apt-get remove -y -q t7k5 >"$work/remove.log" 2>&1 || fail "apt-get remove: $(tail -n 20 "$work/remove.log")"
for program in t7k5 t7k5-cli t7k5-sim t7k5-gateway; do
    [ ! -e "$root/usr/bin/$program" ] || fail "/usr/bin/$program is left after remove"
done
if [ $gateway -eq 1 ]; then
    [ -f "$root/etc/t7k5/gateway.toml" ] || fail "remove took the gateway's configuration, which only purge may"
fi
# What remove keeps (the conffiles) purge takes; a package that left nothing is no longer known to purge.
if in_root dpkg-query -W t7k5 >/dev/null 2>&1; then
    in_root apt-get purge -y -q t7k5 >"$work/purge.log" 2>&1 || fail "apt-get purge: $(tail -n 20 "$work/purge.log")"
fi
! in_root dpkg-query -W t7k5 >/dev/null 2>&1 || fail "dpkg still knows t7k5 after purge"

# No file of the package is left (a folder stays only when it was there before or another package
# has it), and nothing is new since the install outside the user's home folder: the programs wrote
# nothing beside themselves, and purge took the configuration.
while IFS= read -r path; do
    [ -e "$root$path" ] || [ -L "$root$path" ] || continue
    if [ -d "$root$path" ]; then
        grep -qxF ".$path" "$work/before.txt" && continue
        in_root dpkg-query -S "$path" >/dev/null 2>&1 && continue
    fi
    fail "$path of the package is left after purge"
done <"$work/files.txt"
snapshot >"$work/after.txt"
left=$(comm -13 "$work/installed.txt" "$work/after.txt")
[ -z "$left" ] || fail "new since the install and left after purge: $left"
[ -f "$saved" ] || fail "purge took the user's own comm.set"
echo "installed package: OK (installed, used by $user in dialout, removed and purged; the user's comm.set kept)"
