#!/usr/bin/env bash
# Builds everything and runs every test (unit, pseudo-terminal, window, simulator,
# short fuzz runs). Exits non-zero on any failure.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
BUILD_DIR=$build "$here/tools/build.sh"
cd "$build"
ctest --output-on-failure -j2 --timeout 600
