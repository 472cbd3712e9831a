# What the scripts wait for and look for in the device call trace; sourced by the install and
# VM tests and by the screenshot script. POSIX sh: the VM guest sources it with busybox sh.
# shellcheck shell=sh

# Waits until TRACE shows COUNT reads of port P1, each the end of a polling tick, while the
# program PID runs. Returns 0 once it does, 1 when the program ends first, 2 after SECONDS.
# Usage: wait_for_polls TRACE PID COUNT SECONDS
wait_for_polls() {
    wait_for_polls_tries=$(($4 * 10))
    while [ "$wait_for_polls_tries" -gt 0 ]; do
        wait_for_polls_seen=$(grep -c GetDigitalPortP1 "$1" 2>/dev/null) || true
        [ "${wait_for_polls_seen:-0}" -ge "$3" ] && return 0
        kill -0 "$2" 2>/dev/null || return 1
        sleep 0.1
        wait_for_polls_tries=$((wait_for_polls_tries - 1))
    done
    return 2
}

# Succeeds when CALLS, a trace without its time column, begins with the calls of STARTUP_CALLS
# (tests/startup-calls.txt: the start on a healthy card, one call a line).
# Usage: begins_with_startup_calls CALLS STARTUP_CALLS
begins_with_startup_calls() {
    begins_with_startup_calls_expected=$(cat "$2") || return 1
    [ -n "$begins_with_startup_calls_expected" ] || return 1
    newline='
'
    case "$1" in
    "$begins_with_startup_calls_expected" | "$begins_with_startup_calls_expected$newline"*) return 0 ;;
    *) return 1 ;;
    esac
}
