#!/usr/bin/env bash
# Builds the release from a clean copy of the sources and says what it made, with the sizes:
#
#   dist/AuthClient.exe               the program, stripped (and signed when signing is set up)
#   dist/AuthClient.exe.debug         its debug information, named in the program's .gnu_debuglink
#   dist/authclient.com               the console companion of the command starts
#   dist/AuthClient-<v>-setup.exe     the NSIS setup of that program
#   dist/AuthClient-<v>.msi           the MSI package of that program
#   dist/policies/                    the Group Policy template: AuthClient.admx, ru-RU and en-US
#   dist/SHA256SUMS                   the checksums of all of them
#
# The sources are the commit's tracked files as they are in the work tree (uncommitted changes
# included; untracked files left out), exported into the build folder, so that nothing else
# that lies around gets in. Everything is stamped with the commit's time (SOURCE_DATE_EPOCH):
# the same commit gives the same program wherever it is built.
#
# Environment:
#   SIGN_CERT, SIGN_KEY    sign the program, the uninstaller inside the setup, the setup and
#                          the MSI: PEM files, or one PKCS#12 file in both (see scripts/sign.sh);
#                          the key file may be read by its owner only
#   SIGN_PASS_FILE         a file (private to its owner) holding the password of the key or of
#                          the PKCS#12 file; or SIGN_PASS, the password itself, which leaves the
#                          environment before any tool runs
#   SIGN_TIMESTAMP_URL     an RFC 3161 timestamp server for the signatures: a signed build needs
#                          one, and a work tree without uncommitted changes
#   SIGN_THROWAWAY_CHECK   1: for scripts/release-check.sh only, which signs with a throwaway
#                          self-signed certificate: no time stamp, uncommitted changes allowed
#   RELEASE_DIST           where the artifacts go (default dist/)
#   RELEASE_BUILD          the build folder (default build/release): sources in src/, build
#                          tree in win64/, the unsigned program in program/
#
#   scripts/release.sh --program-only      only the program, unsigned, into $RELEASE_BUILD/program
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/lib.sh"

dist=$(realpath -m "${RELEASE_DIST:-$root/dist}")
work=$(realpath -m "${RELEASE_BUILD:-$root/build/release}")
program_only=0
[ "${1:-}" = --program-only ] && program_only=1

# Before anything else runs: the password leaves the environment, and a signed build that
# could not be trusted stops here rather than after the build.
take_sign_password || exit 2
if signing_configured && ((!program_only)); then
    signed_build_allowed || exit 2
fi

ensure_packages "${PACKAGING_PACKAGES[@]}"
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(commit_time)}

# --- the program --------------------------------------------------------------------------

log "release: sources"
rm -rf "$work"
mkdir -p "$work/src"
if tree=$(git -C "$root" stash create 2>/dev/null) && commit=$(git -C "$root" rev-parse --short HEAD); then
    note="commit $commit"
    [ -n "$tree" ] && note="$note with the uncommitted changes of the work tree"
    git -C "$root" archive --format=tar "${tree:-HEAD}" | tar -x -C "$work/src"
else
    note="a copy of $root (not a git work tree)"
    tar -C "$root" --exclude=./build --exclude=./dist --exclude=./.git -cf - . | tar -x -C "$work/src"
fi
echo "release: from $note" >&2

log "release: build"
cmake --preset release -S "$work/src" -B "$work/win64" >/dev/null
build_tree "$work/win64" AuthClient authclient_com
strip_program "$work/win64/AuthClient.exe" "$work/program"
((program_only)) && exit 0
build_tree "$work/win64" lock_folder service_action

# --- the artifacts ------------------------------------------------------------------------

load_release_env "$work/win64"
setup=AuthClient-$AUTHCLIENT_VERSION-setup.exe
msi=AuthClient-$AUTHCLIENT_VERSION.msi
mkdir -p "$dist"
(cd "$dist" && rm -rf AuthClient.exe AuthClient.exe.debug authclient.com AuthClient-*-setup.exe AuthClient-*.msi SHA256SUMS policies)
cp -p "$work/program/AuthClient.exe" "$work/program/AuthClient.exe.debug" "$work/program/authclient.com" "$dist/"

if signing_configured; then
    log "release: signing the program and its console companion"
    for f in AuthClient.exe authclient.com; do
        "$root/scripts/sign.sh" "$dist/$f"
        touch -d "@$SOURCE_DATE_EPOCH" "$dist/$f"
    done
fi
log "release: setup"
build_setup "$dist/AuthClient.exe" "$dist/$setup" "$work/win64"
log "release: MSI package"
build_msi "$dist/AuthClient.exe" "$dist/$msi" "$work/win64"
log "release: policy template"
policy_files=(policies/AuthClient.admx policies/ru-RU/AuthClient.adml policies/en-US/AuthClient.adml)
for f in "${policy_files[@]}"; do
    install -D -m 644 "$work/src/installer/$f" "$dist/$f"
    touch -d "@$SOURCE_DATE_EPOCH" "$dist/$f"
done
(cd "$dist" && sha256sum AuthClient.exe AuthClient.exe.debug authclient.com "$setup" "$msi" "${policy_files[@]}" >SHA256SUMS)

echo
echo "Release $AUTHCLIENT_VERSION ($note) in $dist:"
for f in AuthClient.exe AuthClient.exe.debug authclient.com "$setup" "$msi" "${policy_files[@]}" SHA256SUMS; do
    size=$(stat -c %s "$dist/$f")
    printf '  %-32s %9s bytes %10s\n' "$f" "$size" \
        "$(LC_ALL=C numfmt --to=iec-i --suffix=B --format='%.1f' "$size")"
done
if signing_configured && [ "${SIGN_THROWAWAY_CHECK:-}" = 1 ]; then
    echo "Signed for a check only (throwaway certificate, no time stamp): not a release."
elif signing_configured; then
    echo "Signed: the program, the uninstaller in the setup, the setup and the MSI package."
else
    echo "Unsigned: set SIGN_CERT and SIGN_KEY (see scripts/sign.sh) to sign."
fi
