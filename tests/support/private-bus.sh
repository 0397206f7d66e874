#!/usr/bin/env bash
# Runs a command on a D-Bus session bus of its own on which no credential service can start:
# the standard session services less keyrings and wallets, or none at all with
# QB_BUS_SERVICES=none. With --config FOLDER it only writes such a bus's configuration there and
# prints its path, for a test that starts (and kills) the daemon itself.
set -euo pipefail

write_config() {
  local dir=$1 services=$1/services d f name
  mkdir -p "$services"
  if [ "${QB_BUS_SERVICES:-standard}" != none ]; then
    local IFS=:
    for d in ${XDG_DATA_DIRS:-/usr/local/share:/usr/share}; do
      for f in "$d"/dbus-1/services/*.service; do
        [ -e "$f" ] && [ ! -e "$services/${f##*/}" ] || continue
        name=$(sed -n 's/^Name=//p' "$f" | head -n 1)
        case $name in
          org.freedesktop.secrets | org.gnome.keyring* | org.freedesktop.impl.portal.Secret | org.kde.kwalletd* | \
            org.kde.secretservicecompat) continue ;;
        esac
        ln -s "$f" "$services/${f##*/}"
      done
    done
  fi
  cat >"$dir/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=$dir</listen>
  <servicedir>$services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  echo "$dir/bus.conf"
}

if [ "${1:-}" = --config ]; then
  write_config "$2"
  exit 0
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/qb-bus.XXXXXX")
trap 'rm -rf "$dir"' EXIT
conf=$(write_config "$dir")
unset DBUS_SESSION_BUS_ADDRESS
dbus-run-session --config-file="$conf" -- "$@"
