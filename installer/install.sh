#!/bin/sh
# The Examora installer's own step, run by the self-extracting archive ExamoraUpdate.run from the
# folder it unpacked into (payload/ holds the application folder).
#
#   ExamoraUpdate.run [-- [FOLDER] [--no-start]]   install or upgrade (default ~/.local/share/Examora,
#                                                  or the installation whose client started it)
#   ExamoraUpdate.run -- --uninstall [FOLDER]        remove it, its menu entry and icon
#
# Exit codes: 0 done, 2 usage, 3 refused (not a folder of ours; nothing changed), 4 busy (another
# install or removal in the same folder did not end within two minutes; nothing changed), others
# a failed step.
#
# FOLDER is a symbolic link to the installed version's own folder (FOLDER.d/<version>-<stamp>), so
# an upgrade switches versions with one atomic rename: a failed or interrupted install leaves the
# old version in place and runnable. The user's orva.ini and OrvaLogConf.ini are carried over,
# Log/ and dump/ are moved over.
#
# It only ever touches an installation of its own: FOLDER must be absent, an empty folder, or an
# Examora installation (a link into FOLDER.d, or a folder laid out by cmake --install), each
# carrying the mark file .examora-install, and holding nothing but what an installer ships (the list
# below, this installer's own: a mark is written by anyone) and what the client writes there;
# anything else is refused and left as it is. One install or removal at a time: each holds a lock on
# the folder that holds FOLDER while it works.
set -eu
# Whoever read our output may be gone (the client that started us has ended): a write that fails
# must not end the install.
trap '' PIPE

data=${XDG_DATA_HOME:-"$HOME/.local/share"}
target="$data/Examora"
# Started by an installed client from its update folder (FOLDER.d/<version>/updatebox/): that
# installation is the one to upgrade.
if [ -n "${ARCHIVE_DIR:-}" ] && [ "$(basename "$ARCHIVE_DIR")" = updatebox ]; then
  app=$(cd "$ARCHIVE_DIR/.." 2>/dev/null && pwd -P || true)
  versions_of_app=$(dirname "$app")
  case $versions_of_app in
    *.d) [ -x "$app/Examora" ] && target=${versions_of_app%.d} ;;
  esac
fi
uninstall=0
start=1
for argument in "$@"; do
  case $argument in
    --uninstall) uninstall=1 ;;
    --no-start) start=0 ;;
    -*) echo "usage: ExamoraUpdate.run [-- [FOLDER] [--no-start] | --uninstall [FOLDER]]" >&2; exit 2 ;;
    *) target=$argument ;;
  esac
done
case $target in
  /*) ;;
  *) target="$PWD/$target" ;;
esac
target=${target%/}
versions="$target.d"

# An install that fails after the client handed over to it (the client has ended) starts the
# version that is there, which tells the user once that the update did not install.
handed_over_failure() {
  status=$?
  if [ "$status" != 0 ] && [ "$start" = 1 ] && [ "$uninstall" = 0 ] && [ -x "$target/Examora" ]; then
    nohup "$target/Examora" /UpdateFailed >/dev/null 2>&1 9<&- &
  fi
}
trap handed_over_failure EXIT
# The menu entry and icon take the application's id, which is also its window's (the Wayland app
# id), so that docks and task switchers match the window to them; the package installs the same.
entry="$data/applications/io.examora.Examora.desktop"
icon="$data/icons/hicolor/256x256/apps/io.examora.Examora.png"
# What earlier installers wrote under the old name.
legacy_entry="$data/applications/examora.desktop"
legacy_icon="$data/icons/hicolor/256x256/apps/examora.png"
# The client's "start with the session" entry, removed with the installation it starts.
autostart="${XDG_CONFIG_HOME:-"$HOME/.config"}/autostart/orvaExamora.desktop"
mark=.examora-install
newline='
'
# Every name an installer of Examora has put at the top of a version's folder. A payload may hold
# only these (checked before anything is changed), so a folder holding anything else is not ours,
# whatever its mark says.
shipped_names='Examora
libnim.so
libexamora-audio.so
OrvaLogConf.ini
skin
resources'

refuse() {
  printf 'ExamoraUpdate.run: %s\n' "$1" >&2
  exit 3
}

# What the client itself writes into its folder (a per-user install is its data folder too): the
# user's settings and their safe-write copies, logs, crash reports, the update's download. An
# installation may hold these beside what was installed.
is_client_data() {
  case $1 in
    Log | dump | updatebox | orva.ini | orva.ini.* | .orva.ini.*) return 0 ;;
    *) return 1 ;;
  esac
}

# Whether a folder is a version of ours: a real folder (not a link) with the mark, holding nothing
# but what installers ship and what the client writes. A mark alone proves nothing: anyone's folder
# can hold a file of that name, with any list in it.
is_marked() {
  local entry name
  [ -d "$1" ] && [ ! -L "$1" ] && [ -f "$1/$mark" ] && [ ! -L "$1/$mark" ] || return 1
  head -n 1 "$1/$mark" | grep -q '^Examora' || return 1
  for entry in "$1"/* "$1"/.[!.]* "$1"/..?*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    name=${entry##*/}
    case $name in *"$newline"*) return 1 ;; esac
    [ "$name" = "$mark" ] && continue
    is_client_data "$name" && continue
    printf '%s\n' "$shipped_names" | grep -qxF -- "$name" || return 1
  done
}

