# The main job's run folders and build, as a library for bash: source it after
# scripts/qs-system.sh. Each run gets a fresh folder "qs-run.XXXXXX" of its
# own inside a base folder, marked as a run's of this build folder and locked
# while the run lives. A run removes only the earlier runs' folders that
# carry the mark of its build folder, belong to its user and are no longer
# locked; nothing else of the base folder is touched.
#
#   qs_run_setup <build folder>   the run's folder (QS_WORK), in QS_RUN_WORK when
#                                 set, else in $QS_RUN_DEFAULT_BASE (root's
#                                 alone, open to every user to pass through),
#                                 outside the build tree; <build folder>/run
#                                 names it
#   qs_run_folder_make <base> <link>  the same in that base folder
#   qs_run_folder_sweep <base> <link> removes the earlier runs' folders that no
#                                 run holds
#   qs_build_with_progress <tree> <jobs> <target...>
#                                 the build as the checkout's owner, in a
#                                 process group of its own, its steps shown
#   qs_stop_build                 ends that build, its compilers included
#
# The lock is held on descriptor $QS_RUN_LOCK by this shell and the processes
# it starts, until all of them have ended.

# Where the run folders lie unless QS_RUN_WORK names another place: outside
# every build tree, so that a build's owner can remove the tree, and in
# root's hands alone, since the console user's programs run what is
# installed there.
QS_RUN_DEFAULT_BASE=${QS_RUN_DEFAULT_BASE:-/var/tmp/qs-runs}

QS_RUN_MARK=.qs-run-folder

# What a run folder's mark holds: the link's path, its folder resolved.
qs_run_folder_owner() { printf '%s/%s\n' "$(realpath -m "$(dirname "$1")")" "$(basename "$1")"; }

# True when the folder is a run folder of the link's build folder that this
# user made and no run holds.
qs_run_folder_idle() {
  local folder=$1 link=$2 mark=$1/$QS_RUN_MARK
  [ -d "$folder" ] && [ ! -L "$folder" ] && [ -f "$mark" ] && [ ! -L "$mark" ] || return 1
  [ "$(stat -c %u "$folder")" = "$(id -u)" ] && [ "$(stat -c %u "$mark")" = "$(id -u)" ] || return 1
  [ "$(head -c 4096 "$mark")" = "$(qs_run_folder_owner "$link")" ] || return 1
  flock -n "$mark" true
}

qs_run_folder_sweep() {
  local base=$1 link=$2 folder
  for folder in "$base"/qs-run.*; do
    qs_run_folder_idle "$folder" "$link" || continue
    rm -rf -- "$folder"
  done
}

qs_run_folder_make() {
  local base link=$2
  base=$(realpath -m "$1") || return 1
  mkdir -p "$base" || return 1
  qs_run_folder_sweep "$base" "$link"
  QS_WORK=$(mktemp -d "$base/qs-run.XXXXXX") || return 1
  chmod 0755 "$QS_WORK" && qs_run_folder_owner "$link" >"$QS_WORK/$QS_RUN_MARK" || return 1
  # The mark itself is the lock.
  exec {QS_RUN_LOCK}<"$QS_WORK/$QS_RUN_MARK" && flock -n "$QS_RUN_LOCK" || return 1
  # A link of an earlier run is replaced; anything else in its place is kept.
  if [ -L "$link" ] || [ ! -e "$link" ]; then
    ln -sfn "$QS_WORK" "$link.new.$$" && mv -fT "$link.new.$$" "$link" || return 1
  fi
}

# The default base, made when missing: a real folder of this user's (root)
# that nobody else may change; else a message and 1 (it is left as it is).
qs_run_default_base() {
  local base=$1
  [ -e "$base" ] || [ -L "$base" ] || mkdir -m 0755 "$base" 2>/dev/null || [ -d "$base" ] ||
    { qs_say "Making the run folders' place $base failed."; return 1; }
  if [ -L "$base" ] || [ ! -d "$base" ] || [ "$(stat -c %u "$base")" != "$(id -u)" ] ||
    [ "$(( 0$(stat -c %a "$base") & 022 ))" -ne 0 ]; then
    qs_say "The run folders' place $base is not a folder that only $(id -un) may change (it belongs to $(stat -c %U "$base" 2>/dev/null), mode $(stat -c %a "$base" 2>/dev/null)); nothing was changed in it. Set QS_RUN_WORK to a folder for the run folders."
    return 1
  fi
}

qs_run_setup() {
  local build=$1 base closed
  if [ -n "${QS_RUN_WORK:-}" ]; then
    base=$QS_RUN_WORK
  else
    base=$QS_RUN_DEFAULT_BASE
    qs_run_default_base "$base" || return 1
  fi
  # The run folder holds the console user's home and what that user runs.
  closed=$(qs_closed_folder "$base")
  if [ -n "$closed" ]; then
    qs_say "The throw-away console user could not reach the run folder: $closed is closed to other users. Set QS_RUN_WORK to a folder that every user may pass through (each run makes a folder of its own inside it)."
    return 1
  fi
  qs_run_folder_make "$base" "$build/run" || { qs_say "Making the run folder in $base failed."; return 1; }
}

