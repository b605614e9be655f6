# Sourced by the package checks: how they fail, wait and clean up.
# Each check sets check_name before sourcing.

fail() {
    echo "${check_name:-package}: FAILED: $*" >&2
    exit 1
}

# wait_for COMMAND TENTHS: waits up to TENTHS tenths of a second for COMMAND (a shell text) to succeed.
wait_for() {
    local tries=$2
    while [ "$tries" -gt 0 ]; do
        eval "$1" && return 0
        sleep 0.1
        tries=$((tries - 1))
    done
    return 1
}

# holds_file PID FILE: whether process PID has FILE open.
holds_file() {
    local fd
    for fd in /proc/"$1"/fd/*; do
        [ "$(readlink "$fd" 2>/dev/null)" = "$2" ] && return 0
    done
    return 1
}

# The processes a check started, ended and waited for on its way out (add with started PID).
started_pids=()
started() { started_pids+=("$1"); }
stop_started() {
    local pid
    for pid in "${started_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${started_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    started_pids=()
}

# The simulated sensor's reading in t7k5-cli's CSV: its second line is a right reading of address 100.
is_right_reading() {
    [[ "$(sed -n 2p <<<"$1")" == *,100,ok,* ]]
}
