#!/bin/sh
# Whole-tool timings against mutool extract (bench/vs_mutool.py says what is measured). mutool is
# a benchmark peer only: this script installs Debian's mupdf-tools when it is missing, and no test
# ever runs it. Arguments go to vs_mutool.py (for example --pairs 7 --files /tmp/harvel-files).
set -e
if ! command -v mutool >/dev/null 2>&1; then
  apt-get install -y --no-install-recommends mupdf-tools
fi
exec /usr/bin/python3 "$(dirname "$0")/vs_mutool.py" "$@"
