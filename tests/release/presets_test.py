"""The ship and release presets, configured for real into temporary folders.

Run natively by CTest with Debian's /usr/bin/python3 -m pytest; each case is one or two
configure runs of a few seconds.
"""
import hashlib
import os
import re
import subprocess

import pytest

import throwaway_ca

REPO = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
PUBLIC_KEY = "MCowBQYDK2VwAyEAHnTPmib11iaXVGjZUQV5ki9Uj4AKgonjadkA/Uld1Wc="
KEY_ID = "HzByavfLFUbEXxSZ/h9s55ucSgAn"
RHINO = "1bb6c6669eb0ac807c7f1db869870dd1dc456c80fa69ef18e15228d45d05159c"
SHIP_INPUTS = ["TORVANEL_RUNTIME_JAR", "TORVANEL_UPDATE_PUBLIC_KEY", "TORVANEL_UPDATE_KEY_ID", "TORVANEL_RHINO_SHA256"]


def configure(preset, build, *definitions):
    return subprocess.run(["cmake", "--preset", preset, "-B", str(build), *definitions], cwd=REPO,
                          capture_output=True, text=True)


@pytest.fixture(scope="module")
def signing(tmp_path_factory):
    paths = throwaway_ca.make(str(tmp_path_factory.mktemp("codesign")))
    return ["-DTORVANEL_SIGN_CERT=" + paths["p12"], "-DTORVANEL_SIGN_PASSWORD_FILE=" + paths["password"]]


def flat(text):
    return re.sub(r"\s+", " ", text)


def build_setting(build, name):
    with open(os.path.join(build, "generated", "torvanel", "build_config.h"), encoding="utf-8") as f:
        return re.search(r'%s = "([^"]*)"' % name, f.read()).group(1)


@pytest.mark.parametrize("given", [[], ["TORVANEL_RUNTIME_JAR", "TORVANEL_RHINO_SHA256"],
                                   ["TORVANEL_RUNTIME_JAR", "TORVANEL_UPDATE_PUBLIC_KEY", "TORVANEL_UPDATE_KEY_ID"]])
def test_ship_refuses_to_configure_without_the_real_inputs(tmp_path, given, signing):
    jar = tmp_path / "torvanel-runtime.jar"
    jar.write_bytes(b"PK real jar")
    values = {"TORVANEL_RUNTIME_JAR": str(jar), "TORVANEL_UPDATE_PUBLIC_KEY": PUBLIC_KEY,
              "TORVANEL_UPDATE_KEY_ID": KEY_ID, "TORVANEL_RHINO_SHA256": RHINO}
    result = configure("ship", tmp_path / "build", *signing, *("-D%s=%s" % (n, values[n]) for n in given))
    assert result.returncode != 0
    missing = ", ".join(n for n in SHIP_INPUTS if n not in given)
    assert "A build to ship needs the real inputs; missing: %s." % missing in flat(result.stderr)
    assert not (tmp_path / "build" / "build.ninja").exists()


def test_ship_configures_with_the_real_inputs_and_follows_a_new_jar(tmp_path, signing):
    jar = tmp_path / "torvanel-runtime.jar"
    jar.write_bytes(b"PK real jar, first build")
    build = tmp_path / "build"
    result = configure("ship", build, "-DTORVANEL_RUNTIME_JAR=%s" % jar, "-DTORVANEL_UPDATE_PUBLIC_KEY=" + PUBLIC_KEY,
                       "-DTORVANEL_UPDATE_KEY_ID=" + KEY_ID, "-DTORVANEL_RHINO_SHA256=" + RHINO, *signing)
    assert result.returncode == 0, result.stderr
    assert "stand-in" not in result.stderr
    assert build_setting(build, "kUpdatePublicKey") == PUBLIC_KEY
    assert build_setting(build, "kUpdateKeyId") == KEY_ID
    assert build_setting(build, "kRuntimeJarSha256") == hashlib.sha256(jar.read_bytes()).hexdigest()

    jar.write_bytes(b"PK real jar, second build")
    regenerate = subprocess.run(["ninja", "-C", str(build), "build.ninja"], capture_output=True, text=True)
    assert regenerate.returncode == 0, regenerate.stdout + regenerate.stderr
    assert build_setting(build, "kRuntimeJarSha256") == hashlib.sha256(jar.read_bytes()).hexdigest()


