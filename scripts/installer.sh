#!/usr/bin/env bash
# Checks the Windows setup (NSIS) and the MSI package under Wine in the current prefix
# ($WINEPREFIX). The setup: silent install for the current user, the program starts, installing
# over a running copy closes it, silent uninstall keeps the settings unless asked, the all-users
# mode, and that the finish page of the (elevated) setup does not start the program with the
# setup's rights. The MSI: silent install for the machine, the program starts from there, a
# newer package upgrades it in place, silent removal keeps the settings, and neither it nor an
# all-users setup installs over the other. Both: an all-users folder that every user could
# write to is closed to them; a per-user one keeps its permissions. Both write the computer's
# default settings that they are given (MSI properties, setup switches), keep them over an
# upgrade and delete only those at removal. The service mode (setup /AllUsers /Service, MSI
# SERVICE=1): the service is made as it should be and runs, an upgrade keeps it, removal stops
# and deletes it, and without the switch there is none. Ends with "installer: N passed, M
# failed" and exits non-zero on a failure.
#
#   scripts/installer.sh                   # packs build/win64/AuthClient.exe into build/win64/packages
#   INSTALLER_DIST=dist scripts/installer.sh      # checks a release (scripts/release.sh) instead
#
# INSTALLER_BUILD is the build tree whose version the packages carry (default build/win64).
# INSTALLER_CA, a certificate, has the installed uninstaller's signature checked against it.
# No other copy of AuthClient.exe may run in the prefix meanwhile: the setup closes it. The
# user's settings key and autostart value are saved first and put back at the end.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/lib.sh"

build=$(realpath -m "${INSTALLER_BUILD:-$root/build/win64}")

passed=0
failed=0
check_prefix=installer

finish() {
    echo "installer: $passed passed, $failed failed"
    [ "$failed" = 0 ]
    exit
}

# --- the packages -------------------------------------------------------------------------

if [ ! -f "$build/generated/release.env" ]; then
    echo "installer: no build tree at $build: build the win64 preset first" >&2
    failed=1
    finish
fi
load_release_env "$build"
version=$AUTHCLIENT_VERSION
if [ -n "${INSTALLER_DIST:-}" ]; then
    out_dir=$(realpath -m "$INSTALLER_DIST")
else
    out_dir=$build/packages
    ensure_packages "${PACKAGING_PACKAGES[@]}"
    log "installer: packing $build/AuthClient.exe, version $version"
    strip_program "$build/AuthClient.exe" "$out_dir"
    check "makensis builds the setup" build_setup "$out_dir/AuthClient.exe" \
        "$out_dir/AuthClient-$version-setup.exe" "$build"
    check "wixl builds the MSI package" build_msi "$out_dir/AuthClient.exe" \
        "$out_dir/AuthClient-$version.msi" "$build"
fi
exe=$out_dir/AuthClient.exe
setup=$out_dir/AuthClient-$version-setup.exe
msi=$out_dir/AuthClient-$version.msi
for f in "$exe" "$setup" "$msi"; do
    [ -f "$f" ] || { echo "installer: $f is missing" >&2; failed=$((failed + 1)); }
done
[ "$failed" = 0 ] || finish

# --- the Wine session ---------------------------------------------------------------------

wine_env
mkdir -p "$WINEPREFIX"
# A wineserver works in /tmp/wine-*/server-<device>-<inode> of its prefix.
session_running() {
    local id d
    id=$(stat -c '%d %i' "$WINEPREFIX" | { read -r dev ino; printf 'server-%x-%x' "$dev" "$ino"; })
    for d in /proc/[0-9]*; do
        [[ "$(readlink "$d/cwd" 2>/dev/null)" == */"$id" ]] && return 0
    done
    return 1
}
own_session=0
session_running || own_session=1
[ -n "${DISPLAY:-}" ] || display_start || finish
wine_start
((own_session)) && at_exit wine_stop

uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\AuthClient'

