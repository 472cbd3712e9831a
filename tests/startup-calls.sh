# The device calls the panel makes on starting with a healthy card; sourced by the install and VM tests.
# POSIX sh: the VM guest sources it with busybox sh.

# The start-up sequence as the trace shows it without its time column: the driver, the device,
# the card's two voltages, then both outputs at 0 V and P0 at 255.
startup_calls="enableDLLmessages_OstrelInit 0 = 1
InitZentavoDevice 0 = 1
IsZentavoInitialized = 1
GetUDC = 5
GetADRefVoltage = 2.5
putDAVolt 1 0 1
putDAVolt 2 0 1
SetDigitalPortP0 255"

# Succeeds when CALLS, a trace without its time column, begins with the start-up sequence.
# Usage: begins_with_startup_calls CALLS
begins_with_startup_calls() {
    newline='
'
    case "$1" in
    "$startup_calls" | "$startup_calls$newline"*) return 0 ;;
    *) return 1 ;;
    esac
}