# What a client of an earlier version can leave in FOLDER.d after an update removed its folder: it
# was still ending, and its last log lines made the folder again. A real folder holding nothing but
# the client's logs and reports.
is_leftover() {
  local entry
  [ -d "$1" ] && [ ! -L "$1" ] && [ ! -e "$1/$mark" ] || return 1
  for entry in "$1"/* "$1"/.[!.]* "$1"/..?*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    case $(basename "$entry") in
      Log | dump) [ -d "$entry" ] && [ ! -L "$entry" ] || return 1 ;;
      *) return 1 ;;
    esac
  done
}

# Whether FOLDER is an installation of ours: a link to a marked version inside FOLDER.d, or a
# marked plain folder (laid out by cmake --install).
is_ours() {
  if [ -L "$target" ]; then
    linked=$(readlink -f "$target") || return 1
    case $linked in
      "$versions"/*) is_marked "$linked" ;;
      *) return 1 ;;
    esac
  else
    is_marked "$target"
  fi
}

# FOLDER.d must be absent or a real folder holding only versions of ours, the copies of an install
# or removal that was killed half way, and what old clients left.
check_versions() {
  local version_folder
  [ -e "$versions" ] || [ -L "$versions" ] || return 0
  { [ -d "$versions" ] && [ ! -L "$versions" ]; } || return 1
  for version_folder in "$versions"/* "$versions"/.[!.]* "$versions"/..?*; do
    [ -e "$version_folder" ] || [ -L "$version_folder" ] || continue
    case $(basename "$version_folder") in
      .new-* | .old-*) [ -d "$version_folder" ] && [ ! -L "$version_folder" ] && continue ;;
    esac
    is_marked "$version_folder" || is_leftover "$version_folder" || return 1
  done
}

# Moves the logs and reports of folder $1 into the version $2, below a folder named $3 when that
# is set (so that nothing of the new version's is overwritten).
carry_data() {
  local moved
  for moved in Log dump; do
    if [ -d "$1/$moved" ] && [ ! -L "$1/$moved" ]; then
      mkdir -p "$2/$moved${3:+/$3}"
      cp -a "$1/$moved/." "$2/$moved${3:+/$3}/"
    fi
  done
}

# Removes a folder of FOLDER.d that this install has done with. A client of that version that is
# still ending can make its log folder again while rm works, so rm may find the folder not empty:
# what it leaves is then a leftover of logs that the next install collects, not a failed install.
discard() {
  rm -rf "$1" 2>/dev/null || rm -rf "$1" 2>/dev/null ||
    printf 'ExamoraUpdate.run: %s is still in use; the next install removes it\n' "$1" >&2
}

# The menu entry's Exec value: the program's path quoted and escaped by the desktop entry rules.
quoted=$(printf '%s' "$target/Examora" | sed 's/\\/\\\\\\\\/g; s/"/\\\\"/g; s/`/\\\\`/g; s/\$/\\\\$/g')

# A menu entry (and its icon) goes only when it starts this installation; another one's stays.
drop_entry() {
  if [ -f "$1" ] && [ ! -L "$1" ] && grep -qxF "Exec=\"$quoted\"" "$1"; then
    rm -f "$1" "$2"
  fi
}

refresh_menus() {
  command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database -q "$data/applications" 2>/dev/null || true
  command -v gtk-update-icon-cache >/dev/null 2>&1 && gtk-update-icon-cache -q -t "$data/icons/hicolor" 2>/dev/null || true
}

# One at a time: a second install (a double click, an update meeting a manual install) waits for
# the first instead of switching the link to a version the first then removes. The lock is on the
# folder that holds FOLDER, which stays when FOLDER goes; it ends with this process (the client
# started at the end does not inherit it).
parent=$(dirname "$target")
if [ "$uninstall" = 0 ]; then
  mkdir -p "$parent"
fi
if [ -d "$parent" ]; then
  exec 9<"$parent"
  if ! flock -w "${EXAMORA_INSTALL_WAIT:-120}" 9; then
    printf 'ExamoraUpdate.run: another install or removal in %s is still running; nothing changed\n' "$parent" >&2
    start=0
    exit 4
  fi
fi

if [ "$uninstall" = 1 ]; then
  is_ours || refuse "$target is not an Examora installation; nothing removed"
  check_versions || refuse "$versions holds what this installer did not put there; nothing removed"
  # The link itself, never what it leads to; the versions behind it are all ours.
  if [ -L "$target" ]; then rm -f "$target"; else rm -rf "$target"; fi
  rm -rf "$versions"
  drop_entry "$entry" "$icon"
  drop_entry "$legacy_entry" "$legacy_icon"
  if [ -f "$autostart" ] && grep -qxF "TryExec=$target/Examora" "$autostart"; then
    rm -f "$autostart"
  fi
  refresh_menus
  printf 'Examora removed from %s\n' "$target"
  exit 0
fi

payload=$(cd "$(dirname "$0")" && pwd)/payload
version=$(cat "$payload/VERSION")
for shipped in "$payload"/* "$payload"/.[!.]* "$payload"/..?*; do
  [ -e "$shipped" ] || [ -L "$shipped" ] || continue
  name=${shipped##*/}
  [ "$name" = VERSION ] && continue
  printf '%s\n' "$shipped_names" | grep -qxF -- "$name" ||
    refuse "this installer carries $name, which it does not know as its own; nothing changed"