run_wine() { timeout 120 wine "$@" </dev/null >>"$work/wine.log" 2>&1; }
# An uninstaller runs in place (and so waits) only when "_?=FOLDER" ends its command line
# unquoted; wine would quote a folder with blanks, so the line goes through a batch file.
uninstall_in_place() { # uninstall_in_place WINDOWS_FOLDER [SWITCH...]
    printf '@"%s\\uninstall.exe" %s _?=%s\r\n@exit /b %%errorlevel%%\r\n' "$1" "${*:2}" "$1" >"$work/uninstall.cmd"
    run_wine cmd /c "$(winepath -w "$work/uninstall.cmd")"
}
reg_has() { wine reg query "$1" ${2:+/v "$2"} </dev/null >/dev/null 2>&1; }
# The data of one REG_SZ value (ASCII only: reg prints in the console code page).
reg_get() {
    wine reg query "$1" /v "$2" </dev/null 2>/dev/null | tr -d '\r' |
        sed -nE "s/^ +$2 +REG_[A-Z_]+ +(.*)$/\1/p"
}
win_env() { wine cmd /c echo "%$1%" </dev/null 2>/dev/null | tr -d '\r'; }
unix_path() { winepath -u "$1" 2>/dev/null; }

work=$(mktemp -d)
# Leave the prefix's own settings and autostart value as they were.
reg_export() { wine reg export "$1" "$(winepath -w "$2")" /y </dev/null >/dev/null 2>&1; }
reg_import() { [ ! -f "$1" ] || wine reg import "$(winepath -w "$1")" </dev/null >/dev/null 2>&1; }
# The data of one REG_SZ value, any text (exported, since reg query prints in the console's code page).
reg_text() {
    reg_export "$1" "$work/value.reg" &&
        iconv -f UTF-16 -t UTF-8 "$work/value.reg" | tr -d '\r' | sed -nE "s/^\"$2\"=\"(.*)\"$/\1/p"
}
msi_run() { run_wine msiexec "$1" "$(winepath -w "$2")" /qn; } # msi_run /i|/x PACKAGE

# The service AuthClient as the service control manager has it (tests/installer/service_config.c).
service_reader=$work/service_config.exe
x86_64-w64-mingw32-gcc -municode -O2 -s -o "$service_reader" \
    "$root/tests/installer/service_config.c" -ladvapi32 >"$work/service.log" 2>&1 ||
    cat "$work/service.log" >&2
service_fact() { # service_fact NAME [PID]: one line's value ("exists", "binary", "state", ...)
    wine "$service_reader" ${2:+"$2"} </dev/null 2>/dev/null | tr -d '\r' | sed -n "s/^$1 //p"
}
no_service() { equals "$(service_fact exists)" 0; }
service_running() { equals "$(service_fact state)" 4; } # SERVICE_RUNNING
process_ended() { equals "$(service_fact alive "$1")" 0; }
# A service that an interrupted run left behind, without its installation.
remove_left_service() {
    wine sc stop AuthClient </dev/null >/dev/null 2>&1
    wine sc delete AuthClient </dev/null >/dev/null 2>&1
    wait_for 30 no_service
}
# The entry of an MSI package in "Programs and Features" (HKLM), named by its ProductCode.
msi_entry() { echo "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$(msi_property "$1" ProductCode)"; }
msi_packages=("$msi")
reg_has "$settings_key" && reg_export "$settings_key" "$work/settings.reg"
reg_has "$run_key" AuthClient && reg_export "$run_key" "$work/run.reg"
# The computer's default settings, which the packages write when asked.
machine_key='HKLM\Software\Auth Client'
reg_has "$machine_key" && reg_export "$machine_key" "$work/machine.reg"
app_pid=""
# Leaves the prefix as it found it, before the session ends.
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    for p in "${msi_packages[@]}"; do
        reg_has "$(msi_entry "$p")" && msi_run /x "$p"
    done
    settings_clear
    reg_import "$work/settings.reg"
    reg_import "$work/run.reg"
    wine reg delete "$machine_key" /f >/dev/null 2>&1 </dev/null
    reg_import "$work/machine.reg"
    rm -rf "$work"
}
at_exit cleanup

gone() { [ ! -e "$1" ]; }
same_file() { cmp -s "$1" "$2"; }

