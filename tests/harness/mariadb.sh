#!/usr/bin/env bash
# A throwaway MariaDB server for tests and the demo: its own datadir, socket
# and TCP port on 127.0.0.1, nothing shared with a system server.
#
#   mariadb.sh start DIR [PORT]   start it, create user morva and database tovo
#   mariadb.sh stop DIR           stop it and wait until it has gone
#
# After start, DIR/env holds shell assignments of PEERGATE_DB_* that point a
# gateway at this server (user morva, password from MARIADB_TEST_PASSWORD or
# "morva-test-pw", long enough for the log to keep it out), plus
# MARIADB_ROOT_ARGS for the mariadb client as root.
#
# Nobody else on the machine gets in: every file it writes is the owner's
# only (the env file and DIR/root.cnf hold passwords), the socket lives in
# DIR/run (mode 0700), and root has a random password, set by the server's
# init file before it takes its first connection, on every account root has
# (the others of mariadb-install-db, on 127.0.0.1, ::1 and the host name,
# are dropped).
#
# MARIADB_MORVA_GRANT=all (the default, for the tests, whose fixtures make
# their own databases as morva) grants morva everything; =gateway grants
# only what peergate needs on tovo (the demo); =none makes neither morva nor
# tovo, a server as a fresh installation has it, with root alone.
set -euo pipefail
umask 077

cmd=${1:?start|stop}
dir=${2:?directory}
here=$(cd "$(dirname "$0")" && pwd)

case "$cmd" in
start)
  port=${3:-33061}
  password=${MARIADB_TEST_PASSWORD:-morva-test-pw}
  grant=${MARIADB_MORVA_GRANT:-all}
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  chmod 700 "$dir"
  mkdir -p "$dir/run"
  chmod 700 "$dir/run"
  # A temporary directory of its own: servers that bootstrap at once in the
  # shared /tmp collide on their temporary tables' files ("Unknown table
  # 'mysql.tmp_user_sys'"), as several tests and the demo do in parallel.
  mkdir -p "$dir/tmp"
  chmod 700 "$dir/tmp"
  socket=$dir/run/mysqld.sock
  user=$(id -un)
  if [ ! -d "$dir/data/mysql" ]; then
    mariadb-install-db --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" --user="$user" \
      --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1 || {
      echo "mariadb.sh: mariadb-install-db failed; its errors and the end of $dir/install.log:" >&2
      grep -E 'ERROR' "$dir/install.log" | head -n 5 >&2 || true
      tail -n 15 "$dir/install.log" >&2
      exit 1
    }
  fi
  if [ ! -s "$dir/root.cnf" ]; then
    printf '[client]\nuser=root\npassword=%s\nsocket=%s\n' "$(openssl rand -hex 16)" "$socket" \
      >"$dir/root.cnf"
  fi
  root_password=$(sed -n 's/^password=//p' "$dir/root.cnf")
  case "$grant" in
    all) morva_grants="GRANT ALL ON *.* TO 'morva'@'localhost';
GRANT ALL ON *.* TO 'morva'@'127.0.0.1';" ;;
    gateway) morva_grants=$(for host in localhost 127.0.0.1; do
        printf "GRANT SELECT ON tovo.IpCall TO 'morva'@'%s';\n" "$host"
        printf "GRANT SELECT ON tovo.DeviceStatus TO 'morva'@'%s';\n" "$host"
        printf "GRANT UPDATE (webrtcStatus, webrtcUpdate) ON tovo.IpCall TO 'morva'@'%s';\n" "$host"
      done) ;;
    none) morva_grants= ;;
    *) echo "MARIADB_MORVA_GRANT must be all, gateway or none, not '$grant'" >&2; exit 2 ;;
  esac
  cat >"$dir/init.sql" <<SQL
DELETE FROM mysql.global_priv WHERE User = 'root' AND Host <> 'localhost';
FLUSH PRIVILEGES;
ALTER USER 'root'@'localhost' IDENTIFIED BY '$root_password';
SQL
  if [ "$grant" != none ]; then
    cat >>"$dir/init.sql" <<SQL
CREATE DATABASE IF NOT EXISTS tovo;
CREATE USER IF NOT EXISTS 'morva'@'localhost' IDENTIFIED BY '$password';
CREATE USER IF NOT EXISTS 'morva'@'127.0.0.1' IDENTIFIED BY '$password';
SQL
  fi
  mariadbd --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" --socket="$socket" --port="$port" \
    --bind-address=127.0.0.1 --user="$user" --pid-file="$dir/mariadbd.pid" \
    --log-error="$dir/err.log" --skip-name-resolve --init-file="$dir/init.sql" \
    >/dev/null 2>&1 &
  echo $! >"$dir/server.pid"
  for _ in $(seq 1 200); do
    mariadb-admin --defaults-file="$dir/root.cnf" ping >/dev/null 2>&1 && break
    kill -0 "$(cat "$dir/server.pid")" 2>/dev/null || { cat "$dir/err.log" >&2; exit 1; }
    sleep 0.05
  done
  if [ "$grant" != none ]; then
    mariadb --defaults-file="$dir/root.cnf" tovo <"$here/../../deploy/schema.sql"
    # The tables exist now: column grants need them.
    mariadb --defaults-file="$dir/root.cnf" -e "$morva_grants"
  fi
  cat >"$dir/env" <<ENV
export PEERGATE_DB_SOCKET='$socket'
export PEERGATE_DB_PORT='$port'
export PEERGATE_DB_USER='morva'
export PEERGATE_DB_PASSWORD='$password'
export PEERGATE_DB_NAME='tovo'
export MARIADB_ROOT_ARGS='--defaults-file=$dir/root.cnf'
export MARIADB_TEST_DIR='$dir'
ENV
  ;;
stop)
  [ -f "$dir/server.pid" ] || exit 0
  pid=$(cat "$dir/server.pid")
  if kill "$pid" 2>/dev/null; then
    for _ in $(seq 1 400); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  fi
  rm -f "$dir/server.pid"
  ;;
*) echo "usage: $0 start|stop DIR [PORT]" >&2; exit 2 ;;
esac
