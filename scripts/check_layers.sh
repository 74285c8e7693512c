#!/usr/bin/env bash
# Fails when a folder includes a header of a layer above it. The layers, lowest first:
#   core < instrument < views < app        (app/shell is part of app)
#   cli sits on core and instrument; netcdf on core; fuzz on core and instrument
#   tests and bench may include anything
# serial.h (the serial port, the one header of the instrument layer that needs Qt) is included
# only by app, cli, tests and bench. core, instrument (but the serial port), cli, netcdf and fuzz
# include no Qt header at all.
#
# Usage: scripts/check_layers.sh [SOURCE_ROOT]    (the repository by default)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

# What each folder may include besides the standard library and libraries of the system.
declare -A may=(
  [core]="core"
  [instrument]="core instrument"
  [views]="core instrument views"
  [app]="core instrument views app netcdf"
  [cli]="core instrument cli netcdf"
  [netcdf]="core netcdf"
  [fuzz]="core instrument fuzz"
  [tests]="*"
  [bench]="*"
)
serial_users=" app cli tests bench "
no_qt=" core instrument cli netcdf fuzz "

# The folder a source file or header belongs to: its first path component.
layer_of() { local p=${1#./}; echo "${p%%/*}"; }

mapfile -t sources < <(find . -path ./build -prune -o -type f \( -name '*.h' -o -name '*.cpp' \) -print | sort)

# Which folder owns each header name (the project includes headers by bare name).
declare -A owner=()
for f in "${sources[@]}"; do
  [[ $f == *.h ]] || continue
  name=${f##*/}
  folder=$(layer_of "$f")
  if [[ -n ${owner[$name]:-} && ${owner[$name]} != "$folder" ]]; then
    echo "check_layers: $name is a header of both ${owner[$name]} and $folder; give one of them another name" >&2
    exit 1
  fi
  owner[$name]=$folder
done

status=0
for f in "${sources[@]}"; do
  folder=$(layer_of "$f")
  if [[ -z ${may[$folder]:-} ]]; then
    echo "check_layers: ${f#./}: the folder $folder has no place in the layers; add it to scripts/check_layers.sh" >&2
    status=1
    continue
  fi
  allowed=" ${may[$folder]} "
  while IFS= read -r line; do
    n=${line%%:*}
    header=${line#*:}
    if [[ $header == \<* ]]; then
      # A Qt header in a layer that must build without Qt; the serial port alone uses it.
      if [[ $no_qt == *" $folder "* && $header =~ ^\<Q && ${f##*/} != serial.* ]]; then
        echo "${f#./}:$n: $folder uses no Qt, but includes $header" >&2
        status=1
      fi
      continue
    fi
    header=${header#\"}
    header=${header%\"}
    name=${header##*/}
    from=${owner[$name]:-}
    [[ -z $from ]] && continue  # not one of ours (a generated or system header)
    if [[ $allowed != " * " && $allowed != *" $from "* ]]; then
      echo "${f#./}:$n: $folder may not include $name, a header of $from (a layer above it)" >&2
      status=1
    fi
    if [[ $name == serial.h && $folder != instrument && $serial_users != *" $folder "* ]]; then
      echo "${f#./}:$n: $folder may not include serial.h; the serial port is for app, cli, tests and bench" >&2
      status=1
    fi
    if [[ $name == serial.h && $folder == instrument && ${f##*/} != serial* ]]; then
      echo "${f#./}:$n: the instrument layer reaches ports through byte_source.h, not serial.h" >&2
      status=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$f" |
           sed -E 's/^([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*([<"][^>"]*[>"]).*/\1:\2/')
done

# One thread pool: threads of the program's own work are started by TaskPool alone (which keeps
# to the thread limit and so to the CPUs the process may use); the window's one worker of
# WorkProgress runs the pool's jobs. Tests and benchmarks may start their own.
while IFS= read -r hit; do
  file=${hit%%:*}
  case $file in
    ./core/task_pool.h | ./core/task_pool.cpp | ./app/shell/work_progress.cpp | ./tests/* | ./bench/* | ./fuzz/*) continue ;;
  esac
  echo "${hit#./}: threads are started through TaskPool (core/task_pool.h), not by hand" >&2
  status=1
done < <(grep -nE 'std::(thread|jthread)\b[^:]|std::async\b' "${sources[@]}" | grep -vE 'this_thread|hardware_concurrency' || true)

if ((status == 0)); then
  echo "check_layers: every include runs downward and threads come from the one pool (${#sources[@]} files)"
fi
exit $status
