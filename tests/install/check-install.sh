#!/usr/bin/env bash
# Installs ZentavoTest as a user would, checks what lands where, and runs the installed program.
#
# Usage: check-install.sh prefix|deb BUILD_DIR BINDIR LIBRARYDIR DATADIR TRACE_CALLS
#   prefix  cmake --install BUILD_DIR into a temporary prefix (with a space in its name)
#   deb     cpack -G DEB from BUILD_DIR, the three packages' files unpacked with dpkg-deb -x and
#           their maintainer scripts run on that tree (DPKG_ROOT), as dpkg would
#   BINDIR, LIBRARYDIR, DATADIR: where the program, the device library and the desktop files
#   go below the prefix, as the build configured them.
#   TRACE_CALLS: the build's zentavo_trace_calls, which reads and checks the device call trace.
# Needs an X display (run it under xvfb-run -a); prints FAIL and the reason on a fault.
set -euo pipefail

mode="$1"
build="$2"
bindir="$3"
librarydir="$4"
datadir="$5"
trace_calls="$6"
app_id=de.zentavo.ZentavoTest
tests=$(dirname "$(dirname "$(realpath "$0")")")
# shellcheck source=SCRIPTDIR/../trace-checks.sh
. "$tests/trace-checks.sh"

work=$(mktemp -d)
program_pid=""
cleanup() {
    if [ -n "$program_pid" ]; then
        kill -KILL "$program_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

show_file() {
    echo "--- $1:" >&2
    cat "$1" >&2 || true
}

# The package must ask for the Qt runtime, its platform plugins and its SVG icon plugin (the window
# icon), but not for a package of libZentavo: it brings its own.
check_package() {
    local deb="$1" depends names paths
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    # One package name a line, without its version.
    names=$(cut -d' ' -f1 <<<"${depends//, /$'\n'}")
    for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins libqt6svg6; do
        grep -qxF "$package" <<<"$names" || fail "the package does not depend on $package"
    done
    if grep -qi zentavo <<<"$depends"; then
        fail "the package depends on its own device library: $depends"
    fi
    check_paths "$deb"
}

# Everything below /usr (and what the package configures below /etc/zentavo, given as a second
# argument): a build path or a /usr/local in the package is a fault. The link libZentavo.so.1 of
# the install folder belongs to update-alternatives, to no package.
check_paths() {
    local deb="$1" configured="${2:-}" paths
    paths=$(dpkg-deb -c "$deb" | awk '{print $6}')
    if [ -n "$configured" ]; then
        paths=$(grep -vxF -e ./etc/ -e ./etc/zentavo/ -e "./$configured" <<<"$paths")
    fi
    if grep -Ev '^\./(usr(/.*)?)?$' <<<"$paths" || grep '^\./usr/local' <<<"$paths"; then
        fail "$deb holds files outside /usr or in /usr/local (above)"
    fi
    if grep -qx "\./usr/$librarydir/libZentavo.so.1" <<<"$paths"; then
        fail "$deb holds /usr/$librarydir/libZentavo.so.1, which the alternatives manage"
    fi
}

# The comedi card: its library and example configuration, needing libcomedi0 and the program.
check_comedi_package() {
    local deb="$1" depends names paths
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    names=$(cut -d' ' -f1 <<<"${depends//, /$'\n'}")
    for package in libcomedi0 zentavo-test; do
        grep -qxF "$package" <<<"$names" || fail "the comedi package does not depend on $package"
    done
    check_paths "$deb"
    paths=$(dpkg-deb -c "$deb" | awk '{print $6}')
    for file in "usr/$librarydir/comedi/libZentavo.so.1" "usr/$datadir/doc/zentavo-test-comedi/comedi.conf"; do
        grep -qx "\./$file" <<<"$paths" || fail "the comedi package lacks /$file"
    done
}

# The network card: its library, and its configuration file as a conffile, which dpkg keeps as
# the user changed it; needing the program.
check_network_package() {
    local deb="$1" depends names paths conffile=etc/zentavo/network.conf
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    names=$(cut -d' ' -f1 <<<"${depends//, /$'\n'}")
    grep -qxF zentavo-test <<<"$names" || fail "the network package does not depend on zentavo-test"
    check_paths "$deb" "$conffile"
    paths=$(dpkg-deb -c "$deb" | awk '{print $6}')
    for file in "usr/$librarydir/network/libZentavo.so.1" "$conffile"; do
        grep -qx "\./$file" <<<"$paths" || fail "the network package lacks /$file"
    done
    rm -rf "$work/network-control"
    dpkg-deb -e "$deb" "$work/network-control"
    [ "$(cat "$work/network-control/conffiles" 2>/dev/null)" = "/$conffile" ] ||
        fail "the network package's conffiles are not /$conffile: $(cat "$work/network-control/conffiles" 2>&1)"
    dpkg-deb --fsys-tarfile "$deb" | tar -xOf - "./$conffile" | cmp -s - "$tests/../devicelib/network/network.conf" ||
        fail "the network package's /$conffile is not the library's example configuration"
}

# Where the alternative libZentavo.so.1 points in the unpacked tree (its links are absolute).
chosen_card() {
    local link="$1"
    link=$(readlink "$root$link") || return 0
    readlink "$root$link" || true
}

# Runs a package's maintainer script on the unpacked tree, as dpkg would on /.
maintainer_script() {
    local deb="$1" script="$2"
    shift 2
    rm -rf "$work/control"
    dpkg-deb -e "$deb" "$work/control"
    [ -x "$work/control/$script" ] || fail "$deb has no $script"
    DPKG_ROOT="$root" "$work/control/$script" "$@" >>"$work/scripts.log" 2>&1 ||
        { show_file "$work/scripts.log"; fail "$script $* of $deb failed"; }
}

case "$mode" in
prefix)
    prefix="$work/installed prefix"
    cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
        { show_file "$work/install.log"; fail "cmake --install failed"; }
    ;;
