#!/bin/sh
# Passes when the library's dynamic symbol table defines exactly the four
# component-server exports.
set -eu
actual=$(nm -D --defined-only "$1" | awk '$2 ~ /^[TDBVWRu]$/ { print $3 }' | grep -v '^_' | sort)
expected=$(printf '%s\n' DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer)
[ "$actual" = "$expected" ] || { echo "exports of $1:"; echo "$actual"; exit 1; }
