#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test. Ends with "N passed, M failed".
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/lib.sh"

fuzz_seconds=${FUZZ_SECONDS:-30}
passed=0
failed=0
status=0

# Adds the counts of a ctest run (its log in $1) to the totals.
count_ctest() {
    local line total fail
    line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1)
    if [ -z "$line" ]; then
        failed=$((failed + 1)) # the run itself broke
        return
    fi
    fail=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
    passed=$((passed + total - fail))
    failed=$((failed + fail))
}

# Adds the counts of a script's "NAME: N passed, M failed" line in the log $2 to the totals.
count_checks() {
    local line
    line=$(grep -E "^$1: [0-9]+ passed, [0-9]+ failed" "$2" | tail -n 1)
    if [ -z "$line" ]; then
        failed=$((failed + 1)) # the script broke before its end
        return
    fi
    passed=$((passed + $(sed -E 's/.*: ([0-9]+) passed.*/\1/' <<<"$line")))
    failed=$((failed + $(sed -E 's/.* ([0-9]+) failed.*/\1/' <<<"$line")))
}

run_ctest() {
    local dir=$1 name=$2 logfile="$root/build/$2-ctest.log"
    shift 2
    log "tests: $name"
    ctest --test-dir "$dir" --output-on-failure "$@" 2>&1 | tee "$logfile"
    [ "${PIPESTATUS[0]}" = 0 ] || status=1
    count_ctest "$logfile"
}

ensure_packages

for preset in host win64 win32; do
    log "build: $preset"
    if ! build_preset "$preset"; then
        echo "build of $preset failed" >&2
        echo "0 passed, 1 failed"
        exit 1
    fi
done

run_ctest "$root/build/host" host -j "$(nproc)"

# The Group Policy template against the settings the program reads.
log "admx: the policy template"
python3 "$root/scripts/check_admx.py" "$root" >"$root/build/admx.log" 2>&1 || status=1
grep -v ' ok ' "$root/build/admx.log"
count_checks admx "$root/build/admx.log"

display_start || { echo "0 passed, 1 failed"; exit 1; }
wine_start
at_exit wine_stop
sessions_start || { echo "0 passed, 1 failed"; exit 1; }
scaled_start
at_exit scaled_stop
# Most Windows tests wait on the program, the server or the clock rather than compute: twice
# as many at once as there are cores.
rm -f "$root/build/win64/wine-start-failures.log"
run_ctest "$root/build/win64" win64 -j "$((2 * $(nproc)))" \
    --resource-spec-file "$root/build/win64/sessions.json"
# The starts that Wine failed and scripts/wine-exec made again, in sight.
if [ -s "$root/build/win64/wine-start-failures.log" ]; then
    log "Wine failed to start a program $(wc -l <"$root/build/win64/wine-start-failures.log") times"
    cat "$root/build/win64/wine-start-failures.log"
fi
sessions_stop
scaled_stop

# The release signed with a throwaway certificate, its checks, and the setup and MSI package
# under Wine (scripts/installer.sh, run by the release check).
log "release: build and check, packages under Wine"
bash "$root/scripts/release-check.sh" 2>&1 | tee "$root/build/release-check.log"
[ "${PIPESTATUS[0]}" = 0 ] || status=1
count_checks installer "$root/build/release-check.log"
count_checks release "$root/build/release-check.log"
wine_stop

# The built program and the release's imports: KnownDLLs only.
log "imports: the programs' import tables"
programs=("$root/build/win64/AuthClient.exe" "$root/build/win64/authclient.com")
for f in AuthClient.exe authclient.com; do
    [ -f "$root/build/release-check/dist/$f" ] && programs+=("$root/build/release-check/dist/$f")
done
bash "$root/scripts/check-imports.sh" "${programs[@]}" 2>&1 | tee "$root/build/imports.log"
[ "${PIPESTATUS[0]}" = 0 ] || status=1
count_checks imports "$root/build/imports.log"

# Each fuzz target with its corpus: the server's answers, the service pipe's messages.
for target in "answer corpus answer check and reading" "pipe pipe_corpus pipe message reading"; do
    read -r name corpus what <<<"$target"
    fuzzer="$root/build/host/tests/fuzz/${name}_fuzzer"
    [ -x "$fuzzer" ] || continue
    log "fuzz: ${what}, ${fuzz_seconds} s"
    work=$(mktemp -d)
    if "$fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=0 \
        -artifact_prefix="$root/build/fuzz-${name}-" "$work" \
        "$root/tests/fuzz/$corpus" >"$root/build/fuzz-${name}.log" 2>&1; then
        passed=$((passed + 1))
    else
        tail -n 40 "$root/build/fuzz-${name}.log"
        failed=$((failed + 1))
        status=1
    fi
    rm -rf "$work"
done

[ "$failed" = 0 ] || status=1
echo "$passed passed, $failed failed"
exit $status
