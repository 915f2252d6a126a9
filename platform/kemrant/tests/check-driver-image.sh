#!/bin/bash
# Checks the class driver image as Wine's loader must take it to run it as
# a kernel driver: native subsystem, entry at DriverEntry, a section
# alignment below the page size (it imports kernel32), every section at its
# own file offset (such an image is mapped as its file, so a section without
# file data, such as uninitialised data, breaks the load), and imports from
# the kernel, kernel32 and the class driver library only.
# Usage: check-driver-image.sh <objdump> <image>
set -u
objdump=$1 image=$2
fail() { echo "$image: $*" >&2; exit 1; }

headers=$("$objdump" -p "$image") || fail "not readable"
grep -Eq "^Subsystem[[:space:]]+00000001" <<<"$headers" || fail "subsystem is not native"
alignment=$(awk '/^SectionAlignment/ {print $2}' <<<"$headers")
(( 16#${alignment:-1000} < 16#1000 )) || fail "section alignment $alignment is not below the page size"
entry=$(awk '/^AddressOfEntryPoint/ {print $2}' <<<"$headers")
index=$(sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] DriverEntry\(@8\)\?$/\1/p' <<<"$headers" | head -1)
[[ -n "$index" ]] || fail "no DriverEntry export"
rva=$(sed -n "s/^[[:space:]]*\[ *$index\] +base\[ *[0-9]*\] \([0-9a-f]*\) Export RVA/\1/p" <<<"$headers")
[[ $((16#$entry)) -eq $((16#${rva:-0})) ]] || fail "entry point $entry is not DriverEntry ($rva)"

base=$(awk '/^ImageBase/ {print $2}' <<<"$headers")
while read -r name vma offset; do
  (( 16#$vma - 16#$base == 16#$offset )) || fail "section $name is at $vma, its file data at offset $offset"
done < <("$objdump" -h "$image" | awk '/^ *[0-9]+ / {print $2, $4, $6}')

dlls=$(awk '/DLL Name:/ {print toupper($3)}' <<<"$headers" | sort | tr '\n' ' ')
[[ "$dlls" == "KEMRANT.DLL KERNEL32.DLL NTOSKRNL.EXE " ]] || fail "imports from: $dlls"
echo "$image: a kernel driver image for Wine's loader"
