#!/usr/bin/env bash
# Installs what is missing, builds, and makes the Debian package build/tessaline_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh "$@"
cd build
# Only this build's package stays, so that build/tessaline_*.deb names one file.
rm -f tessaline_*.deb
cpack -G DEB
