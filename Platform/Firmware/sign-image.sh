#!/usr/bin/env bash
# sign-image.sh KEY CERT IMAGE SIGNED: signs the EFI image with sbsign and
# checks the result with sbverify --cert before it becomes SIGNED: the new
# image is made beside SIGNED and renamed over it once verified, so SIGNED is
# either the verified new image or as it was (an earlier good one is never
# removed); a SIGNED that is a symbolic link keeps it, and the file it names
# is replaced, keeping its mode. A SIGNED that is one of the inputs or a
# folder (refused before anything is touched), a missing tool, a key that
# cannot be read, is in DER form, has a passphrase (sbsign would stop to ask
# for it) or does not belong to the certificate, a certificate in DER form,
# and a folder that takes no new file each stop with one line saying which.
# The build's signing step and the firmware suite's signed test images both
# come from here.
set -euo pipefail
if [ $# -ne 4 ]; then
  echo "usage: sign-image.sh KEY CERT IMAGE SIGNED" >&2
  exit 2
fi
key=$1 cert=$2 image=$3 signed=$4
# A name starting with "-" would be read as an option by sbsign, sbverify and mktemp.
for name in key cert image signed; do
  case ${!name} in -*) printf -v "$name" './%s' "${!name}" ;; esac
done

fail() {
  echo "Signing $(basename -- "$image"): $*" >&2
  exit 1
}

# -ef: the same file, through any path or link.
for input in "$image" "$key" "$cert"; do
  [ "$signed" -ef "$input" ] && fail "the signed image $signed would replace its input $input; give it another name"
done
[ -d "$signed" ] && fail "the signed image $signed is a folder; name a file in it"
# Through a link, the file it names is replaced and the link stays.
target=$signed
if [ -L "$signed" ]; then
  target=$(readlink -f -- "$signed") || fail "the signed image $signed is a link into a folder that is not there"
fi

partial=""
trap '[ -z "$partial" ] || rm -f -- "$partial"' EXIT
trap 'exit 1' INT TERM HUP

for tool in openssl:openssl sbsign:sbsigntool sbverify:sbsigntool; do
  command -v "${tool%%:*}" > /dev/null || fail "${tool%%:*} is not installed (Debian package ${tool#*:})"
done

{ [ -f "$key" ] && [ -r "$key" ]; } || fail "the key $key cannot be read"
{ [ -f "$cert" ] && [ -r "$cert" ]; } || fail "the certificate $cert cannot be read"
if grep -q -e "BEGIN ENCRYPTED PRIVATE KEY" -e "Proc-Type: 4,ENCRYPTED" "$key"; then
  fail "the key $key has a passphrase; sign with a copy without it (openssl pkey -in $key -out PLAIN.pem)"
fi
if ! key_public=$(openssl pkey -inform PEM -in "$key" -passin pass: -pubout 2> /dev/null); then
  if openssl pkey -inform DER -in "$key" -passin pass: -noout 2> /dev/null; then
    fail "the key $key is in DER form; sbsign takes PEM (openssl pkey -inform DER -in $key -out KEY.pem)"
  fi
  fail "the key $key cannot be read: not a PEM private key"
fi
if ! cert_public=$(openssl x509 -inform PEM -in "$cert" -noout -pubkey 2> /dev/null); then
  if openssl x509 -inform DER -in "$cert" -noout 2> /dev/null; then
    fail "the certificate $cert is in DER form; sbsign takes PEM (openssl x509 -inform DER -in $cert -out CERT.pem)"
  fi
  fail "the certificate $cert cannot be read: not a PEM certificate"
fi
[ "$key_public" = "$cert_public" ] || fail "the key $key does not match the certificate $cert"

if ! made=$(mktemp -- "$target.XXXXXX" 2>&1); then
  fail "cannot write $signed: ${made##*: }"
fi
partial=$made
if ! messages=$(sbsign --key "$key" --cert "$cert" --output "$partial" "$image" 2>&1); then
  fail "sbsign failed: $(echo "$messages" | tail -n 1)"
fi
if ! messages=$(sbverify --cert "$cert" "$partial" 2>&1); then
  fail "sbverify --cert $cert refuses the signed image: $(echo "$messages" | tail -n 1)"
fi
# An earlier image's mode, or a new file's; mktemp's 0600 otherwise.
if [ -f "$target" ]; then
  chmod --reference="$target" -- "$partial"
else
  chmod "$(printf '%o' $((0666 & ~0$(umask))))" -- "$partial"
fi
mv -f -- "$partial" "$target"
partial=""
