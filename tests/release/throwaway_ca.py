"""A throwaway certificate authority and a code-signing certificate it issued, for tests only.

RSA keys: their PKCS#1 v1.5 signatures are deterministic, so signing the same program twice
with the same time gives the same bytes.
"""
import datetime
import os

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.hazmat.primitives.serialization import pkcs12
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

PKCS12_PASSWORD = b"Wegwerf-Passwort"


def _name(common_name):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common_name)])


def make(folder):
    """Writes ca.pem, codesign.pem (certificate and CA), codesign-key.pem, codesign.p12 and
    codesign.password into `folder` and returns their paths by those names without extension."""
    start = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(days=1)
    end = start + datetime.timedelta(days=30)
    ca_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    ca = (x509.CertificateBuilder().subject_name(_name("Torvanel Wegwerf-Test-CA")).issuer_name(_name("Torvanel Wegwerf-Test-CA"))
          .public_key(ca_key.public_key()).serial_number(x509.random_serial_number())
          .not_valid_before(start).not_valid_after(end)
          .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
          .add_extension(x509.KeyUsage(digital_signature=False, content_commitment=False, key_encipherment=False,
                                       data_encipherment=False, key_agreement=False, key_cert_sign=True, crl_sign=True,
                                       encipher_only=False, decipher_only=False), critical=True)
          .sign(ca_key, hashes.SHA256()))
    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    cert = (x509.CertificateBuilder().subject_name(_name("Torvanel Wegwerf-Codesignatur")).issuer_name(ca.subject)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(start).not_valid_after(end)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .add_extension(x509.KeyUsage(digital_signature=True, content_commitment=False, key_encipherment=False,
                                         data_encipherment=False, key_agreement=False, key_cert_sign=False, crl_sign=False,
                                         encipher_only=False, decipher_only=False), critical=True)
            .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.CODE_SIGNING]), critical=False)
            .sign(ca_key, hashes.SHA256()))
    pem = serialization.Encoding.PEM
    paths = {name: os.path.join(folder, file) for name, file in (
        ("ca", "ca.pem"), ("cert", "codesign.pem"), ("key", "codesign-key.pem"), ("p12", "codesign.p12"),
        ("password", "codesign.password"))}
    files = {
        "ca": ca.public_bytes(pem),
        "cert": cert.public_bytes(pem) + ca.public_bytes(pem),
        "key": key.private_bytes(pem, serialization.PrivateFormat.PKCS8, serialization.NoEncryption()),
        "p12": pkcs12.serialize_key_and_certificates(b"codesign", key, cert, [ca],
                                                    serialization.BestAvailableEncryption(PKCS12_PASSWORD)),
        "password": PKCS12_PASSWORD,
    }
    for name, data in files.items():
        fd = os.open(paths[name], os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "wb") as f:
            f.write(data)
    return paths


if __name__ == "__main__":
    import sys
    for name, path in make(sys.argv[1]).items():
        print(f"{name}={path}")
