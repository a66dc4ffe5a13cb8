#!/usr/bin/env bash
# Builds the library and runs the example on a generated stream with known cuts.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null
build/release/examples/synthetic_cuts
