#!/bin/sh
# The library defines no global C symbol but the celt_* interface: every
# other symbol is C++ (mangled, inside the codec's namespace or the standard
# library's), so nothing clashes with another CELT inside the same program.
#   check_exports.sh LIBRARY
set -eu
lib=${1:?usage: check_exports.sh LIBRARY}
status=0
unexpected=$(nm -g --defined-only "$lib" | awk 'NF == 3 {print $3}' | grep -v '^_Z' |
             grep -v '^celt_' | grep -v -E '^(DW\.ref\.__gxx_personality_v0|__clang_call_terminate)$' || true)
if [ -n "$unexpected" ]; then
  echo "unexpected C symbols:"; echo "$unexpected"; status=1
fi
# C++ symbols outside celt081:: other than standard-library instantiations.
stray=$(nm -g --defined-only -C "$lib" | awk 'NF >= 3 {$1 = ""; $2 = ""; print}' |
        sed 's/^ *//' | grep -v '^celt_' | grep -v 'celt081::' | grep -v -E '(^| )std::' |
        grep -v -E '^(DW\.ref|__clang_call_terminate|typeinfo|vtable)' || true)
if [ -n "$stray" ]; then
  echo "symbols outside the codec's namespace:"; echo "$stray"; status=1
fi
exported=$(nm -g --defined-only "$lib" | awk 'NF == 3 {print $3}' | grep -c '^celt_' || true)
echo "$exported celt_* functions exported"
exit $status