win_user_dir="$(win_env LOCALAPPDATA)\\Programs\\AuthClient"
user_dir=$(unix_path "$win_user_dir")
user_link="$(unix_path "$(win_env APPDATA)")/Microsoft/Windows/Start Menu/Programs/Клиент авторизации.lnk"
win_machine_dir="$(win_env ProgramW6432)\\AuthClient"
machine_dir=$(unix_path "$win_machine_dir")
machine_link="$(unix_path "$(win_env ProgramData)")/Microsoft/Windows/Start Menu/Programs/Клиент авторизации.lnk"
win_open_dir='C:\AuthClient-open' # a folder chosen with /D= or INSTALLDIR=
open_dir=$(unix_path "$win_open_dir")
if [ -z "$user_dir" ] || [ -z "$machine_dir" ] || [ -z "$open_dir" ]; then
    echo "installer: the prefix's folders cannot be found" >&2
    failed=$((failed + 1))
    finish
fi

# Anything left over by an earlier, interrupted run goes first.
reg_has "$(msi_entry "$msi")" && msi_run /x "$msi"
[ -f "$user_dir/uninstall.exe" ] && uninstall_in_place "$win_user_dir" /S
[ -f "$machine_dir/uninstall.exe" ] && uninstall_in_place "$win_machine_dir" /S
[ -f "$open_dir/uninstall.exe" ] && uninstall_in_place "$win_open_dir" /S
rm -rf "$user_dir" "$machine_dir" "$open_dir"
no_service || remove_left_service

# --- for the current user -----------------------------------------------------------------

log "installer: silent install for the current user"
check "silent install exits 0" run_wine "$setup" /S
check "the program is in %LOCALAPPDATA%\\Programs\\AuthClient" same_file "$exe" "$user_dir/AuthClient.exe"
check "its console companion beside it" same_file "$out_dir/authclient.com" "$user_dir/authclient.com"
check "the uninstaller is beside it" test -f "$user_dir/uninstall.exe"
if [ -n "${INSTALLER_CA:-}" ]; then
    check "the uninstaller is signed" signed_by "$INSTALLER_CA" "$user_dir/uninstall.exe"
fi
check "a Start-menu shortcut" test -f "$user_link"
check "the uninstall entry names the folder and version" \
    equals "$(reg_get "HKCU\\$uninstall_key" InstallLocation) $(reg_get "HKCU\\$uninstall_key" DisplayVersion)" \
    "$win_user_dir $version"

# It starts: with LOG_LEVEL 6 its client writes a TRACE line while the main window is built.
settings_write LOG_LEVEL 6
settings_write AUTH_SERVER installer.test
mkdir -p "$work/cwd"
(cd "$work/cwd" && exec wine "$user_dir/AuthClient.exe" --tray </dev/null >>"$work/app.log" 2>&1) &
app_pid=$!
started() { grep -qs 'c_client::c_client' "$1"/zerva_client_*.log; } # started WORKING_FOLDER
check "the installed program starts" wait_for 60 started "$work/cwd"

log "installer: installing over the running program"
check "silent install over it exits 0" run_wine "$setup" /S
app_ended() { ! kill -0 "$app_pid" 2>/dev/null; }
check "the running program was closed" wait_for 30 app_ended
check "it closed the normal way" grep -qs 'c_client::~c_client' "$work"/cwd/zerva_client_*.log
app_ended && app_pid=""

log "installer: silent uninstall, settings kept"
reg_write "$run_key" AuthClient "$win_user_dir\\AuthClient.exe --tray --connect"
check "silent uninstall exits 0" uninstall_in_place "$win_user_dir" /S
check "the program is removed" gone "$user_dir/AuthClient.exe"
check "the shortcut is removed" gone "$user_link"
check "the uninstall entry is removed" not reg_has "HKCU\\$uninstall_key"
check "the autostart value is removed" not reg_has "$run_key" AuthClient
check "the settings are kept" equals "$(reg_get "$settings_key" AUTH_SERVER)" installer.test
rm -f "$user_dir/uninstall.exe" # run in place (_?=), the uninstaller cannot remove itself
rmdir "$user_dir" 2>/dev/null

log "installer: silent uninstall with /REMOVESETTINGS"
run_wine "$setup" /S
# Without _?= the uninstaller runs from a temporary copy and returns at once.
check "silent uninstall /REMOVESETTINGS exits 0" run_wine "$user_dir/uninstall.exe" /S /REMOVESETTINGS
check "the install folder goes" wait_for 60 gone "$user_dir"
check "the settings are removed" wait_for 30 not reg_has "$settings_key"

# --- for all users ------------------------------------------------------------------------

