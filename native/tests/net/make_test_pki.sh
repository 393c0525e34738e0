#!/usr/bin/env bash
# Makes the TLS tests' PKI in OUTDIR with the openssl tool. Private keys exist only there (the
# build tree); nothing of this is committed.
#   make_test_pki.sh OPENSSL OUTDIR
# Certificates (PEM, keys as *.key):
#   root, intermediate        the test anchor and a CA below it
#   good                      localhost, tls.kelo.test, 127.0.0.1, ::1 (chain: good-chain.pem)
#   expired                   the same names, valid only in 2020
#   wrong-host                SAN other.kelo.test only, common name tls.kelo.test
#   cn-only                   no SAN, common name tls.kelo.test
#   constrained-root          an anchor that the tests bind to ".tr"
#   in-constraint             api.kelo.com.tr below constrained-root
#   out-of-constraint         tls.kelo.test below constrained-root
#   machine-root, machine     a root that only SSL_CERT_FILE names, and a leaf below it
set -euo pipefail
openssl="$1"
out="$2"
rm -rf "$out"
mkdir -p "$out"
cd "$out"

key() { "$openssl" genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>/dev/null; }

# A self-signed CA certificate.
root() {
  key "$1"
  "$openssl" req -x509 -new -key "$1.key" -subj "/O=Kelo Test/CN=$2" -days 3650 -sha256 \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -out "$1.pem" 2>/dev/null
}

# A CA database for `openssl ca`, which alone can set arbitrary validity dates.
ca_config() {
  local ca="$1"
  mkdir -p "db-$ca"
  : >"db-$ca/index.txt"
  echo 1000 >"db-$ca/serial"
  cat >"$ca.cnf" <<CNF
[ca]
default_ca = this
[this]
database = db-$ca/index.txt
serial = db-$ca/serial
new_certs_dir = db-$ca
certificate = $ca.pem
private_key = $ca.key
default_md = sha256
policy = anything
copy_extensions = none
unique_subject = no
[anything]
commonName = supplied
organizationName = optional
[ext_ca]
basicConstraints = critical,CA:TRUE,pathlen:0
keyUsage = critical,keyCertSign,cRLSign
[ext_leaf]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = \${ENV::SAN}
[ext_leaf_no_san]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
CNF
}

# sign CA NAME CN EXTENSIONS [STARTDATE ENDDATE]
sign() {
  local ca="$1" name="$2" cn="$3" ext="$4" start="${5:-}" end="${6:-}"
  key "$name"
  "$openssl" req -new -key "$name.key" -subj "/O=Kelo Test/CN=$cn" -out "$name.csr" 2>/dev/null
  local dates=(-days 3650)
  [[ -n "$start" ]] && dates=(-startdate "$start" -enddate "$end")
  "$openssl" ca -batch -config "$ca.cnf" -extensions "$ext" "${dates[@]}" -notext \
    -in "$name.csr" -out "$name.pem" 2>/dev/null
}

names="DNS:localhost,DNS:tls.kelo.test,IP:127.0.0.1,IP:::1"

root root "Kelo Test Root"
ca_config root
SAN="$names" sign root intermediate "Kelo Test Intermediate" ext_ca
ca_config intermediate
SAN="$names" sign intermediate good "tls.kelo.test" ext_leaf
SAN="$names" sign intermediate expired "tls.kelo.test" ext_leaf 20200101000000Z 20201231000000Z
SAN="DNS:other.kelo.test" sign intermediate wrong-host "tls.kelo.test" ext_leaf
SAN="" sign intermediate cn-only "tls.kelo.test" ext_leaf_no_san
for leaf in good expired wrong-host cn-only; do cat "$leaf.pem" intermediate.pem >"$leaf-chain.pem"; done

root constrained-root "Kelo Test Constrained Root"
ca_config constrained-root
SAN="DNS:api.kelo.com.tr" sign constrained-root in-constraint "api.kelo.com.tr" ext_leaf
SAN="DNS:tls.kelo.test,IP:127.0.0.1" sign constrained-root out-of-constraint "tls.kelo.test" ext_leaf

root machine-root "Kelo Machine Store Root"
ca_config machine-root
SAN="$names" sign machine-root machine "tls.kelo.test" ext_leaf

rm -f ./*.csr
