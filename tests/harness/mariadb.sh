#!/usr/bin/env bash
# A throwaway MariaDB server for tests and the demo: its own datadir, socket
# and TCP port on 127.0.0.1, nothing shared with a system server.
#
#   mariadb.sh start DIR [PORT]   start it, create user morva and database tovo
#   mariadb.sh stop DIR           stop it and wait until it has gone
#
# After start, DIR/env holds shell assignments of PEERGATE_DB_* that point a
# gateway at this server (user morva, password from MARIADB_TEST_PASSWORD or
# "pw"), plus MARIADB_ROOT_ARGS for the mariadb client as root.
set -euo pipefail

cmd=${1:?start|stop}
dir=${2:?directory}
here=$(cd "$(dirname "$0")" && pwd)

case "$cmd" in
start)
  port=${3:-33061}
  password=${MARIADB_TEST_PASSWORD:-pw}
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  user=$(id -un)
  if [ ! -d "$dir/data/mysql" ]; then
    mariadb-install-db --no-defaults --datadir="$dir/data" --user="$user" \
      --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1 || {
      echo "mariadb.sh: mariadb-install-db failed; the end of $dir/install.log:" >&2
      tail -n 15 "$dir/install.log" >&2
      exit 1
    }
  fi
  mariadbd --no-defaults --datadir="$dir/data" --socket="$dir/mysqld.sock" --port="$port" \
    --bind-address=127.0.0.1 --user="$user" --pid-file="$dir/mariadbd.pid" \
    --log-error="$dir/err.log" --skip-name-resolve >/dev/null 2>&1 &
  echo $! >"$dir/server.pid"
  for _ in $(seq 1 200); do
    mariadb-admin --no-defaults --socket="$dir/mysqld.sock" -uroot ping >/dev/null 2>&1 && break
    kill -0 "$(cat "$dir/server.pid")" 2>/dev/null || { cat "$dir/err.log" >&2; exit 1; }
    sleep 0.05
  done
  mariadb --no-defaults --socket="$dir/mysqld.sock" -uroot <<SQL
CREATE DATABASE IF NOT EXISTS tovo;
CREATE USER IF NOT EXISTS 'morva'@'localhost' IDENTIFIED BY '$password';
CREATE USER IF NOT EXISTS 'morva'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL ON *.* TO 'morva'@'localhost';
GRANT ALL ON *.* TO 'morva'@'127.0.0.1';
SQL
  mariadb --no-defaults --socket="$dir/mysqld.sock" -uroot tovo <"$here/schema.sql"
  cat >"$dir/env" <<ENV
export PEERGATE_DB_SOCKET='$dir/mysqld.sock'
export PEERGATE_DB_PORT='$port'
export PEERGATE_DB_USER='morva'
export PEERGATE_DB_PASSWORD='$password'
export PEERGATE_DB_NAME='tovo'
export MARIADB_ROOT_ARGS='--no-defaults --socket=$dir/mysqld.sock -uroot'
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
