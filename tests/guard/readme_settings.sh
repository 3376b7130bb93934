#!/usr/bin/env bash
# Every setting the program reads is documented in README.md: the environment variables
# named in the sources and the CMake cache options. Usage: readme_settings.sh SOURCE_DIR
set -euo pipefail
root=${1:?source folder}
readme="$root/README.md"

names=$(
  {
    # qEnvironmentVariable("X"), qEnvironmentVariableIsSet("X"), qgetenv("X"), getenv("X")
    grep -rhoE '(qEnvironmentVariable[A-Za-z]*|qgetenv|getenv)\("[A-Za-z_][A-Za-z0-9_]*"' "$root/src" |
      sed -E 's/.*\("//; s/"$//'
    # helpers that take the names of variables: first_set("X", "Y")
    grep -rhoE 'first_set\("[A-Za-z0-9_]+", *"[A-Za-z0-9_]+"\)' "$root/src" |
      grep -oE '"[A-Za-z0-9_]+"' | tr -d '"'
    # option(NAME ...) and set(NAME ... CACHE ...)
    find "$root" \( -path "$root/build*" -o -path "$root/.git" \) -prune -o -name CMakeLists.txt -print0 |
      xargs -0 grep -hoE '^\s*(option\([A-Z][A-Z0-9_]*|set\([A-Z][A-Z0-9_]* .*CACHE)' |
      sed -E 's/^\s*(option|set)\(//; s/ .*//'
  } | sort -u
)
[ -n "$names" ] || { echo "no settings found in $root (the patterns no longer match the code)" >&2; exit 1; }

missing=0
for name in $names; do
  if ! grep -qF "\`$name\`" "$readme"; then
    echo "README.md does not document the setting $name" >&2
    missing=1
  fi
done
[ "$missing" -eq 0 ] && echo "README.md documents: $(echo $names)"
exit "$missing"
