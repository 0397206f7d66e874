#!/usr/bin/env bash
# Runs a command in a D-Bus session of its own with a throw-away HOME and XDG_RUNTIME_DIR: what
# the accessibility setting writes (dconf) lands there, never in the user's home. No credential
# service starts on that bus (private-bus.sh): the sign-in session goes to its file.
set -uo pipefail
dir=$(mktemp -d "${TMPDIR:-/tmp}/qb-session.XXXXXX")
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/home" "$dir/runtime"
chmod 700 "$dir/runtime"
export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/home/.config" \
  XDG_CACHE_HOME="$dir/home/.cache"
unset DBUS_SESSION_BUS_ADDRESS ACCESSIBILITY_ENABLED GNOME_ACCESSIBILITY
"$(dirname "$0")/private-bus.sh" "$@"
