#!/usr/bin/env bash
# Builds the project and finds the cuts in the sample video with scdetect.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null
build/release/cli/scdetect examples/sample.mp4
