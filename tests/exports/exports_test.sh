#!/usr/bin/env bash
# A module's dynamic symbol table holds exactly the four Dll* entry points.
#   exports_test.sh MODULE.so...
set -euo pipefail
want=$'DllCanUnloadNow\nDllGetClassObject\nDllRegisterServer\nDllUnregisterServer'
status=0
for module in "$@"; do
  have=$(nm -D --defined-only "$module" | awk '{print $3}' | sort)
  if [ "$have" != "$want" ]; then
    echo "$module exports more or less than its four entry points:" >&2
    diff <(echo "$want") <(echo "$have") >&2 || true
    status=1
  fi
done
exit $status
