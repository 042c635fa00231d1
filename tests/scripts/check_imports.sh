#!/bin/sh
# Fails unless every DLL that the program imports is one Windows itself
# carries. Usage: check_imports.sh OBJDUMP PROGRAM
objdump="$1"
program="$2"
imports=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
[ -n "$imports" ] || { echo "no imports read from $program"; exit 1; }
status=0
for dll in $imports; do
  case "$dll" in
    kernel32.dll|user32.dll|gdi32.dll|comctl32.dll|shell32.dll|ole32.dll|oleaut32.dll|msimg32.dll|\
    msvcrt.dll|ntdll.dll|advapi32.dll|uxtheme.dll|shlwapi.dll|uiautomationcore.dll|oleacc.dll)
      echo "system: $dll" ;;
    *) echo "NOT A SYSTEM DLL: $dll"; status=1 ;;
  esac
done
exit $status
