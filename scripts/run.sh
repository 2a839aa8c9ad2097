#!/usr/bin/env bash
# Installs what is missing, builds, and starts the console.
#   scripts/run.sh                 the console, program folder build/home
#   scripts/run.sh --simulator     also a switch simulator with a sample
#                                  configuration (kept between runs in the
#                                  program folder's pbxsim-image.bin) and a
#                                  little call traffic after the first download;
#                                  the console's switch port points at it, and
#                                  a program folder new to it gets a sample
#                                  tariff set
# --home DIR chooses another program folder; further arguments go to the
# console.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Only what runs here; scripts/test.sh builds the tests and benchmarks.
bash scripts/build.sh pbxconsole pbxsim pbxpictures
# --simulator is ours; --home DIR (or --home=DIR) chooses the program folder
# and reaches the console once, below; the rest goes to the console.
sim=0
home=build/home
args=()
while (($#)); do
  case $1 in
    --simulator) sim=1 ;;
    --home) home=${2:?--home needs a folder}; shift ;;
    --home=*) home=${1#--home=} ;;
    *) args+=("$1") ;;
  esac
  shift
done
mkdir -p "$home"
# The monitor's state pictures, where the program folder has none yet.
mkdir -p "$home/Image"
for pic in resources/Image/*.png; do
  [[ -e "$home/Image/$(basename "$pic")" ]] || cp "$pic" "$home/Image/"
done
# A new installation starts with the grids' titles and the names of the
# system parameters (values come with the first download).
mkdir -p "$home/Data"
for csv in resources/Data/*.csv; do
  [[ -e "$home/Data/$(basename "$csv")" ]] || cp "$csv" "$home/Data/"
done
# A first run gets an empty call-accounting database. A demonstration's new
# database gets the sample tariffs, call types with colours and accounts
# that price the simulator's calls (a real installation starts empty).
if [[ ! -f "$home/Data/PBXDatabase.db" ]]; then
  QT_QPA_PLATFORM=offscreen build/pbxconsole --home "$home" --create-database >/dev/null
  if ((sim)); then
    sqlite3 -bail "$home/Data/PBXDatabase.db" <resources/demo/sample-tariffs.sql
  fi
fi
# A first run: the new database has no users, and only the master login
# (its password hash in master.ini of the program folder) lets the first
# administrator in: asked for here when a terminal is attached.
. scripts/runsteps.sh
first_run_master "$home" build/pbxconsole
# The simulator's link to its pty lives as long as the simulator; the
# folder's own Port stands in commset.ini again when the run ends (and at the
# next run without --simulator, should this one have been killed outright).
link="$PWD/build/pbxsim-port"
if ((sim)); then
  # The simulated switch keeps its memory in the program folder, so what the
  # console wrote to it is there at the next run (starts from the sample).
  build/pbxsim --image tools/pbxsim/sample.img --keep "$home/pbxsim-image.bin" --link "$link" \
    --script tools/pbxsim/demo.script --loop >/dev/null &
  simpid=$!
  stop_simulator() {
    { kill "$simpid" && wait "$simpid"; } 2>/dev/null || true
    # The simulator removes its link, unless it was killed outright.
    if [[ -L $link ]]; then rm -f "$link"; fi
    sim_restore_port "$home" "$link"
  }
  trap stop_simulator EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM HUP
  for _ in $(seq 50); do [[ -e $link ]] && break; sleep 0.1; done
  sim_point_port "$home" "$link"
else
  sim_restore_port "$home" "$link"
  if [[ -L $link && ! -e $link ]]; then rm -f "$link"; fi
fi
build/pbxconsole --home "$home" "${args[@]}"
