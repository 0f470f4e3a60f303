#!/usr/bin/env bash
# One call, end to end, on this machine: a throwaway MariaDB with a demo call
# row, a self-signed certificate, the device simulator on 127.0.0.2, peergate
# for the call, and the browser client page on http://localhost.
#
#   scripts/demo.sh
#
# Settings (environment):
#   DEMO_DEVICE=echo|tone   what the simulated device sends: echo (default)
#                           sends your own voice back a second later, so you
#                           hear the whole round trip; tone sends a 440 Hz tone
#   DEMO_DEVICE_LOSS=0      percent of the device's datagrams lost on the way,
#   DEMO_DEVICE_JITTER=0    and the most each one is delayed (ms), so that
#                           you can hear what the gateway makes of a bad link
#   DEMO_WS_PORT=8443       the call's websocket port (TLS)
#   DEMO_AUDIO_PORT=8208    the call's audio port (UDP)
#   DEMO_HTTP_PORT=8080     where the page is served
#   DEMO_LOG=warning        peergate's PEERGATE_LOG (none|error|warning|info|verbose)
#   DEMO_DIR=.demo          where its state, logs and certificate live
#   PEERGATE_SKIP_INSTALL=1 skip the package check
#   PEERGATE_SKIP_BUILD=1   use the programs already built in PEERGATE_BUILD_DIR
#
# Ctrl-C stops everything it started. State lives in DEMO_DIR (the
# certificate is kept between runs; the database is made afresh every run).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

device_mode=${DEMO_DEVICE:-echo}
ws_port=${DEMO_WS_PORT:-8443}
audio_port=${DEMO_AUDIO_PORT:-8208}
http_port=${DEMO_HTTP_PORT:-8080}
log_level=${DEMO_LOG:-warning}
call_id=1
device_id=7
device_ip=127.0.0.2
demo=${DEMO_DIR:-$root/.demo}
build=${PEERGATE_BUILD_DIR:-$root/build}

say() { printf 'demo: %s\n' "$*"; }
# stamp_lines: each line read, after the wall-clock time it was read at.
# It reads on when Ctrl-C comes, so that the last lines of a program that
# shuts down get their time too.
stamp_lines() {
  trap '' INT
  local line
  while IFS= read -r line; do
    printf '%s %s\n' "$(date '+%F %T.%3N')" "$line"
  done
}
fail() { printf 'demo: %s\n' "$*" >&2; exit 1; }
# helper_failed NAME ADVICE LOG...: a helper did not start; its last log
# lines, then what to do.
helper_failed() {
  local name=$1 advice=$2 log
  shift 2
  for log in "$@"; do
    [ -s "$log" ] || continue
    printf 'demo: the last lines of %s:\n' "$log" >&2
    tail -n 15 "$log" | sed 's/^/  | /' >&2
  done
  fail "$name did not start: $advice"
}

case "$device_mode" in
  # An echo a second late is easy to tell from one's own voice, and passes
  # the gateway's echo canceller too when PEERGATE_AUDIO_PROCESSING=on.
  echo) device_args=(--echo --echo-delay 1) ;;
  tone) device_args=(--tone 440 --level -12) ;;
  *) fail "DEMO_DEVICE must be echo or tone, not '$device_mode'" ;;
esac
# devicesim checks the values and says what is wrong with them.
device_args+=(--loss "${DEMO_DEVICE_LOSS:-0}" --jitter "${DEMO_DEVICE_JITTER:-0}")

# The simulator shares the machine with peergate, which holds the audio port
# on every address; it receives by capturing on loopback, which needs root.
sudo_device=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || fail "the device simulator needs root (or sudo) to capture on loopback"
  sudo_device=(sudo)
fi

[ "${PEERGATE_SKIP_INSTALL:-0}" = 1 ] || scripts/install-deps.sh

if [ "${PEERGATE_SKIP_BUILD:-0}" != 1 ]; then
  say "building peergate, devicesim and morvadump in $build (the first build takes minutes)"
  cmake -S . -B "$build" >/dev/null
  cmake --build "$build" -j"$(nproc)" --target peergate devicesim morvadump
fi
peergate=$build/gateway/peergate
devicesim=$build/tools/devicesim/devicesim
morvadump=$build/tools/morvadump/morvadump
for program in "$peergate" "$devicesim" "$morvadump"; do
  [ -x "$program" ] || fail "the build did not produce $program"