@pytest.mark.parametrize("definition, message", [
    ("-DTORVANEL_UPDATE_PUBLIC_KEY=MCowBQYDK2VwAyEA", "TORVANEL_UPDATE_PUBLIC_KEY must be"),
    ("-DTORVANEL_UPDATE_KEY_ID=short", "TORVANEL_UPDATE_KEY_ID must have 28 characters"),
    # 60 characters with the Ed25519 header, but the last digit carries bits that no key has.
    ("-DTORVANEL_UPDATE_PUBLIC_KEY=" + PUBLIC_KEY[:-2] + "d=", "TORVANEL_UPDATE_PUBLIC_KEY must be"),
    ("-DTORVANEL_UPDATE_PUBLIC_KEY=" + PUBLIC_KEY[:-1] + "A", "TORVANEL_UPDATE_PUBLIC_KEY must be"),
    ("-DTORVANEL_UPDATE_KEY_ID=" + KEY_ID[:-1] + "m", "TORVANEL_UPDATE_KEY_ID %s does not belong to "
     "TORVANEL_UPDATE_PUBLIC_KEY, whose key id is %s" % (KEY_ID[:-1] + "m", KEY_ID)),
    ("-DTORVANEL_UPDATE_HOST=localhost", "TORVANEL_UPDATE_HOST localhost is this machine's loopback"),
    ("-DTORVANEL_UPDATE_HOST=127.0.0.1", "TORVANEL_UPDATE_HOST 127.0.0.1 is this machine's loopback"),
    ("-DTORVANEL_UPDATE_HOST=", "TORVANEL_UPDATE_HOST '' must be the update server's host name"),
])
def test_ship_refuses_a_key_of_the_wrong_form(tmp_path, definition, message, signing):
    jar = tmp_path / "torvanel-runtime.jar"
    jar.write_bytes(b"PK real jar")
    result = configure("ship", tmp_path / "build", "-DTORVANEL_RUNTIME_JAR=%s" % jar,
                       "-DTORVANEL_UPDATE_PUBLIC_KEY=" + PUBLIC_KEY, "-DTORVANEL_UPDATE_KEY_ID=" + KEY_ID,
                       "-DTORVANEL_RHINO_SHA256=" + RHINO, *signing, definition)
    assert result.returncode != 0 and message in flat(result.stderr), result.stderr


def test_release_says_it_uses_stand_ins_and_keeps_the_same_jar(tmp_path):
    build = tmp_path / "build"
    first = configure("release", build)
    assert first.returncode == 0, first.stderr
    assert "Demo build with stand-ins, not for shipping" in flat(first.stderr)
    jar = build / "generated" / "torvanel-runtime.jar"
    content, stamp = jar.read_bytes(), jar.stat().st_mtime_ns
    os.remove(build / "CMakeCache.txt")
    again = configure("release", build)
    assert again.returncode == 0, again.stderr
    assert jar.read_bytes() == content and jar.stat().st_mtime_ns == stamp
    other = tmp_path / "other"
    assert configure("release", other).returncode == 0
    assert (other / "generated" / "torvanel-runtime.jar").read_bytes() == content


@pytest.mark.parametrize("definitions, message", [
    ([], "A build to ship signs its programs: give the code-signing certificate"),
    (["-DTORVANEL_SIGN_CERT={cert}"], "TORVANEL_SIGN_CERT is a PEM certificate: TORVANEL_SIGN_KEY must name its private key file"),
    (["-DTORVANEL_SIGN_CERT={missing}"], "TORVANEL_SIGN_CERT does not exist"),
])
def test_ship_refuses_to_configure_without_a_code_signing_certificate(tmp_path, definitions, message):
    paths = throwaway_ca.make(str(tmp_path))
    jar = tmp_path / "torvanel-runtime.jar"
    jar.write_bytes(b"PK real jar")
    given = [d.format(cert=paths["cert"], missing=tmp_path / "none.p12") for d in definitions]
    result = configure("ship", tmp_path / "build", "-DTORVANEL_RUNTIME_JAR=%s" % jar,
                       "-DTORVANEL_UPDATE_PUBLIC_KEY=" + PUBLIC_KEY, "-DTORVANEL_UPDATE_KEY_ID=" + KEY_ID,
                       "-DTORVANEL_RHINO_SHA256=" + RHINO, *given)
    assert result.returncode != 0 and message in flat(result.stderr), result.stderr
    assert not (tmp_path / "build" / "build.ninja").exists()
