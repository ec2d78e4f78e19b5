#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the throwaway PKI of the client-certificate tests into the folder given (created when
# missing): a test root CA, an intermediate named like ORCA's ("C=JP, O=ORCA Management
# Organization, CN=Intermediate CA"), a server certificate for 127.0.0.1/localhost, client
# certificates (ORCA-like, another service's, an expired one) and PKCS #12 files in the new
# (AES) and the legacy (RC2/3DES) format. Nothing made here is ever committed.
#
# Files written (PEM unless said otherwise):
#   root-ca.pem root-ca.key            test root CA (trust anchor of server and client)
#   orca-ca.pem orca-ca.key            intermediate, issuer of the clinic's certificates
#   server.pem server.key              127.0.0.1 and localhost, issued by the root
#   client.pem client.key              the clinic's certificate, issued by the intermediate
#   other.pem other.key other-ca.pem   another service's client certificate and its own CA
#   expired.pem expired.key            issued by the intermediate, expired in 2021
#   client.p12                         client + key + intermediate + root, AES (new format)
#   client-legacy.p12                  the same, RC2/3DES (format of OpenSSL 1.1 and older)
#   other.p12 expired.p12              one certificate and its key each
#   nopass.p12                         other.pem and its key, with the empty password
#   server.p12                         server.pem and its key (not for client authentication)
#   password.txt                       the password of every .p12 file (no newline)
set -euo pipefail

out=${1:?usage: make-test-certs.sh OUTPUT_FOLDER}
mkdir -p "$out"
cd "$out"

password='Test-Pass-1234'
printf '%s' "$password" > password.txt

# EC keys are quick to make; the clinic's own certificate has an RSA key, as ORCA issues them.
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
rsa_key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1" 2>/dev/null; }

cat > ext.cnf <<'CNF'
[ca]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[server]
basicConstraints = CA:false
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
[client]
basicConstraints = CA:false
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = clientAuth
authorityKeyIdentifier = keyid
CNF

# Root and the two issuing CAs.
key root-ca.key
openssl req -new -x509 -key root-ca.key -days 3650 -sha256 -subj '/C=JP/O=Tolvane Test/CN=Tolvane Test Root CA' \
  -addext 'basicConstraints=critical,CA:true' -addext 'keyUsage=critical,keyCertSign,cRLSign' -out root-ca.pem

sign() { # csr issuer-cert issuer-key section days out
  openssl x509 -req -in "$1" -CA "$2" -CAkey "$3" -CAcreateserial -days "$5" -sha256 \
    -extfile ext.cnf -extensions "$4" -out "$6" 2>/dev/null
}

key orca-ca.key
openssl req -new -key orca-ca.key -subj '/C=JP/O=ORCA Management Organization/CN=Intermediate CA' -out orca-ca.csr
sign orca-ca.csr root-ca.pem root-ca.key ca 3650 orca-ca.pem

key other-ca.key
openssl req -new -x509 -key other-ca.key -days 3650 -sha256 -subj '/C=JP/O=Other Service/CN=Other Service CA' \
  -addext 'basicConstraints=critical,CA:true' -addext 'keyUsage=critical,keyCertSign,cRLSign' -out other-ca.pem

# Server and clients.
key server.key
openssl req -new -key server.key -subj '/C=JP/O=Tolvane Test/CN=localhost' -out server.csr
sign server.csr root-ca.pem root-ca.key server 3650 server.pem

rsa_key client.key
openssl req -new -key client.key -subj '/C=JP/O=Brenmoor Clinic/CN=Clinic 0001' -out client.csr
sign client.csr orca-ca.pem orca-ca.key client 3650 client.pem

key other.key
openssl req -new -key other.key -subj '/C=JP/O=Other Service/CN=Clinic 0001 Billing' -out other.csr
sign other.csr other-ca.pem other-ca.key client 3650 other.pem

# "openssl x509 -req" cannot back-date; "openssl ca" takes explicit dates.
key expired.key
openssl req -new -key expired.key -subj '/C=JP/O=Brenmoor Clinic/CN=Clinic 0001 Old' -out expired.csr
mkdir -p ca-db
: > ca-db/index.txt
cat > ca.cnf <<'CNF'
[ca]
default_ca = test
[test]
database = ca-db/index.txt
new_certs_dir = ca-db
serial = ca-db/serial
default_md = sha256
policy = any
unique_subject = no
copy_extensions = none
[any]
countryName = optional
organizationName = optional
commonName = supplied
CNF
echo 1000 > ca-db/serial
openssl ca -batch -config ca.cnf -cert orca-ca.pem -keyfile orca-ca.key -in expired.csr \
  -startdate 20200101000000Z -enddate 20210101000000Z -extfile ext.cnf -extensions client \
  -notext -out expired.pem 2>/dev/null

# PKCS #12 files.
cat orca-ca.pem root-ca.pem > chain.pem
openssl pkcs12 -export -in client.pem -inkey client.key -certfile chain.pem \
  -name 'Clinic 0001' -passout "pass:$password" -out client.p12
openssl pkcs12 -export -legacy -in client.pem -inkey client.key -certfile chain.pem \
  -name 'Clinic 0001' -passout "pass:$password" -out client-legacy.p12
openssl pkcs12 -export -in other.pem -inkey other.key -passout "pass:$password" -out other.p12
openssl pkcs12 -export -in expired.pem -inkey expired.key -passout "pass:$password" -out expired.p12
openssl pkcs12 -export -in other.pem -inkey other.key -passout pass: -out nopass.p12
openssl pkcs12 -export -in server.pem -inkey server.key -passout "pass:$password" -out server.p12

rm -f ./*.csr ./*.srl ext.cnf ca.cnf chain.pem
rm -rf ca-db