deb)
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
        { show_file "$work/cpack.log"; fail "cpack -G DEB failed"; }
    program_deb=("$work"/cpack/zentavo-test_*.deb)
    comedi_deb=("$work"/cpack/zentavo-test-comedi_*.deb)
    network_deb=("$work"/cpack/zentavo-test-network_*.deb)
    [ -f "${program_deb[0]}" ] && [ -f "${comedi_deb[0]}" ] && [ -f "${network_deb[0]}" ] ||
        fail "cpack did not make the three packages: $(ls "$work/cpack")"
    check_package "${program_deb[0]}"
    check_comedi_package "${comedi_deb[0]}"
    check_network_package "${network_deb[0]}"
    root="$work/root"
    mkdir -p "$root/etc/alternatives" "$root/var/lib/dpkg/alternatives"
    link="/usr/$librarydir/libZentavo.so.1"
    for deb in "${program_deb[0]}" "${comedi_deb[0]}" "${network_deb[0]}"; do
        dpkg-deb -x "$deb" "$root"
        maintainer_script "$deb" postinst configure
    done
    # The simulated card stays the default when the other cards come; each can be chosen, and
    # its removal gives the simulated card back.
    simulated="/usr/$librarydir/simulated/libZentavo.so.1"
    comedi="/usr/$librarydir/comedi/libZentavo.so.1"
    network="/usr/$librarydir/network/libZentavo.so.1"
    [ "$(chosen_card "$link")" = "$simulated" ] ||
        fail "after installing the three packages, $link is '$(chosen_card "$link")', not $simulated"
    DPKG_ROOT="$root" update-alternatives --set libZentavo.so.1 "$network" >>"$work/scripts.log"
    [ "$(chosen_card "$link")" = "$network" ] || fail "update-alternatives --set did not choose $network"
    maintainer_script "${network_deb[0]}" prerm remove
    [ "$(chosen_card "$link")" = "$simulated" ] ||
        fail "after removing the network card, $link is '$(chosen_card "$link")', not $simulated"
    DPKG_ROOT="$root" update-alternatives --set libZentavo.so.1 "$comedi" >>"$work/scripts.log"
    [ "$(chosen_card "$link")" = "$comedi" ] || fail "update-alternatives --set did not choose $comedi"
    maintainer_script "${comedi_deb[0]}" prerm remove
    [ "$(chosen_card "$link")" = "$simulated" ] ||
        fail "after removing the comedi card, $link is '$(chosen_card "$link")', not $simulated"
    # The program is run below: the loader would follow the absolute links out of the tree, to
    # this machine's /etc/alternatives, so the link goes where the alternative points instead.
    ln -sfn simulated/libZentavo.so.1 "$root$link"
    prefix="$root/usr"
    ;;
