# Steps of scripts/run.sh, sourced by it (and by the tests, which run them
# on their own): the master login of a new program folder, and the switch
# port while `scripts/run.sh --simulator` runs.

# first_run_master HOME CONSOLE: a program folder without master.ini cannot
# be logged into (a new database has no users). With a terminal attached the
# master password is asked for now, twice and not shown, by the console's
# own command, which names the user; without one, or when no password was
# set, the way to set it is printed.
first_run_master() {
  local home=$1 console=$2 user
  [[ -f $home/master.ini ]] && return 0
  if [[ -t 0 && -t 1 ]]; then
    printf '首次使用：程序目录 %s 还没有主登录密码，新数据库里也还没有用户。\n现在设置主登录的密码（输入两次、不显示）：\n' "$home"
    if "$console" --set-master-password --home "$home"; then
      user=$(LC_ALL=C sed -n 's/^[ \t]*User[ \t]*=[ \t]*//p' "$home/master.ini" | tr -d '\r' | head -n 1)
      printf '控制台打开后，用用户名 %s 和这个密码登录，在 系统管理 › 用户管理 中添加用户。\n' "${user:-kestra}"
      return 0
    fi
  fi
  cat >&2 <<EOF
首次使用：程序目录 $home 还没有设置主登录密码，新数据库里也还没有用户，所以还无法登录。
请先关闭控制台，在终端上为这个程序目录设置主登录密码（用户名默认 kestra，密码输入两次、不显示）：

    $console --set-master-password --home "$home"

然后重新运行 scripts/run.sh，用该用户名和密码登录，在 系统管理 › 用户管理 中添加用户。
EOF
}

# commset.ini is code page 936 with CR LF line ends: only the [ComPort] Port=
# line is added, replaced or removed, every other line keeps its bytes (awk
# works on bytes with LC_ALL=C; the port goes to it through the environment,
# so a backslash in it stays as it is).

# commset_port FILE: the Port value of [ComPort]; nothing when there is none.
commset_port() {
  [[ -f $1 ]] || return 0
  LC_ALL=C awk '
    { sub(/\r$/, "") }
    /^[ \t]*\[/ { s = tolower($0); gsub(/[ \t]/, "", s); insec = (s == "[comport]"); next }
    insec && tolower($0) ~ /^[ \t]*port[ \t]*=/ { sub(/^[^=]*=[ \t]*/, ""); print; exit }
  ' "$1"
}

# commset_set_port FILE VALUE: Port=VALUE in [ComPort] (the section is added
# when missing); an empty VALUE removes the key.
commset_set_port() {
  local ini=$1 port=$2
  [[ -f $ini ]] || : >"$ini"
  PORT=$port LC_ALL=C awk '
    BEGIN { port = ENVIRON["PORT"] }
    function put() { if (port != "") printf "Port=%s\r\n", port; done = 1 }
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
      if (!seen && port != "") { printf "[ComPort]\r\n"; put() }
    }
  ' "$ini" >"$ini.new" && mv "$ini.new" "$ini"
}

# The folder's own Port while the simulator's link stands in for it.
sim_port_memo() { printf '%s/commset.ini.before-simulator' "$1"; }

# sim_point_port HOME LINK: remembers the folder's Port (unless it already
# is LINK) and points it at LINK.
sim_point_port() {
  local home=$1 link=$2 ini="$1/commset.ini" current
  current=$(commset_port "$ini")
  if [[ $current != "$link" ]]; then
    printf 'Port=%s\n' "$current" >"$(sim_port_memo "$home")"
  fi
  commset_set_port "$ini" "$link"
}

# sim_restore_port HOME LINK: when the folder's Port is LINK, the Port it had
# before (none when it had none, or when nothing was remembered) comes back.
# A simulator's link outlives it when the simulator is killed outright, and
# its pty's number may then lead to another terminal.
sim_restore_port() {
  local home=$1 link=$2 ini="$1/commset.ini" memo previous=
  memo=$(sim_port_memo "$home")
  [[ $(commset_port "$ini") == "$link" ]] || { rm -f "$memo"; return 0; }
  [[ -f $memo ]] && previous=$(sed -n 's/^Port=//p' "$memo")
  commset_set_port "$ini" "$previous"
  rm -f "$memo"
}
