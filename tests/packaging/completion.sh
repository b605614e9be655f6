#!/usr/bin/env bash
# t7k5-cli's bash completion against the built t7k5-cli, as bash runs it when a user presses Tab:
# the commands (exactly those the program's --help lists, each of them a command the program takes),
# every option that each command's --help lists, options found after other options and their values,
# and the values: COM1 .. COM16 for --port, the four rates, the formats, the port map's COM numbers for
# link and unlink, what a link names (a device, tcp://, rtu+tcp://), the parameter rows for get and set.
# With bash-completion's helpers loaded when the machine has them, and without.
# Usage: completion.sh T7K5_CLI COMPLETION_FILE
set -euo pipefail
cli=$1
completion=$2
failures=0
passed=0

# complete WORD...: what the completion offers for the command line WORD... (the last word is the one
# under the cursor), one a line, sorted.
complete_line() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _t7k5_cli t7k5-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort
}

expect() { # description expected actual
    if [ "$2" = "$3" ]; then
        passed=$((passed + 1))
    else
        failures=$((failures + 1))
        printf 'FAIL: %s\n  expected: %s\n  offered:  %s\n' "$1" "$(tr '\n' ' ' <<<"$2")" "$(tr '\n' ' ' <<<"$3")"
    fi
}
expect_within() { # description wanted-lines offered-lines: every wanted line is offered
    local missing
    missing=$(comm -23 <(sort -u <<<"$2") <(sort -u <<<"$3"))
    expect "$1" "" "$missing"
}

# The program's options as its --help lists them (an indented line that begins with the option).
help_options() { # [command]
    "$cli" ${1:+"$1"} --help | sed -n 's/^[[:space:]]\{1,\}\(-[[:alnum:]], \)\{0,1\}\(--[[:alnum:]][[:alnum:]-]*\).*/\2/p' | sort -u
}

run_cases() {
    # The commands: those the program's help lists (an indented word, then at least two blanks).
    local listed offered command
    listed=$("$cli" --help | sed -n 's/^  \([a-z][a-z-]*\)  .*/\1/p' | sort -u)
    offered=$(complete_line t7k5-cli "")
    expect "the commands the help lists" "$listed" "$offered"
    for command in $offered; do
        if "$cli" "$command" --help >/dev/null 2>&1; then
            passed=$((passed + 1))
        else
            failures=$((failures + 1))
            echo "FAIL: the completion offers '$command', which t7k5-cli does not take"
        fi
    done
    expect "commands beginning with s" "$(printf '%s\n' scan set set-address)" "$(complete_line t7k5-cli s)"
    expect "the program's own options" "$(help_options)" "$(complete_line t7k5-cli --)"

    # Every option of every command, also after other options and their values.
    for command in $listed; do
        expect "$command's options" "$(help_options "$command")" "$(complete_line t7k5-cli "$command" --)"
    done
    expect "options after an option's value" "--interval" "$(complete_line t7k5-cli --port COM4 poll --i)"
    expect "options after the values of several" "--format" \
        "$(complete_line t7k5-cli read --port COM4 --baud 9600 --timeout 800 --f)"

    # The values.
    local coms rates
    coms=$(printf 'COM%s\n' {1..16} | sort)
    rates=$(printf '%s\n' 14400 19200 4800 9600)
    expect_within "--port offers COM1 .. COM16" "$coms" "$(complete_line t7k5-cli read --port "")"
    expect "--port COM1 offers COM1 and COM10 .. COM16" "$(printf 'COM%s\n' 1 {10..16} | sort)" \
        "$(complete_line t7k5-cli read --port COM1)"
    expect "--baud offers the four rates" "$rates" "$(complete_line t7k5-cli poll --interval 1000 --baud "")"
    expect "--bauds goes on after a comma" "$(printf '9600,%s\n' 14400 19200 | sort)" \
        "$(complete_line t7k5-cli scan --bauds 9600,1)"
    expect "--format offers table, csv and json" "$(printf '%s\n' csv json table)" \
        "$(complete_line t7k5-cli params --format "")"
    expect "--address takes a number of the user's" "" "$(complete_line t7k5-cli read --address "")"
    expect "link's first argument is a COM number" "$(printf '%s\n' {1..16} | sort)" \
        "$(complete_line t7k5-cli link "")"
    expect "unlink's argument is a COM number" "$(printf '%s\n' 1 {10..16} | sort)" \
        "$(complete_line t7k5-cli unlink 1)"
    expect "get's argument is a parameter row" "$(printf '%s\n' {7..24} | sort)" "$(complete_line t7k5-cli get "")"
    expect "set's row, after an option" "$(printf '%s\n' 7 | sort)" "$(complete_line t7k5-cli set --port COM4 7)"
    expect "set's value is the user's" "" "$(complete_line t7k5-cli set 7 "")"
    expect "link names a network line too" "tcp://" "$(complete_line t7k5-cli link 9 tc)"
    expect "link names an RTU-over-TCP converter" "rtu+tcp://" "$(complete_line t7k5-cli link 9 rt)"
    local devices
    devices=$(compgen -G "/dev/ttyS*" | sort || true)
    if [ -n "$devices" ]; then
        expect_within "link's second argument is a serial device" "$devices" "$(complete_line t7k5-cli link 4 "")"
    fi
}

# The completion runs the program by the name the user typed: t7k5-cli, found on the PATH.
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
ln -s "$(readlink -f "$cli")" "$bin/t7k5-cli"
export PATH="$bin:$PATH"

echo "-- without bash-completion's helpers"
source "$completion"
run_cases
if [ -f /usr/share/bash-completion/bash_completion ]; then
    echo "-- with bash-completion's helpers"
    # bash_completion reads settings meant for an interactive shell; some of its code trips set -u.
    set +u
    source /usr/share/bash-completion/bash_completion
    source "$completion"
    run_cases
    set -u
fi
echo "completion: $passed cases right, $failures wrong"
[ "$failures" -eq 0 ]