*)
    fail "unknown mode '$mode' (prefix or deb)"
    ;;
esac

program="$prefix/$bindir/ZentavoTest"
library="$prefix/$librarydir/libZentavo.so.1"
[ -x "$program" ] || fail "no program at $program"
[ -f "$library" ] || fail "no device library at $library"

# The RUNPATH entry in DYNAMIC, what `readelf -d` says of a file, if it has one.
runpath_in() {
    sed -n 's/.*Library runpath: \[\(.*\)\]$/\1/p' <<<"$1"
}

# The installed program must find its library from wherever it lies, and neither it nor the
# library may look in the current directory for anything: every RUNPATH entry is relative to
# the file's own folder (an empty or relative entry is read from the current directory).
check_runpath() {
    local file="$1" dynamic runpath entry
    dynamic=$(readelf -d "$file")
    if grep -q '(RPATH)' <<<"$dynamic"; then
        fail "$file carries an RPATH, which LD_LIBRARY_PATH cannot override"
    fi
    runpath=$(runpath_in "$dynamic")
    [ -n "$runpath" ] || return 0
    while IFS= read -r entry; do
        # shellcheck disable=SC2016 # the loader's own $ORIGIN, not a shell variable
        [[ "$entry" == '$ORIGIN' || "$entry" == '$ORIGIN/'* ]] ||
            fail "RUNPATH entry '$entry' of $file ('$runpath') is not relative to \$ORIGIN"
    done < <(tr ':' '\n' <<<"$runpath")
}
# The program names only the install folder: no build-tree folder that a folder of the same name
# below the prefix could stand in for.
# shellcheck disable=SC2016 # the loader's own $ORIGIN
expected_runpath='$ORIGIN/../'"$librarydir"
actual_runpath=$(runpath_in "$(readelf -d "$program")")
[ "$actual_runpath" = "$expected_runpath" ] ||
    fail "the program's RUNPATH is '$actual_runpath', not '$expected_runpath'"
check_runpath "$program"
check_runpath "$(realpath "$library")"
comedi_library="$prefix/$librarydir/comedi/libZentavo.so.1"
[ -f "$comedi_library" ] || fail "no comedi card library at $comedi_library"
check_runpath "$(realpath "$comedi_library")"
network_library="$prefix/$librarydir/network/libZentavo.so.1"
[ -f "$network_library" ] || fail "no network card library at $network_library"
check_runpath "$(realpath "$network_library")"
# The package's configuration is in the machine's /etc, checked above; a source install's in its
# prefix.
if [ "$mode" = prefix ]; then
    [ -f "$prefix/etc/zentavo/network.conf" ] || fail "no network card configuration at $prefix/etc/zentavo/network.conf"
fi
[ "$(realpath "$library")" = "$(realpath "$prefix/$librarydir/simulated/libZentavo.so.1")" ] ||
    fail "$library is not the simulated card"

