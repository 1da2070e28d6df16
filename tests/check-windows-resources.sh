#!/usr/bin/env bash
# The program's Windows resources compile with the MinGW resource compiler, carry the tool's
# name, version, company and copyright in a version resource filed under Simplified Chinese, the
# icon at every size from 16 to 256 px, and embed a well-formed manifest that asks for the themed
# common controls 6.0, no elevation and Windows 10/11.
#
#   check-windows-resources.sh CONFIGURED_RC MANIFEST ICON VERSION
set -euo pipefail
rc=$1 manifest=$2 icon=$3 version=$4
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

fail() { echo "windows resources: $*" >&2; exit 1; }
contains_utf16() { LC_ALL=C grep -qF "$(printf '%s' "$2" | iconv -f UTF-8 -t UTF-16LE)" "$1"; }

# windres preprocesses with the host's cpp: no MinGW compiler is needed for resources.
x86_64-w64-mingw32-windres --preprocessor=cpp \
    --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED \
    --input-format=rc --output-format=res -i "$rc" -o "$out/Project8.res" \
    || fail "$rc does not compile"
contains_utf16 "$out/Project8.res" "数据修复工具" || fail "no product name 数据修复工具"
LC_ALL=C grep -qF 'Microsoft.Windows.Common-Controls' "$out/Project8.res" \
    || fail "the manifest is not embedded"
# What the compiled resources hold, as windres writes them back out: each type's comment, then
# the language it is filed under.
x86_64-w64-mingw32-windres -i "$out/Project8.res" -O rc -o "$out/decompiled.rc"
language=$(awk '/^\/\* Type: version/ { found = 1 } found && /^LANGUAGE/ { print; exit }' \
    "$out/decompiled.rc")
[ "$language" = "LANGUAGE 4, 2" ] \
    || fail "the version resource is not filed under Simplified Chinese (0x0804)"
grep -q '^"IDI_ICON1" 14 ' "$out/decompiled.rc" || fail "no icon named IDI_ICON1, which Qt's windows take"
for wanted in FileVersion ProductVersion; do
    grep -q "VALUE \"$wanted\", \"$version\"" "$out/decompiled.rc" || fail "no $wanted $version"
done
for wanted in CompanyName LegalCopyright FileDescription ProductName; do
    grep -q "VALUE \"$wanted\", L\"" "$out/decompiled.rc" \
        || fail "no $wanted in Chinese in the version resource"
done

# The icon's directory: a count, then one 16-byte entry per image beginning with its width (0 for
# 256).
read -r -a header <<<"$(od -An -tu2 -N6 "$icon")"
[ "${header[1]}" = 1 ] || fail "$icon is not an icon"
widths=()
for ((image = 0; image < header[2]; image++)); do
    widths+=("$(od -An -tu1 -j$((6 + 16 * image)) -N1 "$icon" | tr -d ' ')")
done
for size in 16 24 32 48 64 128 0; do
    [[ " ${widths[*]} " == *" $size "* ]] || fail "$icon has no ${size/#0/256} px image"
done

xmllint --noout "$manifest" || fail "$manifest is not well-formed"
for wanted in 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
              'level="asInvoker"' '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}'; do
    tr -s ' \n' ' ' <"$manifest" | grep -qF "$wanted" || fail "the manifest lacks $wanted"
done
echo "windows resources: ok"