log "installer: silent install for all users"
check "silent install /AllUsers exits 0" run_wine "$setup" /S /AllUsers
check "the program is in Program Files\\AuthClient" same_file "$exe" "$machine_dir/AuthClient.exe"
check "without /Service there is no service" no_service
check "a Start-menu shortcut for all users" test -f "$machine_link"
check "the uninstall entry is the machine's" \
    equals "$(reg_get "HKLM\\$uninstall_key" InstallLocation)" "$win_machine_dir"
check "the MSI package refuses to install over it" not msi_run /i "$msi"
check "and leaves it alone" eval 'same_file "$exe" "$machine_dir/AuthClient.exe" && ! reg_has "$(msi_entry "$msi")"'
check "silent uninstall for all users exits 0" uninstall_in_place "$win_machine_dir" /S
check "the program is removed from Program Files" gone "$machine_dir/AuthClient.exe"
check "the machine's shortcut and uninstall entry are removed" \
    eval '[ ! -e "$machine_link" ] && ! reg_has "HKLM\\$uninstall_key"'
rm -f "$machine_dir/uninstall.exe"
rmdir "$machine_dir" 2>/dev/null

# --- an all-users folder's permissions ----------------------------------------------------

# An all-users installation may go into any folder, one that every user can write to among them
# (a new folder under C:\ inherits that): it sets the folder's owner and access list itself.
# Wine 8 keeps no access list of a file of its own: it shows and takes the Unix permissions, so
# what can be read back here is whether everyone, or the users, may still write into the folder.
# The folder starts open to everyone, so that a setup that leaves it alone fails the check.
log "installer: an all-users folder that every user could write to"
acl_reader=$work/folder_acl.exe
x86_64-w64-mingw32-gcc -municode -O2 -s -o "$acl_reader" "$root/tests/installer/folder_acl.c" \
    -ladvapi32 >"$work/acl.log" 2>&1 || cat "$work/acl.log" >&2
# folder_aces WINDOWS_PATH: its access list's entries in SDDL, one a line: "(A;OICI;FA;;;SY)".
folder_aces() { wine "$acl_reader" "$1" </dev/null 2>/dev/null | tr -d '\r' | sed -n 's/^ace //p'; }
# An allowing entry for everyone or the users (by name or SID) and the rights it grants.
others_rights() {
    folder_aces "$1" | sed -nE 's/^\(A;[^;]*;([^;]*);[^;]*;[^;]*;(WD|BU|AU|IU|S-1-1-0|S-1-5-32-545|S-1-5-11|S-1-5-4)\)$/\1/p'
}
# open_to_others WINDOWS_PATH: everyone or the users may add, change or delete files, or change
# the list (FILE_WRITE_DATA, FILE_APPEND_DATA, FILE_DELETE_CHILD, DELETE, WRITE_DAC,
# WRITE_OWNER, GENERIC_WRITE, GENERIC_ALL; or their SDDL letters).
open_to_others() {
    local rights
    for rights in $(others_rights "$1"); do
        if [[ $rights == 0x* ]]; then
            (((rights & 0x500d0046) != 0)) && return 0
        elif grep -qE '^(..)*(FA|FW|GA|GW|SD|WD|WO|DC|LC|DT)' <<<"$rights"; then
            return 0
        fi
    done
    return 1
}
# readable_by_others WINDOWS_PATH: everyone or the users may list, read and run (0x1200a9).
readable_by_others() {
    local rights
    for rights in $(others_rights "$1"); do
        [[ $rights == 0x* ]] && (((rights & 0x1200a9) == 0x1200a9)) && return 0
        grep -qE '^(..)*(FA|GA)' <<<"$rights" && return 0
        grep -qE '^(..)*(FR|GR)' <<<"$rights" && grep -qE '^(..)*(FX|GX)' <<<"$rights" && return 0
    done
    return 1
}
# open_folder WINDOWS_PATH: a new folder that everyone may write to.
open_folder() {
    local folder
    folder=$(unix_path "$1")
    rm -rf "$folder" && mkdir -p "$folder" && chmod 0777 "$folder"
}

open_folder "$win_open_dir"
check "the folder is open to every user before" open_to_others "$win_open_dir"
check "silent install /AllUsers /D= exits 0" run_wine "$setup" /S /AllUsers "/D=$win_open_dir"
check "the program is there" same_file "$exe" "$open_dir/AuthClient.exe"
check "only administrators may write into the folder now" not open_to_others "$win_open_dir"
check "users may still read and run it" readable_by_others "$win_open_dir"
uninstall_in_place "$win_open_dir" /S
rm -rf "$open_dir"

