#!/usr/bin/env bash
# Makes the tests' certificates (kept here as test data; run again only to renew them): a test
# authority, which tools/run-tests.sh adds to the test prefix's machine ROOT store, and the
# server certificates the loopback TLS front (tls_front.py) offers, one per case:
#   trusted.pem      from the authority, for 127.0.0.1 and localhost, valid until 2125
#   other-name.pem   from the authority, for other.invalid only
#   expired.pem      from the authority, for 127.0.0.1 and localhost, ended in 2021
#   untrusted.pem    from an authority that no store holds, for 127.0.0.1 and localhost
#   big-chain.pem    trusted.pem followed by 120 more certificates (about 95 KB to send)
#   user-trusted.pem from a second authority (user-ca.der), which a test trusts in the current
#                    user's ROOT store alone, for 127.0.0.1 and localhost, valid until 2125
# Every server certificate shares server.key.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

subject_names='subjectAltName=DNS:localhost,IP:127.0.0.1'
# The authority's own settings, for `openssl ca`, which alone sets dates in the past.
authority() { # DIR NAME
    mkdir -p "$1/new"
    : >"$1/index.txt"
    echo 1000 >"$1/serial"
    cat >"$1/ca.cnf" <<CNF
[ca]
default_ca = test_ca
[test_ca]
dir = $1
database = $1/index.txt
new_certs_dir = $1/new
serial = $1/serial
certificate = $1/ca.pem
private_key = $1/ca.key
default_md = sha256
policy = anything
unique_subject = no
copy_extensions = copy
[anything]
commonName = supplied
[leaf]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
CNF
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1/ca.key" -out "$1/ca.pem" \
        -days 36500 -subj "/CN=$2" -addext basicConstraints=critical,CA:true \
        -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}
# A server certificate: AUTHORITY-DIR OUT CN SAN START END
leaf() {
    openssl req -new -key server.key -out "$work/leaf.csr" -subj "/CN=$3" -addext "$4" 2>/dev/null
    openssl ca -batch -config "$1/ca.cnf" -extensions leaf -in "$work/leaf.csr" -out "$2" \
        -startdate "$5" -enddate "$6" -notext 2>/dev/null
}

openssl genrsa -out server.key 2048 2>/dev/null
authority "$work/ca" "Brimlore Test Authority"
authority "$work/stranger" "Brimlore Unknown Authority"
authority "$work/user" "Brimlore User Authority"
cp "$work/ca/ca.pem" ca.pem
openssl x509 -in ca.pem -outform DER -out ca.der
openssl x509 -in "$work/user/ca.pem" -outform DER -out user-ca.der

leaf "$work/ca" trusted.pem 127.0.0.1 "$subject_names" 20260101000000Z 21250101000000Z
leaf "$work/ca" other-name.pem other.invalid subjectAltName=DNS:other.invalid \
    20260101000000Z 21250101000000Z
leaf "$work/ca" expired.pem 127.0.0.1 "$subject_names" 20200101000000Z 20210101000000Z
leaf "$work/user" user-trusted.pem 127.0.0.1 "$subject_names" 20260101000000Z 21250101000000Z
leaf "$work/stranger" untrusted.pem 127.0.0.1 "$subject_names" 20260101000000Z 21250101000000Z

cp trusted.pem big-chain.pem
for i in $(seq 1 120); do
    openssl req -x509 -key server.key -out "$work/filler.pem" -days 36500 \
        -subj "/CN=Filler $i" 2>/dev/null
    cat "$work/filler.pem" >>big-chain.pem
done
