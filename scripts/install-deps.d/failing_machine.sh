#!/usr/bin/env bash
# The core keeps GIO's session-bus connection from ending the process (GLib's headers). The
# tests of a machine failing under the program: libfaketime steps the wall clock under the real
# program, gnome-keyring (with secret-tool) is a real credential service on a private bus.
set -euo pipefail
source "$(dirname "$0")/../lib/apt.sh"
qb_apt_install_missing faketime libfaketime gnome-keyring libsecret-tools libglib2.0-dev
