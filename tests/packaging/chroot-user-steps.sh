#!/usr/bin/env bash
# Run by chroot-install.sh inside the fresh root, as a user in dialout, with the package installed:
#   - every program answers --version with the version;
#   - t7k5-sim serves as COM4 in the user's port map (~/.config/t7k5/ports);
#   - the window, on a virtual display (xvfb-run) with nothing saved yet, gets COM4 picked in "串口号",
#     opens the sensor's terminal, and "保存设置" saves: "系统提示" says "串口设置保存成功" and the file lands
#     in ~/.config/t7k5/comm.set (checked from outside, too);
#   - t7k5-cli read, with no port named, reads the sensor through that comm.set and port map;
#   - the gateway, when installed, runs from its unit's ExecStart and Environment with the package's
#     configuration, finds the configuration's sensor online on the line, and ends with status 0 on SIGTERM.
# Usage: chroot-user-steps.sh VERSION PLACES_FILE
set -euo pipefail
check_name="installed package, as $(id -un)"
source "$(dirname "$0")/lib.sh"
version=$1
places=$2
work=$(mktemp -d)
trap 'stop_started; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

id -nG | tr ' ' '\n' | grep -qxF dialout || fail "$(id -un) is not in dialout"
programs=(t7k5 t7k5-cli t7k5-sim)
[ -x /usr/bin/t7k5-gateway ] && programs+=(t7k5-gateway)
for program in "${programs[@]}"; do
    [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program is not /usr/bin/$program"
    out=$("$program" --version 2>&1) || fail "$program --version: $out"
    [ "$out" = "$program $version" ] || fail "$program --version printed '$out'"
done

folder="$HOME/.config/t7k5"
[ ! -e "$folder/comm.set" ] || fail "$folder/comm.set exists before the first save"
mkdir -p "$folder/ports"
# Address 100 for the window and t7k5-cli, 1 for the gateway's example configuration.
t7k5-sim --ports "$folder/ports" --com 4 --address 100,1 >"$work/sim.out" 2>"$work/sim.err" &
started $!
wait_for "grep -q '^ready ' '$work/sim.out'" 100 || fail "the simulated sensor did not start: $(cat "$work/sim.err")"
read -r _ device link <"$work/sim.out"
[ "$link" = "$folder/ports/com4" ] || fail "the simulated sensor linked $link"

# The window: pick COM4 (the fourth entry of "串口号", Combo1), then "保存设置" (cmdCom).
place() { # control field(1 x, 2 y, 3 width, 4 height)
    awk -v name="$1" -v field="$2" '$1 == name { print $(field + 1) }' "$places"
}
cat >"$work/window.sh" <<'WINDOW'
set -euo pipefail
source "$1"
work=$2
device=$3
shift 3
combo_x=$1 combo_y=$2 save_x=$3 save_y=$4
t7k5 >"$work/t7k5.out" 2>"$work/t7k5.err" &
app=$!
started "$app"
window=""
find_window() { window=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | head -n 1); [ -n "$window" ]; }
wait_for find_window 300 || fail "the window did not show: $(cat "$work/t7k5.err")"
sleep 1
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.5; }
# The list's arrow opens it; the keys pick the fourth entry.
click "$combo_x" "$combo_y"
xdotool key --delay 100 Home Down Down Down Return
wait_for "holds_file $app '$device'" 100 || fail "the window did not open $device (COM4): $(cat "$work/t7k5.err")"
click "$save_x" "$save_y"
box_found() { xdotool search --onlyvisible --name '^系统提示$' >/dev/null 2>&1; }
wait_for box_found 100 || fail "no box 系统提示 after 保存设置: $(cat "$work/t7k5.err")"
wait_for "[ -f '$HOME/.config/t7k5/comm.set' ]" 50 || fail "保存设置 wrote no ~/.config/t7k5/comm.set"
# The box's title is the same for a failed save; the file, checked below and from outside, tells which.
kill -0 "$app" || fail "the window ended after the save: $(cat "$work/t7k5.err")"
kill "$app"
wait "$app" 2>/dev/null || true
started_pids=()
echo "window: COM4 opened, 保存设置 answered in 系统提示"
WINDOW
combo_x=$(($(place Combo1 1) + $(place Combo1 3) - 6))
combo_y=$(($(place Combo1 2) + $(place Combo1 4) / 2))
save_x=$(($(place cmdCom 1) + $(place cmdCom 3) / 2))
save_y=$(($(place cmdCom 2) + $(place cmdCom 4) / 2))
xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" \
    bash "$work/window.sh" "$(dirname "$0")/lib.sh" "$work" "$device" "$combo_x" "$combo_y" "$save_x" "$save_y" ||
    fail "the window's steps failed"
