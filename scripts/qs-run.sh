# The main job's run folders, as a library for bash: source it after
# scripts/qs-system.sh. Each run gets a fresh folder "qs-run.XXXXXX" of its
# own inside a base folder, marked as a run's of this build folder and locked
# while the run lives. A run removes only the earlier runs' folders that
# carry the mark of its build folder, belong to its user and are no longer
# locked; nothing else of the base folder is touched.
#
#   qs_run_setup <build folder>   the run's folder (QS_WORK), in QS_RUN_WORK when
#                                 set, else in the build folder when every user
#                                 may pass through to it, else in /var/tmp;
#                                 <build folder>/run names it
#   qs_run_folder_make <base> <link>  the same in that base folder
#   qs_run_folder_sweep <base> <link> removes the earlier runs' folders that no
#                                 run holds
#
# The lock is held on descriptor $QS_RUN_LOCK by this shell and the processes
# it starts, until all of them have ended.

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

qs_run_setup() {
  local build=$1 base closed
  if [ -n "${QS_RUN_WORK:-}" ]; then
    base=$QS_RUN_WORK
  elif [ -z "$(qs_closed_folder "$build")" ]; then
    base=$build
  else
    base=/var/tmp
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
qs_as_invoker() {
  local uid
  uid=$(qs_invoker_uid)
  if [ "$uid" = "$(id -u)" ]; then
    "$@"
    return
  fi
  local entry home
  entry=$(getent passwd "$uid") || { qs_say "The checkout's owner (user id $uid) has no account here."; return 1; }
  home=$(printf '%s' "$entry" | cut -d: -f6)
  setpriv --reuid="$uid" --regid="$(printf '%s' "$entry" | cut -d: -f4)" --init-groups \
    env HOME="$home" USER="$(printf '%s' "$entry" | cut -d: -f1)" LOGNAME="$(printf '%s' "$entry" | cut -d: -f1)" "$@"
}

# Builds the targets in the tree with its steps shown as they are done
# ("Building in Release (<tree>): 120 of 678 steps"), on one line on a
# terminal, else a line every tenth; on failure the log's last lines and its
# name.
#   qs_build_with_progress <tree> <jobs> <target...>
qs_build_with_progress() {
  local build=$1 jobs=$2
  shift 2
  local log=$build.build.log
  qs_as_invoker sh -c ': >"$1"' _ "$log" || return 1
  qs_as_invoker cmake --build "$build" -j "$jobs" --target "$@" >"$log" 2>&1 &
  local pid=$! shown="" tenth=-1 line done total status
  local tty=0
  [ -t 1 ] && tty=1
  echo "Building in Release ($build) ..."
  while kill -0 "$pid" 2>/dev/null; do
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
  wait "$pid"
  status=$?
  [ "$tty" = 0 ] || [ -z "$shown" ] || echo
  if [ "$status" -ne 0 ]; then
    tail -n 30 "$log" >&2
    qs_say "The build failed (log: $log)."
    return 1
  fi
}
