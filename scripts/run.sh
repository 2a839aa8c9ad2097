#!/usr/bin/env bash
# Installs what is missing, builds, and starts the console.
#   scripts/run.sh                 the console, program folder build/home
#   scripts/run.sh --simulator     also a switch simulator with a sample
#                                  configuration and a little call traffic;
#                                  the console's switch port points at it, and
#                                  a program folder new to it gets a sample
#                                  tariff set
# Further arguments go to the console (for example --home DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Only what runs here; scripts/test.sh builds the tests and benchmarks.
bash scripts/build.sh pbxconsole pbxsim pbxpictures
sim=0
args=()
for a in "$@"; do
  if [[ $a == --simulator ]]; then sim=1; else args+=("$a"); fi
done
home=build/home
for ((i = 0; i < ${#args[@]}; i++)); do
  [[ ${args[$i]} == --home ]] && home=${args[$((i + 1))]}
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
# administrator in. Say how to set it for this very folder.
if [[ ! -f "$home/master.ini" ]]; then
  cat >&2 <<EOF
首次使用：程序目录 $home 还没有设置主登录密码，新数据库里也还没有用户，所以还无法登录。
请先关闭控制台，在终端上为这个程序目录设置主登录密码（用户名默认 kestra，密码输入两次、不显示）：

    build/pbxconsole --set-master-password --home "$home"

然后重新运行 scripts/run.sh，用该用户名和密码登录，在 系统管理 › 用户管理 中添加用户。
EOF
fi
if ((sim)); then
  link="$PWD/build/pbxsim-port"
  build/pbxsim --image tools/pbxsim/sample.img --link "$link" --script tools/pbxsim/demo.script --loop >/dev/null &
  simpid=$!
  trap 'kill $simpid 2>/dev/null' EXIT
  for _ in $(seq 50); do [[ -e $link ]] && break; sleep 0.1; done
  # Point the switch port at the simulator: only [ComPort] Port= is added or
  # replaced, every other line of commset.ini keeps its bytes (CR LF line
  # ends; the file is code page 936, awk works on bytes with LC_ALL=C).
  ini="$home/commset.ini"
  [[ -f $ini ]] || : >"$ini"
  LC_ALL=C awk -v port="$link" '
    function put() { printf "Port=%s\r\n", port; done = 1 }
    { sub(/\r$/, "") }
    /^[ \t]*\[/ {
      if (insec && !done) put()
      s = tolower($0); gsub(/[ \t]/, "", s); insec = (s == "[comport]"); seen = seen || insec
      printf "%s\r\n", $0
      next
    }
    insec && tolower($0) ~ /^[ \t]*port[ \t]*=/ { if (!done) put(); next }
    { printf "%s\r\n", $0 }
    END {
      if (insec && !done) put()
      if (!seen) { printf "[ComPort]\r\n"; put() }
    }
  ' "$ini" >"$ini.new" && mv "$ini.new" "$ini"
fi
build/pbxconsole --home "$home" "${args[@]}"
