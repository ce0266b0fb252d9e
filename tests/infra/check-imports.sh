#!/usr/bin/env bash
# Every Windows program and DLL of the build must be linked statically: it may import
# system DLLs and the project's own DLLs only, never a mingw runtime DLL (libstdc++,
# libgcc, libwinpthread) that a Windows machine does not have.
#   check-imports.sh <objdump> <build dir>
set -u
objdump=$1 build=$2
system='kernel32|msvcrt|ntdll|user32|gdi32|advapi32|shell32|shlwapi|ole32|oleaut32|comctl32|comdlg32|urlmon|wininet|winhttp|version|msi|ws2_32|crypt32|bcrypt|rpcrt4|userenv|iphlpapi|secur32|imm32|winmm|uxtheme|mpr|setupapi|wintrust|dbghelp'
mapfile -t binaries < <(find "$build" \( -iname '*.exe' -o -iname '*.dll' \) -not -path '*/CMakeFiles/*' | sort)
[ ${#binaries[@]} -gt 0 ] || { echo "FAIL: no Windows binaries under $build"; exit 1; }
own=$(for b in "${binaries[@]}"; do basename "$b"; done | grep -i '\.dll$' | tr 'A-Z' 'a-z' | sed 's/\./\\./g' | paste -sd'|')
allowed="^((${system})\\.dll${own:+|$own})$"
status=0
for bin in "${binaries[@]}"; do
    dlls=$("$objdump" -p "$bin" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
    [ -n "$dlls" ] || { echo "FAIL: no import table read from $bin"; status=1; continue; }
    for dll in $dlls; do
        if ! [[ $dll =~ $allowed ]]; then
            echo "FAIL: ${bin#$build/} imports $dll"
            status=1
        fi
    done
done
echo "checked the imports of ${#binaries[@]} Windows binaries"
exit $status
