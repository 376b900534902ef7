#!/usr/bin/env bash
# Signs Windows files in place (Authenticode, osslsigncode): an exe, a setup or an MSI.
#
#   SIGN_CERT=cert.pem SIGN_KEY=key.pem [SIGN_PASS_FILE=pass.txt] scripts/sign.sh FILE...
#   SIGN_CERT=bundle.p12 SIGN_KEY=bundle.p12 SIGN_PASS_FILE=pass.txt scripts/sign.sh FILE...
#
# SIGN_CERT and SIGN_KEY are PEM files (the key may be encrypted), or one PKCS#12 file holding
# both. The password is read from the file SIGN_PASS_FILE, or else taken from SIGN_PASS, which
# then leaves the environment (scripts/lib.sh, take_sign_password); osslsigncode reads it from
# a file that only this user may read, never from its command line. The key file and the
# password file must be private to their owner: a file that others may read is refused. With
# SIGN_TIMESTAMP_URL the signature gets a timestamp from that server (RFC 3161), so that it
# stays valid after the certificate expires. makensis calls this for the uninstaller and the
# setup.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/lib.sh"

take_sign_password || exit 2
if [ -z "${SIGN_CERT:-}" ] || [ -z "${SIGN_KEY:-}" ]; then
    echo "sign.sh: SIGN_CERT and SIGN_KEY are not both set" >&2
    exit 2
fi
sign_key_private || exit 2

args=(-h sha256 -n "Auth Client")
if grep -qs -- '-----BEGIN' "$SIGN_KEY"; then
    args+=(-certs "$SIGN_CERT" -key "$SIGN_KEY")
else
    args+=(-pkcs12 "$SIGN_KEY")
fi
[ -n "${SIGN_PASS_FILE:-}" ] && args+=(-readpass "$SIGN_PASS_FILE")
[ -n "${SIGN_TIMESTAMP_URL:-}" ] && args+=(-ts "$SIGN_TIMESTAMP_URL")

for file in "$@"; do
    signed="$file.signing"
    rm -f "$signed"
    if ! osslsigncode sign "${args[@]}" -in "$file" -out "$signed" </dev/null >"$signed.log" 2>&1; then
        cat "$signed.log" >&2
        rm -f "$signed" "$signed.log"
        echo "sign.sh: could not sign $file" >&2
        exit 1
    fi
    rm -f "$signed.log"
    mv -f "$signed" "$file"
done
