"""tools/sign-program.sh, the step that signs each program after linking when the build has a
code-signing certificate (cmake/Signing.cmake passes --cert, --key or --password-file, and
--time), on a program of the test build and a throwaway certificate authority.

The whole chain (a signed release build whose payload, setup and update package carry the
signed programs byte for byte) is checked by tools/check-reproducible.sh.
"""
import os
import shutil
import subprocess

import pytest

import throwaway_ca

SIGN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "sign-program.sh")
PROGRAM = os.environ.get("TORVANEL_SIGN_TEST_PROGRAM", "")
TIME = "1767225600"

pytestmark = pytest.mark.skipif(not os.path.isfile(PROGRAM), reason="needs TORVANEL_SIGN_TEST_PROGRAM, a built program")


@pytest.fixture(scope="module")
def ca(tmp_path_factory):
    return throwaway_ca.make(str(tmp_path_factory.mktemp("ca")))


@pytest.fixture(scope="module")
def other_ca(tmp_path_factory):
    return throwaway_ca.make(str(tmp_path_factory.mktemp("other-ca")))


def sign(program, *options):
    return subprocess.run(["/bin/bash", SIGN, *options, str(program)], capture_output=True, text=True)


def verify(program, ca_file):
    return subprocess.run(["osslsigncode", "verify", "-CAfile", ca_file, "-in", str(program)], capture_output=True, text=True)


def copy(tmp_path, name):
    target = tmp_path / name
    shutil.copyfile(PROGRAM, target)
    return target


@pytest.mark.parametrize("form", ["pkcs12", "pem"])
def test_a_signed_program_verifies_against_its_authority_only(ca, other_ca, tmp_path, form):
    program = copy(tmp_path, "program.exe")
    options = (["--cert", ca["p12"], "--password-file", ca["password"]] if form == "pkcs12"
               else ["--cert", ca["cert"], "--key", ca["key"]])
    result = sign(program, *options, "--time", TIME)
    assert result.returncode == 0, result.stderr
    assert program.read_bytes() != open(PROGRAM, "rb").read()
    checked = verify(program, ca["ca"])
    assert checked.returncode == 0 and "Succeeded" in checked.stdout, checked.stdout + checked.stderr
    assert verify(program, other_ca["ca"]).returncode != 0
    assert not os.path.exists(str(program) + ".signing")


def test_the_same_program_signed_at_the_same_time_gives_the_same_bytes(ca, tmp_path):
    first, second, later = (copy(tmp_path, name) for name in ("1.exe", "2.exe", "3.exe"))
    for program, time in ((first, TIME), (second, TIME), (later, str(int(TIME) + 1))):
        result = sign(program, "--cert", ca["p12"], "--password-file", ca["password"], "--time", time)
        assert result.returncode == 0, result.stderr
    assert first.read_bytes() == second.read_bytes()
    assert first.read_bytes() != later.read_bytes()


@pytest.mark.parametrize("problem", ["password", "key"])
def test_a_failed_signing_says_why_and_leaves_the_program_as_it_was(ca, other_ca, tmp_path, problem):
    program = copy(tmp_path, "program.exe")
    wrong = tmp_path / "wrong-password"
    wrong.write_bytes(b"falsch")
    options = (["--cert", ca["p12"], "--password-file", str(wrong)] if problem == "password"
               else ["--cert", ca["cert"]])
    result = sign(program, *options, "--time", TIME)
    assert result.returncode != 0 and "sign-program:" in result.stderr
    assert program.read_bytes() == open(PROGRAM, "rb").read()
    assert not os.path.exists(str(program) + ".signing")
