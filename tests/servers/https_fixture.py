#!/usr/bin/python3
"""Loopback HTTP and HTTPS servers for the tests of the HTTP client and its users.

    https_fixture.py start <harness dir>   makes a throwaway CA, trusts it in the host store,
                                            starts the servers and writes their ports to
                                            <harness dir>/env.d/http-servers.sh
    https_fixture.py stop <harness dir>    stops the servers, removes the CA from the host
                                            store and deletes the keys

Wine reads the host's certificate store when a program starts, so the CA must be in place
before the first test program runs. Files of one run live in <harness dir>/https.
"""
import datetime
import fcntl
import ipaddress
import os
import shutil
import signal
import subprocess
import sys
import time
import uuid

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

HOST_STORE = "/usr/local/share/ca-certificates"
ETC_CERTS = "/etc/ssl/certs"
# Several build folders may run this fixture at once; the host store is shared.
STORE_LOCK = "/tmp/torvanel-ca-store.lock"
ENV_FILE = "http-servers.sh"


def new_key():
    return rsa.generate_private_key(public_exponent=65537, key_size=2048)


def write_key(path, key):
    with open(path, "wb") as f:
        os.chmod(path, 0o600)
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))


def write_cert(path, cert):
    with open(path, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))


def make_ca(common_name):
    key = new_key()
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common_name)])
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (x509.CertificateBuilder()
            .subject_name(name).issuer_name(name).public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=30))
            .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
            .add_extension(x509.KeyUsage(digital_signature=True, key_cert_sign=True, crl_sign=True,
                                         content_commitment=False, key_encipherment=False,
                                         data_encipherment=False, key_agreement=False,
                                         encipher_only=False, decipher_only=False), critical=True)
            .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), critical=False)
            .sign(key, hashes.SHA256()))
    return key, cert


def make_server_cert(ca_key, ca_cert, dns_names, ips):
    key = new_key()
    now = datetime.datetime.now(datetime.timezone.utc)
    alt = [x509.DNSName(n) for n in dns_names] + [x509.IPAddress(ipaddress.ip_address(i)) for i in ips]
    cert = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, dns_names[0])]))
            .issuer_name(ca_cert.subject).public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=30))
            .add_extension(x509.SubjectAlternativeName(alt), critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
            .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(ca_key.public_key()),
                           critical=False)
            .sign(ca_key, hashes.SHA256()))
    return key, cert


def update_host_store():
    with open(STORE_LOCK, "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        subprocess.run(["update-ca-certificates"], check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def trust_ca(work, ca_cert):
    name = "torvanel-test-" + uuid.uuid4().hex[:12]
    write_cert(os.path.join(HOST_STORE, name + ".crt"), ca_cert)
    with open(os.path.join(work, "host-store-name"), "w") as f:
        f.write(name)
    update_host_store()


def distrust_ca(work):
    marker = os.path.join(work, "host-store-name")
    if not os.path.exists(marker):
        return
    with open(marker) as f:
        name = f.read().strip()
    if name:
        crt = os.path.join(HOST_STORE, name + ".crt")
        if os.path.exists(crt):
            os.remove(crt)
        # update-ca-certificates rebuilds the bundle but leaves the links to a removed file:
        # <name>.pem and the hash link that points to it.
        for entry in os.listdir(ETC_CERTS):
            path = os.path.join(ETC_CERTS, entry)
            if os.path.islink(path) and name in os.readlink(path):
                os.remove(path)
        update_host_store()
    os.remove(marker)


def stop_servers(work, pid_name="servers.pid"):
    """Ends the process group whose leader's pid is in <work>/<pid_name>, waiting up to 5 s."""
    pid_file = os.path.join(work, pid_name)
    if not os.path.exists(pid_file):
        return
    with open(pid_file) as f:
        pid = int(f.read().strip() or 0)
    if pid > 0:
        try:
            os.killpg(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        for _ in range(50):
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                break
            time.sleep(0.1)
    os.remove(pid_file)


def stop(harness):
    work = os.path.join(harness, "https")
    env_file = os.path.join(harness, "env.d", ENV_FILE)
    if os.path.exists(env_file):
        os.remove(env_file)
    if os.path.isdir(work):
        stop_servers(work)
        distrust_ca(work)
        shutil.rmtree(work, ignore_errors=True)


def start(harness):
    stop(harness)
    work = os.path.join(harness, "https")
    os.makedirs(work, mode=0o700)
    ca_key, ca_cert = make_ca("Torvanel Test CA " + uuid.uuid4().hex[:8])
    write_key(os.path.join(work, "ca.key"), ca_key)
    write_cert(os.path.join(work, "ca.crt"), ca_cert)
    other_key, other_cert = make_ca("Torvanel Untrusted Test CA")

    for stem, (key, cert) in {
        "localhost": make_server_cert(ca_key, ca_cert, ["localhost"], ["127.0.0.1"]),
        "untrusted": make_server_cert(other_key, other_cert, ["localhost"], ["127.0.0.1"]),
        "wrong-host": make_server_cert(ca_key, ca_cert, ["elsewhere.invalid"], []),
    }.items():
        write_key(os.path.join(work, stem + ".key"), key)
        write_cert(os.path.join(work, stem + ".crt"), cert)
    del other_key

    trust_ca(work, ca_cert)

    ports_file = os.path.join(work, "ports")
    log = open(os.path.join(work, "servers.log"), "wb")
    server = subprocess.Popen(
        [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "test_servers.py"),
         work, ports_file],
        stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True, close_fds=True)
    log.close()
    with open(os.path.join(work, "servers.pid"), "w") as f:
        f.write(str(server.pid))

    for _ in range(100):
        if os.path.exists(ports_file) or server.poll() is not None:
            break
        time.sleep(0.1)
    if not os.path.exists(ports_file):
        sys.stderr.write("test servers did not start; see %s\n" % os.path.join(work, "servers.log"))
        return 1

    with open(ports_file) as f:
        ports = dict(line.split("=", 1) for line in f.read().split())
    os.makedirs(os.path.join(harness, "env.d"), exist_ok=True)
    lines = ["export TORVANEL_TEST_%s=%s" % (name, value) for name, value in sorted(ports.items())]
    # For fixtures of other areas that serve their own content under the trusted CA.
    lines.append("export TORVANEL_TEST_TLS_DIR=%s" % work)
    with open(os.path.join(harness, "env.d", ENV_FILE), "w") as f:
        f.write("\n".join(lines) + "\n")
    print("test servers ready: " + ", ".join("%s=%s" % item for item in sorted(ports.items())))
    return 0


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        sys.stderr.write("usage: https_fixture.py start|stop <harness dir>\n")
        return 2
    harness = os.path.abspath(sys.argv[2])
    if sys.argv[1] == "start":
        return start(harness)
    stop(harness)
    print("test servers stopped")
    return 0


if __name__ == "__main__":
    sys.exit(main())
