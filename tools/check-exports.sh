#!/usr/bin/env bash
# Fails when a built library exports a decorated name (Name@N, _Name) or lacks
# a name its .def file lists.
#   check-exports.sh MANIFEST   (lines: "<dll> <def>")
set -u
manifest="$1"
objdump=i686-w64-mingw32-objdump
status=0
count=0
while read -r dll def; do
  [[ -n "$dll" ]] || continue
  count=$((count + 1))
  if ! $objdump -f "$dll" | grep -q 'file format pei-i386'; then
    echo "FAIL $dll: not a 32-bit PE"; status=1; continue
  fi
  # Export name table rows look like "\t[   0] +base[   1] 0000 Name".
  names=$($objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' \
          | sed -n 's/^.*\] \([^ ]*\)$/\1/p')
  while read -r n; do
    [[ -z "$n" ]] && continue
    if [[ "$n" == *@* || "$n" == _* ]]; then
      echo "FAIL $dll: decorated export '$n'"; status=1
    fi
  done <<<"$names"
  if [[ -n "$def" ]]; then
    for want in $(sed -n 's/^[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\)@[0-9]*[[:space:]]*==.*$/\1/p' "$def"); do
      grep -qx "$want" <<<"$names" || { echo "FAIL $dll: missing export '$want'"; status=1; }
    done
  fi
done <"$manifest"
echo "checked $count libraries"
[[ $count -gt 0 ]] || status=1
exit $status