done
# The demo's state holds passwords and keys: the owner's only. Set after the
# build, which stays readable to others as a build normally is (the tests run
# programs from it as an unprivileged user).
umask 077

# WebRTC leaves loopback interfaces out of ICE: without another interface the
# browser and peergate never find each other, and the call would sit at ICE
# "new" for good.
if [ -z "$(ip -o addr show up scope global 2>/dev/null)" ]; then
  fail "this machine has no network interface but loopback, and WebRTC leaves loopback out: a call could not connect. Bring up any interface with an address (the call's traffic stays on this machine), for instance: ip link add demo0 type veth peer name demo1 && ip addr add 198.18.0.1/24 dev demo0 && ip link set demo0 up && ip link set demo1 up"
fi

port_free() {  # port_free tcp|udp PORT
  /usr/bin/python3 - "$1" "$2" <<'PY'
import socket, sys
kind = socket.SOCK_STREAM if sys.argv[1] == "tcp" else socket.SOCK_DGRAM
s = socket.socket(socket.AF_INET, kind)
if kind == socket.SOCK_STREAM:
    # As the servers do: connections of an earlier run in TIME_WAIT do not count.
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
try:
    s.bind(("0.0.0.0", int(sys.argv[2])))
except OSError:
    sys.exit(1)
PY
}
any_free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
port_free tcp "$ws_port" || fail "TCP port $ws_port is in use; pick another with DEMO_WS_PORT"
port_free udp "$audio_port" || fail "UDP port $audio_port is in use; pick another with DEMO_AUDIO_PORT"
port_free tcp "$http_port" || fail "TCP port $http_port is in use; pick another with DEMO_HTTP_PORT"

