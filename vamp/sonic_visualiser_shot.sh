#!/usr/bin/env bash
# The picture of docs/vamp.md: the plugin's spectrum, notes and pitch over the
# tool's demo melody in Sonic Visualiser, run headless under Xvfb and driven
# through its OSC port (each /transform adds a layer at the defaults).
# Needs Debian's sonic-visualiser, xvfb and imagemagick (import).
# Usage: vamp/sonic_visualiser_shot.sh BUILD_DIR OUT.png
set -euo pipefail
build="$(cd "$1" && pwd)"
out="$2"
work="$(mktemp -d)"
display=":$((90 + RANDOM % 100))"
cleanup() { kill "${sv:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

Xvfb "$display" -screen 0 1280x800x24 >/dev/null 2>&1 &
xvfb=$!
# A fresh home: the welcome dialog answered (Sonic Visualiser opens its OSC
# port only where the network is permitted; it may then look for an update),
# no plugin index fetched.
mkdir -p "$work/.config/sonic-visualiser"
cat >"$work/.config/sonic-visualiser/Sonic Visualiser.conf" <<'CONF'
[Preferences]
network-permission-4.5.1=true
[RDF]
rdf-indices=
CONF
"$build/tools/morvik/morvik" demo "$work/melody.wav" >/dev/null
DISPLAY="$display" HOME="$work" VAMP_PATH="$build/vamp/plugins" \
  sonic-visualiser --no-splash --no-audio "$work/melody.wav" >"$work/sv.log" 2>&1 &
sv=$!
port=""
for _ in $(seq 60); do
  port="$(grep -a -o 'osc.udp://[^/]*' "$work/sv.log" | sed 's/.*://' || true)"
  [[ -n "$port" ]] && break
  sleep 0.5
done
[[ -n "$port" ]] || { echo "Sonic Visualiser opened no OSC port" >&2; cat "$work/sv.log" >&2; exit 1; }
osc() {
  python3 - "$port" "$@" <<'PY'
import socket, struct, sys
def pad(b): return b + b"\0" * (4 - len(b) % 4)
port, path, args = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
msg = pad(path.encode()) + pad(("," + "s" * len(args)).encode()) + b"".join(pad(a.encode()) for a in args)
socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(msg, ("127.0.0.1", port))
PY
  sleep "${wait:-3}"
}
wait=1 osc /resize 1280 800
osc /transform vamp:morvik-vamp:morvik:spectrum
osc /transform vamp:morvik-vamp:morvik:notes
osc /transform vamp:morvik-vamp:morvik:pitch
wait=2 osc /zoom fit
DISPLAY="$display" import -window root -crop 1272x780+0+0 +repage "$out"
echo "wrote $out"