log "installer: a per-user folder keeps its permissions"
open_folder "$win_open_dir"
check "silent install /CurrentUser /D= exits 0" run_wine "$setup" /S /CurrentUser "/D=$win_open_dir"
check "the folder's permissions are left as they were" open_to_others "$win_open_dir"
uninstall_in_place "$win_open_dir" /S
rm -rf "$open_dir"

# --- the finish page ----------------------------------------------------------------------

# Under Wine the setup runs with administrator rights, as an administrator's does after the
# elevation prompt. A small Windows program clicks through its pages as a user would and says
# what the finish page then started.
log "installer: the finish page of the elevated setup"
if x86_64-w64-mingw32-gcc -municode -O2 -s -o "$work/setup_driver.exe" \
    "$root/tests/installer/setup_driver.c" -luser32 >"$work/driver.log" 2>&1; then
    # Into a file, not a pipe: the programs it leads to would hold a pipe open.
    timeout 180 wine "$work/setup_driver.exe" "$(winepath -w "$setup")" </dev/null \
        >"$work/finish.raw" 2>>"$work/wine.log"
    tr -d '\r' <"$work/finish.raw" >"$work/finish.txt"
    sed 's/^/installer:      /' "$work/finish.txt"
    finish_says() { grep -qx "$1" "$work/finish.txt"; }
    check "the setup runs through its pages to the end" finish_says 'started [01]'
    check "the finish page offers to start the program" finish_says 'offered 1'
    check "the program starts" finish_says 'started 1'
    check "the setup does not start it with its own rights" finish_says 'by_setup 0'
    check "uninstalling closes it" uninstall_in_place "$win_user_dir" /S
    rm -f "$user_dir/uninstall.exe"
    rmdir "$user_dir" 2>/dev/null
else
    cat "$work/driver.log" >&2
    check "the setup driver compiles" false
fi

# --- the MSI package ----------------------------------------------------------------------

log "installer: MSI package, silent install"
settings_write LOG_LEVEL 6
settings_write AUTH_SERVER installer.test
check "msiexec /i /qn exits 0" msi_run /i "$msi"
check "without SERVICE=1 there is no service" no_service
check "the program is in Program Files\\AuthClient" same_file "$exe" "$machine_dir/AuthClient.exe"
check "its console companion beside it" same_file "$out_dir/authclient.com" "$machine_dir/authclient.com"
# Wine puts the shortcut of a per-machine package into the user's Start menu, Windows into all users'.
check "a Start-menu shortcut" eval '[ -f "$machine_link" ] || [ -f "$user_link" ]'
check "the Programs and Features entry names the program, its version and publisher" \
    equals "$(reg_text "$(msi_entry "$msi")" DisplayName), $(reg_text "$(msi_entry "$msi")" DisplayVersion), $(reg_text "$(msi_entry "$msi")" Publisher)" \
    "Клиент авторизации, $version, $AUTHCLIENT_COMPANY"

mkdir -p "$work/msi-cwd"
(cd "$work/msi-cwd" && exec wine "$machine_dir/AuthClient.exe" --tray </dev/null >>"$work/app.log" 2>&1) &
app_pid=$!
check "the program starts from there" wait_for 60 started "$work/msi-cwd"
# taskkill without /f asks the program's windows to close, as "Выход" does.
run_wine taskkill /im AuthClient.exe
check "and closes when asked" wait_for 30 app_ended
check "the normal way" grep -qs 'c_client::~c_client' "$work"/msi-cwd/zerva_client_*.log
app_ended && app_pid=""

log "installer: the all-users setup next to the MSI package"
run_wine "$setup" /S /AllUsers
check "the setup for all users refuses with exit code 2" equals "$?" 2
check "and leaves the package alone" eval 'same_file "$exe" "$machine_dir/AuthClient.exe" && ! reg_has "HKLM\\$uninstall_key"'