done

if [ -e "$target" ] || [ -L "$target" ]; then
  if ! is_ours; then
    if [ -d "$target" ] && [ ! -L "$target" ] && [ -z "$(ls -A "$target")" ]; then
      rmdir "$target"
    else
      refuse "$target is neither empty nor an Examora installation; nothing changed"
    fi
  fi
fi
check_versions || refuse "$versions holds what this installer did not put there; nothing changed"

mkdir -p "$versions"
# Leftovers of an install that was killed half-way.
rm -rf "$versions"/.new-* "$target".new-*

stamp=$(date +%Y%m%d%H%M%S)-$$
new="$versions/.new-$stamp"
cp -a "$payload/." "$new/"
rm -f "$new/VERSION"
# The mark says which version this is and what was installed (installers before this one read
# that list; this one trusts its own).
names=$(cd "$new" && ls -A)
printf 'Examora %s\n%s\n' "$version" "$names" > "$new/$mark.tmp"
mv "$new/$mark.tmp" "$new/$mark"

# The folder now in use: a link to a version (an earlier install), or a plain folder (cmake --install).
current=""
if [ -L "$target" ]; then
  current=$(readlink -f "$target")
elif [ -d "$target" ]; then
  # Once: a plain folder becomes the first version behind the link.
  current="$versions/previous-$stamp"
  mv "$target" "$current"
  ln -s "$current" "$target"
fi
if [ -n "$current" ] && [ -d "$current" ]; then
  for kept in orva.ini OrvaLogConf.ini; do
    [ -f "$current/$kept" ] || continue
    # Settings that installers before the first release build put there, never edited: the
    # development profile on the loopback address. The release's own settings replace them.
    case $(sha256sum <"$current/$kept" | cut -c1-64) in
      97634648cf7e705ea14033764996ead7452154f58b4f0203062eebcc0df14dba | \
        d9c2cc48a3ad23038b301c3f32d5cbcdf94237946a8c0170a68fa3440e0f0163) continue ;;
    esac
    cp -p "$current/$kept" "$new/$kept"
  done
fi

final="$versions/$version-$stamp"
mv "$new" "$final"
# The switch: one rename of a fresh link over the old one.
ln -sfn "$final" "$target.new-$$"
mv -T "$target.new-$$" "$target"

# The user's logs and crash reports come along; the old version's folder goes. It is moved aside
# first: the old client may still be ending, and its open log moves along instead of being
# deleted under it (a client that made its folder again would leave it behind).
case $current in
  "$versions"/*) ;;
  *) current="" ;;
esac
if [ -n "$current" ] && [ -d "$current" ] && [ "$current" != "$final" ]; then
  retired="$versions/.old-$stamp"
  mv "$current" "$retired"
  carry_data "$retired" "$final"
  discard "$retired"
fi
# Everything else in FOLDER.d was checked above to be ours: older versions, killed copies, and
# what old clients left, whose logs are kept in a folder of their own.
for old in "$versions"/* "$versions"/.[!.]* "$versions"/..?*; do
  [ -e "$old" ] || [ -L "$old" ] || continue
  [ "$old" = "$final" ] && continue
  case $(basename "$old") in
    .old-*) carry_data "$old" "$final" "$(basename "$old")" ;;
    *) if is_leftover "$old"; then carry_data "$old" "$final" "$(basename "$old")"; fi ;;
  esac
  discard "$old"
done

# The desktop's menu entry and icon.
mkdir -p "$(dirname "$entry")" "$(dirname "$icon")"
cp "$final/skin/Examora@2x.png" "$icon" 2>/dev/null || cp "$final/skin/Examora.png" "$icon"
cat > "$entry.tmp" <<ENTRY
[Desktop Entry]
Type=Application
Name=Examora
Comment=Mock examinations for the accountancy certification
Exec="$quoted"
Icon=io.examora.Examora
Terminal=false
Categories=Education;
StartupNotify=true
StartupWMClass=Examora
ENTRY
mv "$entry.tmp" "$entry"
drop_entry "$legacy_entry" "$legacy_icon"
refresh_menus

printf 'Examora %s installed in %s\n' "$version" "$target"
if [ "$start" = 1 ]; then
  nohup "$target/Examora" >/dev/null 2>&1 9<&- &
fi
