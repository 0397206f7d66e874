#!/usr/bin/env bash
# The tests of a machine that fails under the program: libfaketime steps the wall clock under
# the real program, gnome-keyring is a real credential service on a private session bus.
set -euo pipefail
source "$(dirname "$0")/../lib/apt.sh"
qb_apt_install_missing faketime libfaketime gnome-keyring libsecret-tools