log "installer: a newer MSI package upgrades in place"
newer_version=$(awk -F. '{ printf "%d.%d.%d", $1, $2, $3 + 1 }' <<<"$version")
newer=$work/AuthClient-$newer_version.msi
check "a package of version $newer_version builds" build_msi "$exe" "$newer" "$build" "$newer_version"
msi_packages+=("$newer")
check "msiexec /i of the newer package exits 0" msi_run /i "$newer"
check "the older version's entry made way for the newer one's" \
    eval '! reg_has "$(msi_entry "$msi")" && equals "$(reg_get "$(msi_entry "$newer")" DisplayVersion)" "$newer_version"'
check "the program stays in place" same_file "$exe" "$machine_dir/AuthClient.exe"
check "the older package does not go over the newer one" not msi_run /i "$msi"

log "installer: silent removal of the MSI package"
check "msiexec /x /qn exits 0" msi_run /x "$newer"
check "the program and its folder are removed" gone "$machine_dir"
check "the shortcut is removed" eval '[ ! -e "$machine_link" ] && [ ! -e "$user_link" ]'
check "the Programs and Features entry is removed" not reg_has "$(msi_entry "$newer")"
check "the settings are kept" equals "$(reg_get "$settings_key" AUTH_SERVER)" installer.test

log "installer: MSI package into a folder that every user could write to"
open_folder "$win_open_dir"
check "the folder is open to every user before" open_to_others "$win_open_dir"
check "msiexec /i INSTALLDIR= exits 0" run_wine msiexec /i "$(winepath -w "$msi")" "INSTALLDIR=$win_open_dir" /qn
check "the program is there" same_file "$exe" "$open_dir/AuthClient.exe"
check "only administrators may write into the folder now" not open_to_others "$win_open_dir"
check "users may still read and run it" readable_by_others "$win_open_dir"
msi_run /x "$msi"
rm -rf "$open_dir"

# --- the computer's default settings ------------------------------------------------------

# The data of the named values of the computer's defaults, "-" for a missing one.
machine_values() {
    local name out=()
    for name; do
        if reg_has "$machine_key" "$name"; then out+=("$(reg_get "$machine_key" "$name")"); else out+=(-); fi
    done
    echo "${out[*]}"
}
msi_with() { run_wine msiexec "$1" "$(winepath -w "$2")" /qn "${@:3}"; } # msi_with /i|/x PACKAGE PROPERTY=VALUE...
# A value an administrator wrote by hand, which no package may take away.
reg_write "$machine_key" AUTH_TYPE 3

log "installer: MSI properties write the computer's defaults"
check "msiexec /i with AUTH_SERVER, AUTH_PORT and AUTH_PROTOCOL exits 0" \
    msi_with /i "$msi" AUTH_SERVER=msi.test AUTH_PORT=1812 AUTH_PROTOCOL=17
check "writes those given and nothing else" \
    equals "$(machine_values AUTH_SERVER AUTH_PORT AUTH_PROTOCOL RECONNECT_PERIOD LINK_PERSONAL AUTH_TYPE)" \
    "msi.test 1812 17 - - 3"
check "a repair without properties exits 0" msi_with /i "$msi" REINSTALL=ALL REINSTALLMODE=omus
check "and keeps them" equals "$(machine_values AUTH_SERVER AUTH_PORT AUTH_PROTOCOL)" "msi.test 1812 17"
check "an upgrade without properties exits 0" msi_with /i "$newer"
check "and keeps them" equals "$(machine_values AUTH_SERVER AUTH_PORT AUTH_PROTOCOL AUTH_TYPE)" "msi.test 1812 17 3"
newest_version=$(awk -F. '{ printf "%d.%d.%d", $1, $2, $3 + 2 }' <<<"$version")
newest=$work/AuthClient-$newest_version.msi
check "a package of version $newest_version builds" build_msi "$exe" "$newest" "$build" "$newest_version"
msi_packages+=("$newest")
check "an upgrade with AUTH_SERVER and RECONNECT_PERIOD exits 0" \
    msi_with /i "$newest" AUTH_SERVER=new.test RECONNECT_PERIOD=45
check "writes those and keeps the others" \
    equals "$(machine_values AUTH_SERVER AUTH_PORT AUTH_PROTOCOL RECONNECT_PERIOD)" "new.test 1812 17 45"
check "msiexec /x exits 0" msi_with /x "$newest"
check "removal deletes what the packages wrote and keeps the administrator's own value" \
    equals "$(machine_values AUTH_SERVER AUTH_PORT AUTH_PROTOCOL RECONNECT_PERIOD AUTH_TYPE)" "- - - - 3"

