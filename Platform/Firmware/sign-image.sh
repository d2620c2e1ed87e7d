#!/usr/bin/env bash
# sign-image.sh KEY CERT IMAGE SIGNED: signs the EFI image with sbsign and
# checks the result with sbverify --cert before it becomes SIGNED, so SIGNED
# is either a verified image or not there. A key that cannot be read, has a
# passphrase (sbsign would stop to ask for it) or does not belong to the
# certificate stops with one line saying which. The build's signing step and
# the firmware suite's signed test images both come from here.
set -euo pipefail
if [ $# -ne 4 ]; then
  echo "usage: sign-image.sh KEY CERT IMAGE SIGNED" >&2
  exit 2
fi
key=$1 cert=$2 image=$3 signed=$4
partial="$signed.partial"
rm -f "$partial" "$signed"  # no image signed by an earlier key stays after a failure

fail() {
  echo "Signing $(basename "$image"): $*" >&2
  exit 1
}

{ [ -f "$key" ] && [ -r "$key" ]; } || fail "the key $key cannot be read"
{ [ -f "$cert" ] && [ -r "$cert" ]; } || fail "the certificate $cert cannot be read"
if grep -q -e "BEGIN ENCRYPTED PRIVATE KEY" -e "Proc-Type: 4,ENCRYPTED" "$key"; then
  fail "the key $key has a passphrase; sign with a copy without it (openssl pkey -in $key -out PLAIN.pem)"
fi
key_public=$(openssl pkey -in "$key" -passin pass: -pubout 2>/dev/null) ||
  fail "the key $key cannot be read: not a PEM private key"
cert_public=$(openssl x509 -in "$cert" -noout -pubkey 2>/dev/null) ||
  fail "the certificate $cert cannot be read: not a PEM certificate"
[ "$key_public" = "$cert_public" ] || fail "the key $key does not match the certificate $cert"

if ! messages=$(sbsign --key "$key" --cert "$cert" --output "$partial" "$image" 2>&1); then
  rm -f "$partial"
  fail "sbsign failed: $(echo "$messages" | tail -n 1)"
fi
if ! messages=$(sbverify --cert "$cert" "$partial" 2>&1); then
  rm -f "$partial"
  fail "sbverify --cert $cert refuses the signed image: $(echo "$messages" | tail -n 1)"
fi
mv -f "$partial" "$signed"