# The build runs as the checkout's owner, so that the build tree belongs to
# whoever may run the test command in it, in either order.
#   qs_invoker_uid                the owner's user id
#   qs_as_invoker <command...>    runs the command as that user (as it is, when
#                                 that is this process's user)
qs_invoker_uid() { stat -c %u .; }
# The command prefix that runs a command as that user, in the array named
# (empty when that is this process's user).
#   qs_invoker_command <array name>
qs_invoker_command() {
  local -n prefix=$1
  prefix=()
  local uid
  uid=$(qs_invoker_uid)
  [ "$uid" != "$(id -u)" ] || return 0
  local entry name
  entry=$(getent passwd "$uid") || { qs_say "The checkout's owner (user id $uid) has no account here."; return 1; }
  name=$(printf '%s' "$entry" | cut -d: -f1)
  prefix=(setpriv --reuid="$uid" --regid="$(printf '%s' "$entry" | cut -d: -f4)" --init-groups
    env HOME="$(printf '%s' "$entry" | cut -d: -f6)" USER="$name" LOGNAME="$name")
}
qs_as_invoker() {
  local -a as
  qs_invoker_command as || return 1
  "${as[@]}" "$@"
}

# Starts the command as the checkout's owner in the background, in a session
# of its own that $QS_BUILD_PID leads, its output to the log.
#   qs_as_invoker_in_session <log> <command...>
qs_as_invoker_in_session() {
  local log=$1
  shift
  local -a as
  qs_invoker_command as || return 1
  setsid "${as[@]}" "$@" >"$log" 2>&1 </dev/null &
  QS_BUILD_PID=$!
}

# Builds the targets in the tree with its steps shown as they are done
# ("Building in Release (<tree>): 120 of 678 steps"), on one line on a
# terminal, else a line every tenth; on failure the log's last lines and its
# name. The build runs in a session of its own ($QS_BUILD_PID leads it), so
# that a stop of this shell ends it with qs_stop_build, and a Ctrl-C on the
# terminal reaches only this shell, which ends it.
#   qs_build_with_progress <tree> <jobs> <target...>
qs_build_with_progress() {
  local build=$1 jobs=$2
  shift 2
  local log=$build.build.log
  qs_as_invoker sh -c ': >"$1"' _ "$log" || return 1
  qs_as_invoker_in_session "$log" cmake --build "$build" -j "$jobs" --target "$@" || return 1
  local shown="" tenth=-1 line done total status
  local tty=0
  [ -t 1 ] && tty=1
  echo "Building in Release ($build) ..."
  while kill -0 "$QS_BUILD_PID" 2>/dev/null; do
    line=$(grep -o '^\[[0-9]*/[0-9]*\]' "$log" 2>/dev/null | tail -n 1)
    if [ -n "$line" ] && [ "$line" != "$shown" ]; then
      shown=$line
      done=${line#[}
      done=${done%%/*}
      total=${line#*/}
      total=${total%]}
      if [ "$tty" = 1 ]; then
        printf '\rBuilding in Release (%s): %s of %s steps' "$build" "$done" "$total"
      elif [ $((done * 10 / total)) -gt "$tenth" ]; then
        tenth=$((done * 10 / total))
        echo "Building in Release ($build): $done of $total steps"
      fi
    fi
    sleep 1
  done
  wait "$QS_BUILD_PID"
  status=$?
  QS_BUILD_PID=
  [ "$tty" = 0 ] || [ -z "$shown" ] || echo
  if [ "$status" -ne 0 ]; then
    tail -n 30 "$log" >&2
    qs_say "The build failed (log: $log)."
    return 1
  fi
}

# Ends the build that qs_build_with_progress runs, if any: SIGTERM to its
# session (ninja ends its compilers and waits for them), SIGKILL to what is
# left after 30 s. True when nothing of it runs any more.
qs_stop_build() {
  local pid=${QS_BUILD_PID:-}
  [ -n "$pid" ] || return 0
  QS_BUILD_PID=
  kill -TERM -- "-$pid" 2>/dev/null
  local end=$((SECONDS + 30))
  while pgrep -s "$pid" >/dev/null 2>&1 && [ "$SECONDS" -lt "$end" ]; do
    sleep 0.2
  done
  pkill -KILL -s "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  ! pgrep -s "$pid" >/dev/null 2>&1
}

# What a run leaves and where, once its processes are stopped: the run
# folder with its logs, the VPN client's own log, the policy server's
# records, and whether the namespace and the account are gone.
#   qs_run_report <build folder> <account>
qs_run_report() {
  local build=$1 account=$2 log logs="" left=""
  for log in "$QS_WORK"/*.log; do
    [ -f "$log" ] && logs="$logs $(basename "$log")"
  done
  qs_say "The run folder $QS_WORK ($build/run names it) keeps what the run left:"
  qs_say "  logs:${logs:- none}"
  local vpnlog="root/home/Library/Logs/Quillgate Sentrel/TavioUI_taviovpn.log"
  [ ! -f "$QS_WORK/$vpnlog" ] || qs_say "  the VPN client's log: $vpnlog"
  [ ! -f "$QS_WORK/journal.jsonl" ] || qs_say "  the policy server's records: journal.jsonl"
  qs_say "  It is root's: a later run of this build removes it once this run has ended, or: sudo rm -rf $QS_WORK"
  local pids
  pids=$(pgrep -f -- "$QS_WORK/" | grep -vx "$$" | tr '\n' ' ')
  [ -z "$pids" ] || left="$left the processes $pids,"
  ! ip netns pids "$QS_NETNS" >/dev/null 2>&1 || left="$left the namespace $QS_NETNS,"
  ! id "$account" >/dev/null 2>&1 || left="$left the account $account,"
  if [ -n "$left" ]; then
    qs_say "Still there:${left%,}."
  else
    qs_say "Every process of the run has ended; the namespace $QS_NETNS and the account $account are removed."
  fi
}
