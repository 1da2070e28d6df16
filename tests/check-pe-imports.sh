#!/usr/bin/env bash
# Checks that a Windows program folder is complete: every DLL that an .exe or .dll in it imports
# is either at the folder's top, where the loader looks first, or one of Windows' own (an API
# set, or a DLL that Wine, which stands in for Windows here, provides).
#
#   check-pe-imports.sh FOLDER [WINDOWS_DLL_DIR]
set -euo pipefail
folder=${1:?usage: $0 FOLDER [WINDOWS_DLL_DIR]}
system=${2:-/usr/lib/x86_64-linux-gnu/wine/x86_64-windows}
objdump=x86_64-w64-mingw32-objdump
[ -d "$system" ] || { echo "no Windows DLL folder at $system (Debian package wine64)" >&2; exit 1; }

lower() { tr '[:upper:]' '[:lower:]'; }
ours=$(find "$folder" -maxdepth 1 -type f -iname '*.dll' -printf '%f\n' | lower)
windows=$(find "$system" -maxdepth 1 -iname '*.dll' -printf '%f\n' | lower)

missing=0
checked=0
while IFS= read -r -d '' binary; do
    checked=$((checked + 1))
    while IFS= read -r dll; do
        name=$(printf '%s' "$dll" | lower)
        case $name in api-ms-*|ext-ms-*) continue ;; esac
        grep -qxF "$name" <<<"$ours" && continue
        grep -qxF "$name" <<<"$windows" && continue
        echo "${binary#"$folder"/} imports $dll, which is neither in the folder nor Windows' own" >&2
        missing=$((missing + 1))
    done < <("$objdump" -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p')
done < <(find "$folder" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)

[ "$checked" -gt 0 ] || { echo "no .exe or .dll in $folder" >&2; exit 1; }
[ "$missing" -eq 0 ] || exit 1
echo "PE imports: all $checked programs and libraries in $folder find what they import"
