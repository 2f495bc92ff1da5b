#!/usr/bin/env bash
# Builds the programs and every test with the test configuration and runs them all under Wine;
# then builds the release programs twice and checks that both builds are byte-identical.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

# The platform-free code natively, under libFuzzer with address and undefined-behaviour sanitizers.
rm -rf build/fuzz
cmake --workflow --preset fuzz

# Everything under Wine: programs, harness, unit and end-to-end tests.
rm -rf build/test
cmake --workflow --preset test

# Two release builds in two folders at two times, signed by a throwaway authority, compared byte
# for byte (programs, payload, setup, update package); a few minutes without a compiler cache.
bash tools/check-reproducible.sh