[ "$(od -An -c "$folder/comm.set" | tr -s ' ')" = " 4 , 9 6 0 0 \r \n" ] ||
    fail "comm.set holds $(od -An -c "$folder/comm.set")"

# The window ended by a signal leaves Qt's lock file of the terminal it had open (/run/lock/LCK..pts_N),
# which Qt takes for stale only when it can see that the process it names is gone: a process of another
# user that has since got the same number hides that. So the reads below go to a second simulated sensor
# on a terminal of its own, linked as COM4 with t7k5-cli link, as a user would re-link an adapter.
t7k5-sim --ports "$work" --com 5 --address 100,1 >"$work/sim2.out" 2>"$work/sim2.err" &
started $!
wait_for "grep -q '^ready ' '$work/sim2.out'" 100 || fail "the second simulated sensor did not start: $(cat "$work/sim2.err")"
read -r _ device2 _ <"$work/sim2.out"
t7k5-cli link 4 "$device2" >"$work/link.out" 2>&1 || fail "t7k5-cli link 4 $device2: $(cat "$work/link.out")"
[ "$(readlink "$folder/ports/com4")" = "$device2" ] || fail "t7k5-cli link made com4 -> $(readlink "$folder/ports/com4")"

# t7k5-cli, with no port named: comm.set and the port map of the user's folder.
out=$(cd "$work" && t7k5-cli read --format csv 2>"$work/cli.err") || fail "t7k5-cli read: $(cat "$work/cli.err")"
is_right_reading "$out" || fail "t7k5-cli read printed no right reading: $out"
echo "t7k5-cli read: $(sed -n 2p <<<"$out")"

# The gateway, started as its unit starts it (its ExecStart and Environment) with the package's
# configuration, whose line the administrator has linked to the simulated sensor: it opens the line, finds
# the configuration's first sensor online, and ends with status 0 on SIGTERM.
if [ -x /usr/bin/t7k5-gateway ]; then
    unit=/usr/lib/systemd/system/t7k5-gateway.service
    exec_start=$(sed -n 's/^ExecStart=-\{0,1\}//p' "$unit" | head -n 1)
    [[ "$exec_start" == /usr/bin/t7k5-gateway* ]] || fail "the unit starts '$exec_start', not /usr/bin/t7k5-gateway"
    read -r -a command <<<"$exec_start"
    environment=()
    while IFS= read -r assignment; do environment+=("$assignment"); done < <(sed -n 's/^Environment=//p' "$unit")
    config=/etc/t7k5/gateway.toml
    sensor=$(sed -n 's/^name = "\([^"]*\)".*/\1/p' "$config" | head -n 1)
    address=$(sed -n 's/^address = \([0-9]*\).*/\1/p' "$config" | head -n 1)
    [ -n "$sensor" ] && [ -n "$address" ] || fail "no sensor in $config"
    env "${environment[@]}" "${command[@]}" >"$work/gateway.out" 2>"$work/gateway.err" &
    gateway=$!
    started "$gateway"
    wait_for "grep -qF 'sensor $sensor (address $address): online' '$work/gateway.err'" 200 ||
        fail "the gateway did not find $sensor online: $(cat "$work/gateway.err")"
    grep -q '^.*line: .* open' "$work/gateway.err" || fail "the gateway did not say its line is open: $(cat "$work/gateway.err")"
    kill -TERM "$gateway"
    status=0
    wait "$gateway" || status=$?
    [ "$status" -eq 0 ] || fail "the gateway ended with status $status on SIGTERM: $(cat "$work/gateway.err")"
    echo "gateway: ran as its unit runs it ($exec_start), $sensor online, ended on SIGTERM"
fi
echo "as $(id -un): OK"
