#!/usr/bin/env bash
# make-signing-key.sh DIR: makes what signing Orvane.efi for one's own
# machine takes, in DIR (made 0700 if missing; files already there are kept,
# never overwritten):
#   signing-key.pem    private key, RSA 2048, no passphrase, readable only by you
#   signing-cert.pem   self-signed certificate for it (10 years), for -DORVANE_SIGNING_CERT
#   signing-cert.der   the same certificate in DER, for firmware setup menus and mokutil --import
#   signing-cert.esl   an EFI signature list holding the certificate, to add to db
#   owner-guid.txt     the signature owner GUID written into the list
# All or nothing: the files are made in a folder of their own inside DIR and
# linked into place only when every one is made; on any failure DIR is as it
# was (and not there, nor any folder above it that this run made).
set -euo pipefail
NAMES=(signing-key.pem signing-cert.pem signing-cert.der signing-cert.esl owner-guid.txt)

fail() {
  echo "make-signing-key: $*" >&2
  exit 1
}

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: make-signing-key.sh DIR" >&2
  exit 2
fi
dir=$1
# A name starting with "-" would be read as an option by the tools below.
case $dir in -*) dir=./$dir ;; esac

# Every tool first, so a missing one leaves nothing behind.
for tool in openssl:openssl cert-to-efi-sig-list:efitools; do
  command -v "${tool%%:*}" > /dev/null || fail "${tool%%:*} is not installed (Debian package ${tool#*:})"
done

# A link would put the private key wherever it points (a dangling one too),
# also named with "/" or "/." after it (linkdir//, linkdir/.).
named=$dir
while :; do
  case $named in
    ?*/) named=${named%/} ;;
    ?*/.) named=${named%/.} ;;
    *) break ;;
  esac
done
[ -L "$named" ] && fail "$dir is a symbolic link; give the folder itself"
if [ -e "$dir" ] && [ ! -d "$dir" ]; then
  fail "$dir exists and is not a folder"
fi
for name in "${NAMES[@]}"; do
  if [ -e "$dir/$name" ] || [ -L "$dir/$name" ]; then
    fail "$dir/$name exists; not overwriting it"
  fi
done

made=()  # the folders this run makes, DIR first and then those above it
work=""
linked=()
cleanup() {
  local name
  [ -n "$work" ] && rm -rf "$work"
  for name in "${linked[@]}"; do
    rm -f "$dir/$name"
  done
  for name in "${made[@]}"; do
    rmdir -- "$name" 2> /dev/null
  done
  return 0
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

umask 077
if [ ! -d "$dir" ]; then
  missing=$dir
  while [ ! -e "$missing" ] && [ ! -L "$missing" ]; do
    made+=("$missing")
    missing=$(dirname -- "$missing")
  done
  # -m sets the mode itself, whatever the umask.
  { mkdir -p -- "$(dirname -- "$dir")" && mkdir -m 700 -- "$dir"; } 2> /dev/null ||
    fail "cannot make the folder $dir"
fi
work=$(mktemp -d -- "$dir/.make-signing-key.XXXXXX" 2> /dev/null) || fail "cannot write in $dir"

run() {
  local said
  said=$("$@" 2>&1 > /dev/null) || fail "$1 failed: $(printf '%s\n' "$said" | grep -v '^$' | tail -n 1)"
}
run openssl req -quiet -new -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 \
  -subj "/CN=Orvane signing key ($(uname -n) $(date -u +%Y-%m-%d))/" \
  -keyout "$work/signing-key.pem" -out "$work/signing-cert.pem"
run openssl x509 -in "$work/signing-cert.pem" -outform DER -out "$work/signing-cert.der"
guid=$(cat /proc/sys/kernel/random/uuid)
run cert-to-efi-sig-list -g "$guid" "$work/signing-cert.pem" "$work/signing-cert.esl"
echo "$guid" > "$work/owner-guid.txt"
chmod 600 "$work/signing-key.pem"
chmod 644 "$work/signing-cert.pem" "$work/signing-cert.der" "$work/signing-cert.esl" "$work/owner-guid.txt"

# Neither ln nor mv -n replaces a file (mv -n for file systems without hard
# links), so a name taken since the check above stops the run here, and the
# names put in place so far are removed again.
for name in "${NAMES[@]}"; do
  if ! ln -- "$work/$name" "$dir/$name" 2> /dev/null; then
    mv -n -- "$work/$name" "$dir/$name" 2> /dev/null || true
    [ ! -e "$work/$name" ] || fail "cannot put $dir/$name in place: it exists now"
  fi
  linked+=("$name")
done
linked=()
made=()
echo "Made $dir/signing-key.pem, signing-cert.pem, signing-cert.der, signing-cert.esl"
