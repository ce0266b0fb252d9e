#!/usr/bin/env bash
# Windows programs must be linked statically: they may import system DLLs only, never
# a mingw runtime DLL (libstdc++, libgcc, libwinpthread) that a Windows machine lacks.
set -u
objdump=$1; shift
allowed='^(kernel32|msvcrt|user32|gdi32|advapi32|shell32|shlwapi|ole32|oleaut32|uuid|comctl32|comdlg32|urlmon|wininet|version|msi|ws2_32|crypt32|rpcrt4|ntdll|bcrypt|userenv|winhttp|iphlpapi|secur32)\.dll$'
status=0
for exe in "$@"; do
    dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
    [ -n "$dlls" ] || { echo "FAIL: no import table read from $exe"; status=1; continue; }
    echo "$(basename "$exe") imports: $(echo $dlls)"
    for dll in $dlls; do
        if ! [[ $dll =~ $allowed ]]; then
            echo "FAIL: $(basename "$exe") imports non-system DLL $dll"
            status=1
        fi
    done
done
exit $status
