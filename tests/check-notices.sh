#!/usr/bin/env bash
# Checks that a Windows program folder carries the licence of everything it ships: each DLL and
# each other file not the program's own has its notice in 许可证/ and is named in its 说明.txt, the full licence texts are there, and the read-me and the
# licences' own read-me are texts that Notepad shows (UTF-8 with a byte-order mark).
#
#   check-notices.sh FOLDER
set -euo pipefail
folder=${1:?usage: $0 FOLDER}
licences=$folder/许可证
fail() { echo "notices: $*" >&2; exit 1; }

has_bom() { [ "$(head -c 3 "$1" | od -An -tx1 | tr -d ' ')" = efbbbf ]; }
for text in "$folder/使用说明.txt" "$licences/说明.txt"; do
    [ -s "$text" ] || fail "no ${text#"$folder"/}"
    has_bom "$text" || fail "${text#"$folder"/} has no UTF-8 byte-order mark"
done
for licence in LGPL-3.0.txt GPL-3.0.txt LGPL-2.1.txt; do
    [ -s "$licences/$licence" ] || fail "no full text of the licence $licence"
done

# What Qt's DLLs contain besides Qt: each part's attribution and licence, as Qt's source has them.
for part in pcre2 harfbuzz-ng freetype libpng zlib double-conversion md4c; do
    [ -s "$licences/Qt/第三方/$part/qt_attribution.json" ] || fail "no notice of Qt's $part"
done

# Every file the folder ships is the program's own or has its notice.
checked=0
while IFS= read -r -d '' file; do
    path=${file#"$folder"/}
    name=$(basename "$path" | tr '[:upper:]' '[:lower:]')
    case $path in
        许可证/*) continue ;;
        Project8.exe | qt.conf | 使用说明.txt) continue ;; # the program's own
        translations/qtbase_*.qm) notice=Qt-translations/copyright ;;
        *.dll | *.DLL)
            case $name in
                qt6*.dll | q*.dll) notice=Qt/copyright ;;
                libmariadb.dll) notice=MariaDB-Connector-C/COPYING.LIB ;;
                libstdc++-6.dll | libgcc_s_*.dll) notice=MinGW/gcc-mingw-w64-copyright ;;
                libwinpthread-1.dll) notice=MinGW/mingw-w64-copyright ;;
                *) fail "$path is a DLL whose notice this check does not know" ;;
            esac ;;
        *) fail "$path is shipped, and no notice covers it" ;;
    esac
    [ -s "$licences/$notice" ] || fail "$path has no notice: no 许可证/$notice"
    grep -q "$(basename "$path")" "$licences/说明.txt" \
        || [ "$notice" = Qt/copyright ] || fail "许可证/说明.txt does not name $path"
    checked=$((checked + 1))
done < <(find "$folder" -type f -print0)
[ "$checked" -gt 0 ] || fail "nothing shipped in $folder"
echo "notices: all $checked files in $folder that are not the program's own have their notice in 许可证/"