log "installer: setup switches write the computer's defaults"
check "silent install /AllUsers with /AUTH_SERVER= and /LINK_PERSONAL= exits 0" \
    run_wine "$setup" /S /AllUsers /AUTH_SERVER=nsis.test /LINK_PERSONAL=https://nsis.test/a/b
check "writes those given and nothing else" \
    equals "$(machine_values AUTH_SERVER LINK_PERSONAL AUTH_PORT AUTH_TYPE)" "nsis.test https://nsis.test/a/b - 3"
check "installing again without switches exits 0" run_wine "$setup" /S /AllUsers
check "and keeps them" equals "$(machine_values AUTH_SERVER LINK_PERSONAL)" "nsis.test https://nsis.test/a/b"
check "silent uninstall exits 0" uninstall_in_place "$win_machine_dir" /S
check "which deletes what the setup wrote and keeps the administrator's own value" \
    equals "$(machine_values AUTH_SERVER LINK_PERSONAL AUTH_TYPE)" "- - 3"
rm -f "$machine_dir/uninstall.exe"
rmdir "$machine_dir" 2>/dev/null

# --- the service mode ---------------------------------------------------------------------

# What the service control manager must hold for the service mode: the program in the given
# folder with --service, quoted (the folder has a blank), on its own, started at boot, as
# LocalSystem, under the program's name, running. A mismatch names the fact.
service_as_installed() { # service_as_installed WINDOWS_FOLDER
    local got name
    local -A want=([binary]="\"$1\\AuthClient.exe\" --service" [type]=16 [start]=2
        [account]=LocalSystem [display]="Клиент авторизации" [description]=1)
    for name in "${!want[@]}"; do
        got=$(service_fact "$name")
        [ "$got" = "${want[$name]}" ] || { echo "installer:      $name: '$got', expected '${want[$name]}'"; return 1; }
    done
}

log "installer: the setup's service mode"
run_wine "$setup" /S /Service
check "/Service for the current user is refused with exit code 2" equals "$?" 2
check "and installs nothing" eval 'gone "$user_dir/AuthClient.exe" && no_service'
check "silent install /AllUsers /Service exits 0" run_wine "$setup" /S /AllUsers /Service
check "makes the service AuthClient as it should be" service_as_installed "$win_machine_dir"
check "which runs" wait_for 30 service_running
check "no autostart value is written" not reg_has "$run_key" AuthClient
first_process=$(service_fact process)
check "installing again without the switch exits 0" run_wine "$setup" /S /AllUsers
check "keeps the service" service_as_installed "$win_machine_dir"
check "stopped for the files and running again" \
    eval 'process_ended "$first_process" && wait_for 30 service_running'
check "installing again with /Service=0 exits 0" run_wine "$setup" /S /AllUsers /Service=0
check "deletes the service and keeps the program" \
    eval 'wait_for 30 no_service && same_file "$exe" "$machine_dir/AuthClient.exe"'
check "installing again with /Service exits 0" run_wine "$setup" /S /AllUsers /Service
check "makes it again" eval 'service_as_installed "$win_machine_dir" && wait_for 30 service_running'
last_process=$(service_fact process)
check "silent uninstall exits 0" uninstall_in_place "$win_machine_dir" /S
check "which stops the service and deletes it" eval 'no_service && process_ended "$last_process"'
rm -f "$machine_dir/uninstall.exe"
rmdir "$machine_dir" 2>/dev/null

log "installer: the MSI package's service mode"
check "msiexec /i SERVICE=1 exits 0" msi_with /i "$msi" SERVICE=1
check "makes the service AuthClient as it should be" service_as_installed "$win_machine_dir"
check "which runs" wait_for 30 service_running
first_process=$(service_fact process)
check "an upgrade without properties exits 0" msi_with /i "$newer"
check "keeps the service, running the new files" \
    eval 'service_as_installed "$win_machine_dir" && process_ended "$first_process" && wait_for 30 service_running'
last_process=$(service_fact process)
check "msiexec /x exits 0" msi_with /x "$newer"
check "which stops the service and deletes it" eval 'no_service && process_ended "$last_process"'
check "and leaves no trace of the mode" not reg_has "$machine_key\\MSI" SERVICE
no_service || remove_left_service

finish
