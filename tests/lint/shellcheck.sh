#!/bin/sh
# Every shell script of the project through shellcheck, each with the files
# it sources (.shellcheckrc at the top of the tree): the adapters and the
# rest of tools/, the test and benchmark scripts, the demo, the test and CI
# entry points and the example wrappers. Any finding fails.
#   sh tests/lint/shellcheck.sh SOURCE_DIR
set -eu
cd "${1:?usage: shellcheck.sh SOURCE_DIR}"
if ! command -v shellcheck >/dev/null 2>&1; then
    echo "shellcheck is missing: tools/install-packages installs it" >&2
    exit 1
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tormali-shellcheck.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# A shell script: named *.sh, started by sh or bash, or sourced as sh (a
# "shellcheck shell=" line says so). The fuzz corpora are data.
is_shell_script() {
    case $1 in *.sh) return 0 ;; esac
    head -n 1 "$1" | grep -Eq '^#! *(/usr)?/bin/(env +)?(ba|da)?sh( |$)' ||
        grep -q '^# shellcheck shell=' "$1"
}

{
    printf '%s\n' demo run_tests .ci/run
    find tools tests docs/examples bench -path tests/fuzz/corpus -prune -o -type f -print
} | sort | while IFS= read -r file; do
    if is_shell_script "$file"; then printf '%s\n' "$file"; fi
done >"$scratch/scripts"

count=$(wc -l <"$scratch/scripts")
if [ "$count" -eq 0 ]; then
    echo "no shell script found under $PWD" >&2
    exit 1
fi
tr '\n' '\0' <"$scratch/scripts" | xargs -0 shellcheck --
echo "shellcheck: $count scripts, no finding"
