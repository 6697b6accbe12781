#!/usr/bin/env bash
# Signs a program file with a fresh self-signed test certificate whose name is the pinned signer's,
# so only the system's trust (which does not know the certificate) can refuse it:
# sign-test-installer.sh IN.exe OUT.exe SIGNER-NAME. The key lives only in a temporary folder.
set -euo pipefail
in=$1
out=$2
name=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=$name" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n "Dravel test installer" \
  -in "$in" -out "$work/signed.exe" >/dev/null
mv "$work/signed.exe" "$out"
