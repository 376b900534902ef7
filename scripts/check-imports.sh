#!/usr/bin/env bash
# Reads the import table of the built program and fails on any DLL that Windows would look for
# in the program's folder first: everything outside the KnownDLLs, which the loader takes only
# from the system folder, before any of the program's code can restrict the search. COMCTL32
# is allowed only while the program's manifest asks for the common controls assembly, which
# comes from the side-by-side store. Other DLLs are loaded at run time from the system folder
# (support/system_library.h).
#
#   scripts/check-imports.sh [EXE...]    # default: build/win64/AuthClient.exe
#
# Ends with "imports: N passed, M failed" and exits non-zero on a failure.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/lib.sh"

passed=0
failed=0
check_prefix=imports

# Windows 10's KnownDLLs (HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs).
readonly known_dlls=(advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp
    imm32 kernel32 msctf msvcrt normaliz nsi ole32 oleaut32 psapi rpcrt4 sechost setupapi
    shcore shell32 shlwapi user32 wldap32 ws2_32)

# The DLL names of the program's import table, lower case, one a line.
imported_dlls() {
    LC_ALL=C x86_64-w64-mingw32-objdump -p "$1" |
        sed -n '/^The Import Tables/,/^The /s/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z'
}

manifest_asks_for_common_controls() {
    grep -aq 'name="Microsoft.Windows.Common-Controls"' "$1"
}

# imports_are_safe EXE: prints each import that would be taken from the program's folder.
imports_are_safe() {
    local exe=$1 dll name bad=0 imports
    imports=$(imported_dlls "$exe")
    if [ -z "$imports" ]; then
        echo "imports:      no import table read from $exe" >&2
        return 1
    fi
    for dll in $imports; do
        name=${dll%.dll}
        if [ "$name" = comctl32 ] && manifest_asks_for_common_controls "$exe"; then
            continue
        fi
        if ! printf '%s\n' "${known_dlls[@]}" | grep -qx "$name"; then
            echo "imports:      $exe imports $dll, which is no KnownDLL" >&2
            bad=1
        fi
    done
    return $bad
}

exes=("$@")
((${#exes[@]})) || exes=("$root/build/win64/AuthClient.exe")
for exe in "${exes[@]}"; do
    if [ -f "$exe" ]; then
        check "${exe#"$root"/} imports KnownDLLs only" imports_are_safe "$exe"
    else
        check "${exe#"$root"/} exists" false
    fi
done

# The check itself tells a bad import: a program linked against IPHLPAPI.
work=$(mktemp -d)
at_exit rm -rf "$work"
printf '#include <windows.h>\n#include <iphlpapi.h>\nint main(void) { ULONG n = 0; return (int)GetAdaptersInfo(NULL, &n); }\n' >"$work/bad.c"
if x86_64-w64-mingw32-gcc -o "$work/bad.exe" "$work/bad.c" -liphlpapi 2>"$work/cc.log"; then
    check "a program importing IPHLPAPI is refused" not imports_are_safe "$work/bad.exe" 2>/dev/null
else
    cat "$work/cc.log" >&2
    check "the refused example compiles" false
fi

echo "imports: $passed passed, $failed failed"
[ "$failed" = 0 ]
