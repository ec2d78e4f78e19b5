#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes a throwaway test CA, a server certificate for 127.0.0.1/localhost and a client
# certificate into the folder given (created when missing), for running orca-sim in its cloud
# form (https, optionally demanding a client certificate). Run at test time; never committed.
#
# Files written (PEM): ca.pem ca.key, server.pem server.key, client.pem client.key
set -euo pipefail

out=${1:?usage: make-test-certs.sh OUTPUT_FOLDER}
mkdir -p "$out"
cd "$out"

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1" 2>/dev/null; }

cat > ext.cnf <<'CNF'
[server]
basicConstraints = CA:false
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
[client]
basicConstraints = CA:false
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = clientAuth
CNF

key ca.key
openssl req -new -x509 -key ca.key -days 30 -sha256 -subj '/C=JP/O=orca-sim test/CN=orca-sim test CA' \
  -addext 'basicConstraints=critical,CA:true' -addext 'keyUsage=critical,keyCertSign,cRLSign' -out ca.pem

issue() { # name subject section
  key "$1.key"
  openssl req -new -key "$1.key" -subj "$2" -out "$1.csr"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -sha256 \
    -extfile ext.cnf -extensions "$3" -out "$1.pem" 2>/dev/null
  rm -f "$1.csr"
}

issue server '/C=JP/O=orca-sim test/CN=127.0.0.1' server
issue client '/C=JP/O=orca-sim test/CN=client1' client
rm -f ext.cnf ca.srl
chmod 600 ./*.key
