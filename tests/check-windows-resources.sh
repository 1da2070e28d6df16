#!/usr/bin/env bash
# The program's Windows resources compile with the MinGW resource compiler, carry the tool's
# name and version, and embed a well-formed manifest that asks for the themed common controls
# 6.0, no elevation and Windows 10/11.
#
#   check-windows-resources.sh CONFIGURED_RC MANIFEST VERSION
set -euo pipefail
rc=$1 manifest=$2 version=$3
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
contains_utf16 "$out/Project8.res" "$version" || fail "no version $version"
LC_ALL=C grep -qF 'Microsoft.Windows.Common-Controls' "$out/Project8.res" \
    || fail "the manifest is not embedded"

xmllint --noout "$manifest" || fail "$manifest is not well-formed"
for wanted in 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
              'level="asInvoker"' '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}'; do
    tr -s ' \n' ' ' <"$manifest" | grep -qF "$wanted" || fail "the manifest lacks $wanted"
done
echo "windows resources: ok"
