#!/usr/bin/env bash
# The browser-URL probe's tests drive a real Chromium over the accessibility bus (at-spi2-core).
set -euo pipefail
source "$(dirname "$0")/../lib/apt.sh"
qb_apt_install_missing chromium at-spi2-core
