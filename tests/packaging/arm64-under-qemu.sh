#!/usr/bin/env bash
# The arm64 package's programs, started under qemu-user with the arm64 libraries that multiarch keeps
# beside the machine's own (/usr/lib/aarch64-linux-gnu, the loader /lib/ld-linux-aarch64.so.1):
#   - every program answers --version with the version (the window with no display, as on a headless box);
#   - the arm64 t7k5-cli reads the five values from a t7k5-sim of this machine's own architecture, through
#     a port map as COM4;
#   - the arm64 t7k5-gateway, when the package has it, accepts the package's own example configuration
#     with --check-config.
# Usage: tests/packaging/arm64-under-qemu.sh PACKAGE_arm64.deb VERSION HOST_T7K5_SIM
set -euo pipefail
check_name="arm64 under qemu"
source "$(dirname "$0")/lib.sh"
deb=$1
version=$2
host_sim=$3
command -v qemu-aarch64 >/dev/null || fail "no qemu-aarch64 (Debian qemu-user)"
[ "$(dpkg-deb -f "$deb" Architecture)" = arm64 ] || fail "$deb is not an arm64 package"

work=$(mktemp -d)
cleanup() {
    stop_started
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
dpkg-deb -x "$deb" "$work/root"
bin="$work/root/usr/bin"
arm64() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM qemu-aarch64 "$@"; }

for program in "$bin"/*; do
    name=$(basename "$program")
    file -b "$program" | grep -q 'ARM aarch64' || fail "$name is not an arm64 program: $(file -b "$program")"
    out=$(arm64 "$program" --version 2>&1) || fail "$name --version under qemu failed: $out"
    [ "$out" = "$name $version" ] || fail "$name --version printed '$out' under qemu, not '$name $version'"
done

# The machine's own simulated sensor as COM4, read by the arm64 command-line tool.
mkdir "$work/ports"
"$host_sim" --ports "$work/ports" --com 4 >"$work/sim.out" 2>"$work/sim.err" &
started $!
wait_for "grep -q '^ready ' '$work/sim.out'" 100 || fail "the simulated sensor did not start: $(cat "$work/sim.err")"
out=$(cd "$work" && T7K5_PORTS_DIR="$work/ports" arm64 "$bin/t7k5-cli" read --port COM4 --baud 9600 --format csv \
    2>"$work/cli.err") || fail "the arm64 t7k5-cli read failed: $(cat "$work/cli.err")"
is_right_reading "$out" || fail "the arm64 t7k5-cli read printed no right reading: $out"
echo "arm64 t7k5-cli read under qemu: $(sed -n 2p <<<"$out")"

if [ -e "$bin/t7k5-gateway" ]; then
    out=$(arm64 "$bin/t7k5-gateway" --check-config --config "$work/root/etc/t7k5/gateway.toml" 2>&1) ||
        fail "the arm64 t7k5-gateway refused the example configuration: $out"
    echo "arm64 t7k5-gateway --check-config under qemu: OK"
fi
echo "arm64 under qemu: OK"