desktop="$prefix/$datadir/applications/$app_id.desktop"
icon="$prefix/$datadir/icons/hicolor/scalable/apps/$app_id.svg"
metainfo="$prefix/$datadir/metainfo/$app_id.metainfo.xml"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $metainfo"
# The three files name each other and the program; a rename in one breaks the menu entry.
grep -qx 'Exec=ZentavoTest' "$desktop" || fail "the desktop entry does not start ZentavoTest"
grep -qx "Icon=$app_id" "$desktop" || fail "the desktop entry does not name the icon $app_id"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $app_id.desktop"
[ "$(file --brief --mime-type "$icon")" = image/svg+xml ] || fail "no SVG icon at $icon"

# Started from an unrelated folder with no library path of its own, as from a desktop menu; on a
# simulated card of this run's own, which the self-test below shares, so that the two modes of
# this script and the user's own programs never hold each other's card.
trace="$work/trace"
card="$work/card"
mkdir "$work/elsewhere"
(
    cd "$work/elsewhere"
    exec env -u LD_LIBRARY_PATH -u ZENTAVO_SIM_CONFIG -u ZENTAVO_SIM_TRACE QT_QPA_PLATFORM=xcb \
        ZENTAVO_TRACE="$trace" ZENTAVO_SIM_DIR="$card" "$program"
) >"$work/program.log" 2>&1 &
program_pid=$!

waited=0
wait_for_polls "$trace" "$program_pid" 1 30 || waited=$?
if [ "$waited" -ne 0 ]; then
    show_file "$work/program.log"
    show_file "$trace"
    [ "$waited" -eq 1 ] && fail "the installed program ended before its first poll"
    fail "the installed program did not poll the device within 30 seconds"
fi

# The window as docks see it: of the class the menu entry names, with an icon of its own (the menu
# entry's, built into the program).
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Zentavo Test$' | head -n 1) ||
    fail "no window titled Zentavo Test"
startup_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
window_class=$(xprop -id "$window" WM_CLASS)
[ -n "$startup_class" ] && [[ "$window_class" == *", \"$startup_class\"" ]] ||
    fail "the window's class ($window_class) is not the menu entry's StartupWMClass ($startup_class)"
# Read whole: a reader that stops early would end xprop by SIGPIPE.
icon=$(xprop -id "$window" _NET_WM_ICON | sed -n 1p)
[[ "$icon" == '_NET_WM_ICON(CARDINAL) = '* ]] || fail "the window has no icon (_NET_WM_ICON): $icon"

grep -qF "$(realpath "$library")" "/proc/$program_pid/maps" ||
    { grep -i zentavo "/proc/$program_pid/maps" >&2 || true; fail "the program did not load $library"; }

kill -TERM "$program_pid"
status=0
wait "$program_pid" || status=$?
program_pid=""
[ "$status" -eq 0 ] || { show_file "$work/program.log"; fail "the program ended with status $status after SIGTERM"; }

# The trace without its time column.
calls=$("$trace_calls" "$trace") || { show_file "$trace"; fail "the trace holds a line that is no trace line"; }
# The start-up sequence, then right after it the first poll (the reason goes to standard error).
"$trace_calls" --start "$tests/startup-calls.txt" "$trace" ||
    { show_file "$trace"; fail "the start-up or the first poll differs"; }

[ "$(tail -n 1 <<<"$calls")" = DeInitZentavo ] || { show_file "$trace"; fail "DeInitZentavo is not the last call"; }
[ "$(grep -cx DeInitZentavo <<<"$calls")" -eq 1 ] || { show_file "$trace"; fail "DeInitZentavo is called more than once"; }

# The command-line companion: beside the program, with the same RUNPATH, its manual page and its
# completion; it runs from anywhere on the installed card and closes it.
cli="$prefix/$bindir/zentavo-cli"
[ -x "$cli" ] || fail "no zentavo-cli at $cli"
cli_runpath=$(runpath_in "$(readelf -d "$cli")")
[ "$cli_runpath" = "$expected_runpath" ] ||
    fail "zentavo-cli's RUNPATH is '$cli_runpath', not '$expected_runpath'"
