#!/bin/sh
# The library's export table must hold parsePacket and nothing of its own
# beyond it, so that its internals never clash with a program's symbols.
# UBSan's function check adds type information of function types (_ZTIF*,
# _ZTSF*) to every object; those come from the sanitizer build, not from us.
set -eu
library=$1
exported=$(nm -D --defined-only "$library" | awk '{print $3}' |
           grep -v -e '^_init$' -e '^_fini$' -e '^_ZT[IS]F' || true)
if [ "$exported" != "parsePacket" ]; then
  echo "exported from $library:"
  echo "$exported"
  exit 1
fi