mkdir -p "$demo/logs" "$demo/tls"
demo=$(cd "$demo" && pwd)
chmod 700 "$demo/tls"
cert=$demo/tls/cert.pem
key=$demo/tls/key.pem
if [ ! -s "$cert" ] || [ ! -s "$key" ]; then
  say "making a self-signed certificate for localhost in $demo/tls (first run only)"
  (umask 077 && openssl req -x509 -newkey rsa:2048 -nodes -days 825 -keyout "$key" -out "$cert" \
     -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" 2>/dev/null)
fi

pids=()
db=$demo/db
running() {  # a child that has ended stays a zombie until it is waited for
  local stat
  stat=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [[ $stat != Z* ]]
}
# stop SIGNAL PID: sends SIGNAL until the process has gone (one that is just
# starting may not handle it yet), and SIGKILL after 10 seconds.
stop() {
  local attempt
  for attempt in $(seq 1 20); do
    running "$2" || break
    kill "-$1" "$2" 2>/dev/null || true
    sleep 0.5
  done
  # Only a process that still exists is waited for: bash may have reaped it
  # already, and then waiting for its id can block.
  if ps -p "$2" >/dev/null 2>&1; then
    kill -KILL "$2" 2>/dev/null || true
    wait "$2" 2>/dev/null || true
  fi
}
cleanup() {
  trap - INT TERM HUP EXIT
  say "stopping"
  # peergate shuts down cleanly on SIGINT; the others on SIGTERM.
  [ -z "${gateway_pid:-}" ] || stop INT "$gateway_pid"
  for pid in "${pids[@]}"; do stop TERM "$pid"; done
  tests/harness/mariadb.sh stop "$db" || true
  say "everything stopped"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# A server left by an earlier run that was killed outright goes first.
tests/harness/mariadb.sh stop "$db" 2>/dev/null || true
rm -rf "$db"
say "starting a throwaway MariaDB in $db"
# The gateway's user gets only what peergate needs on the demo's tables.
MARIADB_TEST_PASSWORD=$(openssl rand -hex 16) MARIADB_MORVA_GRANT=gateway \
  tests/harness/mariadb.sh start "$db" "$(any_free_port)" ||
  helper_failed "the throwaway MariaDB" \
    "its log's last lines are above; mariadb-server must be installed (scripts/install-deps.sh) and $db writable"
# shellcheck disable=SC1091
. "$db/env"
sql() { mariadb $MARIADB_ROOT_ARGS -N -B tovo -e "$1"; }  # word splitting of the args is intended
sql "INSERT INTO DeviceStatus (DeviceID, IpAddress) VALUES ($device_id, '$device_ip');
     INSERT INTO IpCall (id, device, audioPort, wsPort, status)
       VALUES ($call_id, $device_id, '$audio_port', '$ws_port', 'active');"

say "starting the device simulator on $device_ip ($device_mode)"
"${sudo_device[@]}" "$devicesim" --gateway "127.0.0.1:$audio_port" --bind "$device_ip" \
  --port "$audio_port" --share-host --stats "${device_args[@]}" >"$demo/logs/devicesim.log" 2>&1 &
pids+=($!)

say "serving the browser client page on http://localhost:$http_port"
/usr/bin/python3 -m http.server --bind 127.0.0.1 --directory "$root/web" "$http_port" \
  >"$demo/logs/http.log" 2>&1 &
pids+=($!)

sleep 0.3
running "${pids[0]}" ||
  helper_failed "the device simulator" \
    "it needs root (or sudo) to capture on loopback, and UDP port $audio_port free (DEMO_AUDIO_PORT)" \
    "$demo/logs/devicesim.log"
running "${pids[1]}" ||
  helper_failed "the page server" "TCP port $http_port must be free (DEMO_HTTP_PORT)" \
    "$demo/logs/http.log"

# A secret of this run for the call tokens: the page's link carries a token
# that peergate checks, as the call-control system's pages would.
secret=$demo/signalling.secret
openssl rand -hex 32 >"$secret"
export PEERGATE_SIGNALLING_SECRET_FILE=$secret
# One link for a day of trying, call after call (each call a new peergate,
# which takes the link's token once): the gateways of this run take a token
# that lives that long. A call-control system mints one per call attempt,
# for minutes.
token_hours=24
export PEERGATE_TOKEN_MAX_SECONDS=$((token_hours * 3600))
token=$("$peergate" --token "$call_id" $((token_hours * 3600))) ||
  helper_failed "peergate" "it could not mint the demo call's token; its reason is above"
page="http://localhost:$http_port/index.html?ws=wss://localhost:$ws_port/&$token"
cat <<EOF

  1. In a browser on this machine, open https://localhost:$ws_port/ once and
     accept the self-signed certificate; a short page then says it is done.
  2. Open $page
     press Connect, then Call, and allow the microphone. The link carries a
     call token that peergate checks; it works for $token_hours hours (a new
     run of the demo makes a new one).
     $( [ "$device_mode" = echo ] && echo "You hear yourself a second later, after the round trip through the device." \
                                   || echo "You hear the device's 440 Hz tone; the device hears you." )
  3. Hang up to end the call; a new peergate then waits for the next one.

  WebRTC leaves loopback out: the browser and peergate find each other on
  this machine's own non-loopback address (any ordinary network interface;
  the traffic stays on this machine). A machine without one cannot connect.

  During the call, $morvadump -i lo -p $audio_port
  (as root) shows the device link's datagrams, 100 a second each way.

  Logs: $demo/logs/   Ctrl-C stops everything.

EOF

export PEERGATE_TLS_CERT=$cert PEERGATE_TLS_KEY=$key PEERGATE_LOG=$log_level
export PEERGATE_ALLOWED_ORIGINS="http://localhost:$http_port,http://127.0.0.1:$http_port"
call=0
while :; do
  call=$((call + 1))
  # Each call starts from an open row, as the call-control system would make it.
  sql "UPDATE IpCall SET status = 'active', webrtcStatus = NULL, webrtcUpdate = NULL WHERE id = $call_id;"
  "$peergate" "$call_id" > >(stamp_lines >>"$demo/logs/peergate.log") 2>&1 &
  gateway_pid=$!
  say "call $call: peergate $call_id is waiting for the browser (pid $gateway_pid)"
  wait "$gateway_pid" || true
  gateway_pid=
  written=$(sql "SELECT webrtcStatus FROM IpCall WHERE id = $call_id;")
  if [ "$written" = NULL ]; then
    # Not even 'ready' was written: it failed at start-up and would again.
    helper_failed "peergate" \
      "its line above says why (\"peergate: call $call_id: ...\"); DEMO_LOG=info makes the log say more" \
      "$demo/logs/peergate.log"
  fi
  say "call $call ended: the call row says '$written'"
  sleep 1
done
