#!/usr/bin/env bash
# make-signing-key.sh DIR: makes what signing Orvane.efi for one's own
# machine takes, in DIR (made if missing; files already there are kept, never
# overwritten):
#   signing-key.pem    private key, RSA 2048, no passphrase, readable only by you
#   signing-cert.pem   self-signed certificate for it (10 years), for -DORVANE_SIGNING_CERT
#   signing-cert.der   the same certificate in DER, for firmware setup menus and mokutil --import
#   signing-cert.esl   an EFI signature list holding the certificate, to add to db
#   owner-guid.txt     the signature owner GUID written into the list
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: make-signing-key.sh DIR" >&2
  exit 2
fi
dir=$1
mkdir -p "$dir"
for name in signing-key.pem signing-cert.pem signing-cert.der signing-cert.esl owner-guid.txt; do
  if [ -e "$dir/$name" ]; then
    echo "make-signing-key: $dir/$name exists; not overwriting it" >&2
    exit 1
  fi
done

umask 077
openssl req -quiet -new -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 \
  -subj "/CN=Orvane signing key ($(hostname) $(date -u +%Y-%m-%d))/" \
  -keyout "$dir/signing-key.pem" -out "$dir/signing-cert.pem" 2>/dev/null
umask 022
chmod 644 "$dir/signing-cert.pem"
openssl x509 -in "$dir/signing-cert.pem" -outform DER -out "$dir/signing-cert.der"
guid=$(cat /proc/sys/kernel/random/uuid)
cert-to-efi-sig-list -g "$guid" "$dir/signing-cert.pem" "$dir/signing-cert.esl"
echo "$guid" > "$dir/owner-guid.txt"
echo "Made $dir/signing-key.pem, signing-cert.pem, signing-cert.der, signing-cert.esl"
