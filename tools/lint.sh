#!/usr/bin/env bash
# The lint of `make lint` and CI: the layout of every tracked C++ file against .clang-format,
# then clang-tidy's checks (.clang-tidy) over the project's sources, one process per core.
# Either fails on the first difference or warning. BUILD holds compile_commands.json.
#
# A source that passed clang-tidy is not checked again until it, a project header it includes
# (directly or not), .clang-tidy or the build's compile commands change: BUILD/lint-passed
# keeps one mark per passing state.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
jobs="${JOBS:-$(nproc)}"

mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
echo "clang-format: ${#files[@]} files"
clang-format --dry-run -Werror "${files[@]}"

database="$build/compile_commands.json"
if [ ! -f "$database" ]; then
  echo "$database is missing: configure the build first (make build)" >&2
  exit 1
fi
root="$(pwd)"
passed="$build/lint-passed"
mkdir -p "$passed"
settings="$(cat .clang-tidy "$database" | sha256sum | cut -c1-32)"

# The project headers a file includes, and theirs; every project include names its file from
# the repository's root.
declare -A includes_of
IncludesOf() {
  local file="$1"
  if [ -z "${includes_of[$file]+set}" ]; then
    includes_of[$file]="$(sed -n 's/^#include "\(.*\)"$/\1/p' "$file" | while read -r h; do
      if [ -f "$h" ]; then echo "$h"; fi
    done)"
  fi
  printf '%s\n' "${includes_of[$file]}"
}
Closure() {
  declare -A seen=()
  local queue=("$1") file
  while [ ${#queue[@]} -gt 0 ]; do
    file="${queue[0]}"
    queue=("${queue[@]:1}")
    if [ -n "${seen[$file]+set}" ]; then continue; fi
    seen[$file]=1
    echo "$file"
    while read -r h; do if [ -n "$h" ]; then queue+=("$h"); fi; done < <(IncludesOf "$file")
  done
}

# The sources the build compiles; one it does not (a fuzzer of another compiler) is left to
# the build that does.
to_check=()
marks=()
for file in "${files[@]}"; do
  [[ "$file" == *.cpp ]] || continue
  grep -qF "\"file\": \"$root/$file\"" "$database" || continue
  mark="$( (echo "$settings $file"; Closure "$file" | sort | xargs cat) | sha256sum | cut -c1-32)"
  if [ -f "$passed/$mark" ]; then continue; fi
  to_check+=("$file")
  marks+=("$mark")
done
echo "clang-tidy: ${#to_check[@]} sources to check, $jobs at a time"
if [ ${#to_check[@]} -eq 0 ]; then
  echo "lint passed"
  exit 0
fi

# Each source's result is written when it is done, so that parallel runs do not mix lines.
# The compile commands are GCC's; clang's own limit on steps of a constant evaluation is lower
# than the tables made at compile time need.
results="$(mktemp -d)"
trap 'rm -rf "$results"' EXIT
for i in "${!to_check[@]}"; do printf '%s\t%s\0' "${to_check[$i]}" "${marks[$i]}"; done |
  xargs -0 -n 1 -P "$jobs" bash -c '
    build="$1" results="$2" passed="$3"
    IFS=$'"'\t'"' read -r file mark <<< "$4"
    if clang-tidy --quiet -p "$build" --extra-arg=-fconstexpr-steps=16777216 "$file" \
        > "$results/$mark.log" 2>&1; then
      touch "$passed/$mark"
    else
      grep -v "warnings generated" "$results/$mark.log"
      exit 1
    fi' _ "$build" "$results" "$passed" || { echo "clang-tidy found problems" >&2; exit 1; }
echo "lint passed"