check_runpath "$cli"
[ -f "$prefix/$datadir/man/man1/zentavo-cli.1" ] || fail "no manual page zentavo-cli.1"
[ -f "$prefix/$datadir/bash-completion/completions/zentavo-cli" ] || fail "no bash completion of zentavo-cli"
loaded=$(cd "$work/elsewhere" && env -u LD_LIBRARY_PATH LD_TRACE_LOADED_OBJECTS=1 "$cli" |
    sed -n 's/^[[:space:]]*libZentavo.so.1 => \(.*\) (0x[0-9a-f]*)$/\1/p')
[ "$(realpath "$loaded")" = "$(realpath "$library")" ] ||
    fail "zentavo-cli loads '$loaded', not $library"
cli_trace="$work/cli-trace"
(
    cd "$work/elsewhere"
    exec env -u LD_LIBRARY_PATH -u ZENTAVO_SIM_CONFIG -u ZENTAVO_SIM_TRACE ZENTAVO_TRACE="$cli_trace" \
        ZENTAVO_SIM_DIR="$card" "$cli" selftest
) >"$work/cli.log" 2>&1 || { show_file "$work/cli.log"; fail "zentavo-cli selftest failed on the installed card"; }
grep -q '^All 34 lines passed\.$' "$work/cli.log" || { show_file "$work/cli.log"; fail "zentavo-cli selftest did not pass every line"; }
[ "$("$trace_calls" "$cli_trace" | tail -n 1)" = DeInitZentavo ] ||
    { show_file "$cli_trace"; fail "zentavo-cli did not close the card last"; }

# serve as a system service: both units installed, naming the installed program, and passing
# systemd's own check (which also reads the manual page they name); the LAN announcement as an
# example. In the package the program's path is /usr/bin/zentavo-cli of the machine it goes to,
# so the check reads it below the unpacked tree.
unitdir="$prefix/lib/systemd/system"
installed_cli="$cli"
[ "$mode" = deb ] && installed_cli="/usr/$bindir/zentavo-cli"
[ -f "$unitdir/zentavo-scpi.socket" ] || fail "no zentavo-scpi.socket in $unitdir"
[ -f "$unitdir/zentavo-scpi.service" ] || fail "no zentavo-scpi.service in $unitdir"
[ -f "$unitdir/zentavo-scpi-vxi11.socket" ] || fail "no zentavo-scpi-vxi11.socket in $unitdir"
grep -qxF "ExecStart=\"$installed_cli\" serve" "$unitdir/zentavo-scpi.service" ||
    { show_file "$unitdir/zentavo-scpi.service"; fail "zentavo-scpi.service does not start $installed_cli serve"; }
mkdir -p "$work/units"
cp "$unitdir/zentavo-scpi.socket" "$unitdir/zentavo-scpi-vxi11.socket" "$work/units/"
sed "s|^ExecStart=\"$installed_cli\"|ExecStart=\"$cli\"|" "$unitdir/zentavo-scpi.service" >"$work/units/zentavo-scpi.service"
(cd "$work/units" && MANPATH="$prefix/$datadir/man" systemd-analyze verify zentavo-scpi.socket zentavo-scpi-vxi11.socket zentavo-scpi.service) \
    >"$work/verify.log" 2>&1 || { show_file "$work/verify.log"; fail "systemd-analyze verify refuses the units"; }
# serve announces itself: a fixed announcement beside it would name a port it may not serve.
[ ! -e "$prefix/$datadir/doc/zentavo-test/examples/zentavo-scpi.avahi.service" ] ||
    fail "a fixed Avahi announcement is installed beside serve's own"
grep -q '^After=.*avahi-daemon\.service' "$unitdir/zentavo-scpi.service" ||
    { show_file "$unitdir/zentavo-scpi.service"; fail "zentavo-scpi.service is not ordered after avahi-daemon, so its goodbyes may come too late"; }

echo "PASS: $mode: installed program started, polled and closed the simulated device"
