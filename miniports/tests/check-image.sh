#!/bin/bash
# Checks a miniport image as the kernel's loader would take it: PE32 for
# i386, native subsystem, entry point at DriverEntry, base relocations, and
# one imported library, SCSIPORT.SYS, of which only the port services the
# driver is allowed are used.
# Usage: check-image.sh <objdump> <image> <allowed service>...
set -u
objdump=$1 image=$2
shift 2
allowed=" $* "
fail() { echo "$image: $*" >&2; exit 1; }

headers=$("$objdump" -p "$image") || fail "not readable"
grep -q "file format pei-i386" <<<"$headers" || fail "not a PE32 i386 image"
grep -Eq "^Subsystem[[:space:]]+00000001" <<<"$headers" || fail "subsystem is not native"
reloc=$(awk '/Base Relocation Directory/ {print $3}' <<<"$headers")
[[ -n "$reloc" && "$reloc" != "00000000" ]] || fail "no base relocations"

entry=$(awk '/^AddressOfEntryPoint/ {print $2}' <<<"$headers")
index=$(sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] DriverEntry\(@8\)\?$/\1/p' <<<"$headers" | head -1)
[[ -n "$index" ]] || fail "no DriverEntry export"
rva=$(sed -n "s/^[[:space:]]*\[ *$index\] +base\[ *[0-9]*\] \([0-9a-f]*\) Export RVA/\1/p" <<<"$headers")
[[ $((16#$entry)) -eq $((16#${rva:-0})) ]] || fail "entry point $entry is not DriverEntry ($rva)"

dlls=$(awk '/DLL Name:/ {print toupper($3)}' <<<"$headers")
[[ "$dlls" == "SCSIPORT.SYS" ]] || fail "imports from: $(echo $dlls)"
imports=$(awk '/DLL Name:/ {t=1; next} t && /^$/ {t=0} t && /^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+[A-Za-z]/ {print $3}' <<<"$headers")
[[ -n "$imports" ]] || fail "no imported names"
for name in $imports; do
  [[ "$allowed" == *" $name "* ]] || fail "imports $name, not a listed port service"
done
echo "$image: native SCSIPORT.SYS image, $(wc -w <<<"$imports") services"
