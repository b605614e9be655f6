#!/usr/bin/env bash
# The folder package (t7k5-<version>-<system>-<processor>.tar.gz) runs from where it is unpacked:
#   - one folder t7k5-<version>/ and nothing beside it: t7k5, t7k5-sim, t7k5-cli, t7k5.png, t7k5.desktop,
#     README.txt, ports/;
#   - the programs carry no run path and answer --version and --help without a display;
#   - the unpacked window, with comm.set 4,9600 beside it, opens the unpacked simulated sensor at COM4
#     through the unpacked ports/ folder and keeps running; the unpacked t7k5-cli, with no display, reads
#     the five values from the same sensor through the same comm.set and ports/ folder.
# Usage: tests/packaging/folder-package.sh PACKAGE.tar.gz VERSION
set -euo pipefail
check_name="folder package"
source "$(dirname "$0")/lib.sh"
package=$1
version=$2
folder="t7k5-$version"
[ -f "$package" ] || fail "no $package"

# One flat folder and nothing beside it.
listing=$(tar -tzf "$package")
while IFS= read -r entry; do
    case "$entry" in
    "$folder/" | "$folder/ports/") ;;
    "$folder/"*/*) fail "$entry: the package's folder has a subfolder other than ports/" ;;
    "$folder/"*) ;;
    *) fail "$entry lies outside $folder/" ;;
    esac
done <<<"$listing"
for name in t7k5 t7k5-sim t7k5-cli t7k5.png t7k5.desktop README.txt ports/; do
    grep -qxF "$folder/$name" <<<"$listing" || fail "the package has no $folder/$name"
done

work=$(mktemp -d)
cleanup() {
    stop_started
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

tar -xzf "$package" -C "$work"
unpacked="$work/$folder"

# No run path: the installed programs find Qt where the system keeps it, not in the build tree.
for program in t7k5 t7k5-sim t7k5-cli; do
    [ -x "$unpacked/$program" ] || fail "$program in the package is not executable"
    if readelf -d "$unpacked/$program" | grep -qE '\((RPATH|RUNPATH)\)'; then
        fail "$program carries a run path: $(readelf -d "$unpacked/$program" | grep -E 'RPATH|RUNPATH')"
    fi
done

# The icon: a PNG of 32 x 32 pixels (the width and height of its header chunk).
[ "$(od -An -tx1 -N8 "$unpacked/t7k5.png" | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "t7k5.png is no PNG"
[ "$(od -An -tu1 -j16 -N8 "$unpacked/t7k5.png" | tr -s ' ' | sed 's/^ //')" = "0 0 0 32 0 0 0 32" ] ||
    fail "t7k5.png is not 32 x 32"

# The desktop entry.
for line in "Type=Application" "Exec=t7k5" "Icon=t7k5" "Terminal=false" "Categories=Utility;Development;"; do
    grep -qxF "$line" "$unpacked/t7k5.desktop" || fail "t7k5.desktop has no line $line"
done
grep -qE '^Name=.+' "$unpacked/t7k5.desktop" || fail "t7k5.desktop has no Name"
grep -qE '^Comment=.+' "$unpacked/t7k5.desktop" || fail "t7k5.desktop has no Comment"

# --version and --help answer on a terminal without a display.
no_display=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
for program in t7k5 t7k5-sim t7k5-cli; do
    out=$("${no_display[@]}" "$unpacked/$program" --version 2>"$work/$program.err") ||
        fail "$program --version failed: $(cat "$work/$program.err")"
    [ "$out" = "$program $version" ] || fail "$program --version printed '$out', not '$program $version'"
    out=$("${no_display[@]}" "$unpacked/$program" --help 2>"$work/$program.err") ||
        fail "$program --help failed: $(cat "$work/$program.err")"
    [[ "$out" == "Usage: "* ]] || fail "$program --help printed no usage: $out"
done

# The unpacked simulated sensor at COM4 in the unpacked port map.
"$unpacked/t7k5-sim" --ports "$unpacked/ports" --com 4 >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
started "$sim_pid"
if ! wait_for "grep -q '^ready ' '$work/sim.out'" 100; then
    fail "the simulated sensor did not start: $(cat "$work/sim.err")"
fi
read -r _ device link <"$work/sim.out"
[ "$link" = "$unpacked/ports/com4" ] || fail "the simulated sensor linked $link, not $unpacked/ports/com4"
[ "$(readlink -f "$link")" = "$(readlink -f "$device")" ] || fail "$link does not lead to $device"

# The unpacked window with comm.set 4,9600 beside it, started from another folder and with no port map
# named in the environment: it must find both beside itself.
printf '4,9600\r\n' >"$unpacked/comm.set"
(cd "$work" && exec env -u T7K5_PORTS_DIR QT_QPA_PLATFORM=offscreen "$unpacked/t7k5" >"$work/t7k5.out" 2>"$work/t7k5.err") &
app_pid=$!
started "$app_pid"

if ! wait_for "holds_file $app_pid '$device'" 100; then
    kill -0 "$app_pid" 2>/dev/null || fail "the window ended: $(cat "$work/t7k5.err")"
    fail "the window did not open $device (COM4): $(cat "$work/t7k5.err")"
fi
sleep 1
kill -0 "$app_pid" 2>/dev/null || fail "the window ended within a second of opening $device: $(cat "$work/t7k5.err")"
holds_file "$app_pid" "$device" || fail "the window let go of $device within a second"
kill -0 "$sim_pid" 2>/dev/null || fail "the simulated sensor ended: $(cat "$work/sim.err")"

# The unpacked t7k5-cli, with no display, reads the same sensor through the same comm.set and ports/ once
# the window has let go of the port.
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
out=$(cd "$work" && "${no_display[@]}" -u T7K5_PORTS_DIR "$unpacked/t7k5-cli" read --format csv 2>"$work/cli.err") ||
    fail "t7k5-cli read failed: $(cat "$work/cli.err")"
is_right_reading "$out" || fail "t7k5-cli read printed no right reading: $out"

# Stop the simulated sensor; it removes its link on the way out.
kill "$sim_pid"
sim_status=0
wait "$sim_pid" || sim_status=$?
[ "$sim_status" -eq 0 ] || fail "the simulated sensor ended with status $sim_status: $(cat "$work/sim.err")"
[ ! -e "$link" ] && [ ! -L "$link" ] || fail "the simulated sensor left its link $link behind"
started_pids=()
echo "folder package: OK"
