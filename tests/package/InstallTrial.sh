#!/usr/bin/env bash
# The packages installed with dpkg as an administrator would, while the
# service account does what a security review did: plants links to root's
# files and folders in its own folders and in the /opt/lockbridge of the
# layout before 1.0.0.0, then root upgrades, retries the upgrade's
# configuration, reinstalls and upgrades again. Root's files stay as they
# were, nothing lands in a root-only folder, the site's files move once.
#
#   InstallTrial.sh outside WORK SERVICE.deb DESK.deb
# run by PackageCheck.sh in a private mount namespace: sees this machine
# through an overlay whose writes go to a tmpfs, runs the steps below in it
# (chroot), and afterwards lists every file the steps changed.
#   InstallTrial.sh install|remove TRIAL_DIR [SERVICE.deb DESK.deb]
# the steps, inside that view.
set -euo pipefail
export PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

trial=/root/lockbridge-trial

outside() {
  local work=$1 service=$2 desk=$3
  local layers=$work/overlay
  mkdir -p "$layers"
  mount -t tmpfs -o mode=0700 tmpfs "$layers"
  mkdir "$layers/upper" "$layers/scratch" "$layers/merged"
  local view=$layers/merged
  mount -t overlay overlay \
    -o "lowerdir=/,upperdir=$layers/upper,workdir=$layers/scratch" "$view"
  mount --rbind /dev "$view/dev"
  mount -t proc proc "$view/proc"
  # No systemd runs in there: the install must say so and how to start it.
  mount -t tmpfs tmpfs "$view/run"
  mount -t tmpfs tmpfs "$view/tmp"
  mkdir -m 0700 "$view$trial"
  cp "$work/$service" "$work/$desk" "$0" "$view$trial/"
  local self
  self=$trial/$(basename "$0")

  chroot "$view" "$self" install "$trial" "$service" "$desk"
  changed_files_are_expected "$layers/upper" "$view$trial"
  chroot "$view" "$self" remove "$trial"
}

# Every file the install steps wrote or deleted (the overlay's upper layer)
# is the packages', dpkg's or the accounts' bookkeeping, or lies in the
# service's own folders; a file of the service account lies in its folders.
changed_files_are_expected() {
  local upper=$1 notes=$2 uid path owner
  uid=$(cat "$notes/uid")
  local -A owned=()
  while read -r path; do [[ -z "$path" ]] || owned[$path]=1; done <"$notes/owned"
  local service_folders='^/(var/lib/lockbridge|var/log/lockbridge|opt/lockbridge)(/|$)'
  local bookkeeping='^/(var/lib/dpkg/|var/log/dpkg\.log$|var/log/apt/|var/cache/|var/lib/systemd/deb-systemd-|etc/systemd/system/|etc/(passwd|group|shadow|gshadow)-?$|etc/\.pwd\.lock$|etc/ld\.so\.cache$|etc/lockbridge/|root/lockbridge-trial/|opt/lockbridge/)'
  while IFS=' ' read -r owner path; do
    path=${path#.}
    if [[ "$owner" == "$uid" ]]; then
      [[ "$path" =~ $service_folders ]] ||
        fail "the service account's file outside its folders: $path"
    elif [[ -z "${owned[$path]:-}" && ! "$path" =~ $bookkeeping ]]; then
      fail "a file of root's outside the packages changed: $path"
    fi
  done < <(cd "$upper" && find . -mindepth 1 \( ! -type d -o -uid "$uid" \) -printf '%U %p\n')
}

as_service() {
  setpriv --reuid=lockbridge --regid=lockbridge --clear-groups -- "$@"
}

expect_output() {  # what was said, the text expected in it
  grep -qF -- "$2" <<<"$1" || fail "expected \"$2\" in:
$1"
}

expect_content() {  # file, content
  [[ -f "$1" && ! -L "$1" && "$(cat "$1")" == "$2" ]] ||
    fail "$1 does not hold \"$2\": $(ls -l "$1" 2>&1)"
}

root_untouched() {
  [[ "$(stat -c '%U:%G %a' "$trial/canary")" == "root:root 600" ]] ||
    fail "root's file changed hands: $(stat -c '%U:%G %a' "$trial/canary")"
  expect_content "$trial/canary" "root's"
  [[ ! -e /etc/nologin && ! -L /etc/nologin ]] || fail "/etc/nologin appeared"
  [[ -z "$(ls -A "$trial/vault")" ]] ||
    fail "files moved into a root-only folder: $(ls -A "$trial/vault")"
}

dpkg_install() {  # packages...
  local said
  said=$(dpkg -i "$@" 2>&1) || fail "dpkg -i $* failed:
$said"
  echo "$said" >>"$trial/dpkg.log"
  expect_output "$said" "not started, as systemd is not running here"
  expect_output "$said" "systemctl start lockbridge"
  printf '%s' "$said"
}

# The single package before 1.0.0.0: everything in /opt/lockbridge, which
# its service account could write.
install_old_layout() {
  local old=$trial/old
  mkdir -p "$old/DEBIAN" "$old/opt/lockbridge"
  printf 'the old program\n' >"$old/opt/lockbridge/lockbridged"
  cat >"$old/DEBIAN/control" <<EOF
Package: lockbridge
Version: 1.0.0
Architecture: $(dpkg --print-architecture)
Maintainer: lockbridge developers <lockbridge@lockbridge.dev>
Description: the layout before 1.0.0.0
EOF
  cat >"$old/DEBIAN/postinst" <<'EOF'
#!/bin/sh
set -e
getent passwd lockbridge >/dev/null ||
  useradd --system --user-group --home-dir /opt/lockbridge --no-create-home \
    --shell /usr/sbin/nologin lockbridge
chown lockbridge:lockbridge /opt/lockbridge
EOF
  chmod 0755 "$old/DEBIAN/postinst"
  dpkg-deb --root-owner-group --build "$old" "$trial/old.deb" >/dev/null
  dpkg -i "$trial/old.deb" >/dev/null
}

# The same packages with a later version: an upgrade.
later_version() {  # deb, result
  local unpacked=$trial/later
  rm -rf "$unpacked"
  dpkg-deb -R "$1" "$unpacked"
  sed -i 's/^Version: \(.*\)/Version: \1+later/; s/(= \([^)]*\))/(= \1+later)/' \
    "$unpacked/DEBIAN/control"
  dpkg-deb --root-owner-group --build "$unpacked" "$2" >/dev/null
}

install_steps() {
  local service=$trial/$1 desk=$trial/$2 said
  cd /
  printf "root's\n" >"$trial/canary"
  chmod 0600 "$trial/canary"
  mkdir -m 0700 "$trial/vault"

  install_old_layout
  local opt=/opt/lockbridge
  as_service sh -c '
    cd /opt/lockbridge && mkdir encoder-state &&
    printf "records\n" >Client.db &&
    printf "[SysOption]\nDoorlockPortNo=9000\n" >Option.ini &&
    printf "yesterday\n" >20261214.LOG &&
    printf "card\n" >encoder-state/card &&
    ln -s "$1/canary" 19990101.LOG &&
    ln -s "$1/canary" Client.db-journal &&
    ln -s "$1/canary" encoder-state/planted' sh "$trial"
  local account_file
  account_file=$(stat -c %i "$opt/Option.ini")

  echo "-- the upgrade from the /opt layout"
  said=$(dpkg_install "$service" "$desk")
  root_untouched
  expect_content /var/lib/lockbridge/Client.db records
  expect_content /var/log/lockbridge/20261214.LOG yesterday
  expect_content /var/lib/lockbridge/encoder-state/card card
  [[ "$(stat -c %U /var/lib/lockbridge/Client.db)" == lockbridge ]] ||
    fail "Client.db is not the service account's"
  # The site's settings, as content in a file of root's.
  expect_content /etc/lockbridge/Option.ini $'[SysOption]\nDoorlockPortNo=9000'
  [[ "$(stat -c '%U:%G %a' /etc/lockbridge/Option.ini)" == "root:lockbridge 640" &&
     "$(stat -c %i /etc/lockbridge/Option.ini)" != "$account_file" ]] ||
    fail "/etc/lockbridge/Option.ini is not a file of root's: $(ls -li /etc/lockbridge)"
  for link in 19990101.LOG Client.db-journal encoder-state/planted; do
    [[ -L "$opt/$link" ]] || fail "the planted link $link was moved or removed"
  done
  expect_output "$said" "$opt/19990101.LOG is a symbolic link: left where it is"
  expect_output "$said" "left in $opt (check, then delete by hand)"

  echo "-- links planted by the service account, the upgrade's configuration retried"
  as_service sh -c '
    ln -s /etc/nologin /var/lib/lockbridge/.moved-from-opt &&
    ln -s "$1/canary" /var/lib/lockbridge/Client.db-journal &&
    ln -s "$1/canary" /var/log/lockbridge/20261215.LOG &&
    cd /opt/lockbridge &&
    ln -s "$1/canary" Option.ini &&
    ln -s "$1/canary" 20261217.LOG &&
    printf "second copy\n" >Client.db &&
    printf "today\n" >20261216.LOG &&
    ln -s "$1/vault" /var/log/lockbridge/20261216.LOG &&
    printf "card 2\n" >encoder-state/card2 &&
    mv /var/lib/lockbridge/encoder-state /var/lib/lockbridge/cards &&
    ln -s "$1/vault" /var/lib/lockbridge/encoder-state' sh "$trial"
  said=$(/var/lib/dpkg/info/lockbridge.postinst configure 1.0.0 2>&1) ||
    fail "postinst configure 1.0.0 failed:
$said"
  root_untouched
  expect_output "$said" "$opt/Option.ini is a symbolic link: left where it is, not followed"
  expect_content /etc/lockbridge/Option.ini $'[SysOption]\nDoorlockPortNo=9000'
  expect_content /var/lib/lockbridge/cards/card card
  expect_content /var/lib/lockbridge/Client.db records
  expect_content "$opt/20261216.LOG" today

  echo "-- a reinstall, then an upgrade"
  dpkg_install "$service" "$desk" >/dev/null
  root_untouched
  later_version "$service" "$trial/service-later.deb"
  later_version "$desk" "$trial/desk-later.deb"
  dpkg_install "$trial/service-later.deb" "$trial/desk-later.deb" >/dev/null
  root_untouched
  expect_content /etc/lockbridge/Option.ini $'[SysOption]\nDoorlockPortNo=9000'
  expect_content /var/lib/lockbridge/Client.db records

  # For the look at the changed files from outside.
  # Each under its own name and under the one the file system resolves
  # (/lib is /usr/lib on a merged /usr).
  dpkg -L lockbridge lockbridge-desk | while read -r path; do
    echo "$path"
    echo "$(readlink -f "$(dirname "$path")")/$(basename "$path")"
  done >"$trial/owned"
  id -u lockbridge >"$trial/uid"
}

remove_steps() {
  local said
  echo "-- remove keeps the site's files, purge its configuration and logs"
  dpkg -r lockbridge-desk lockbridge >/dev/null 2>&1 || fail "dpkg -r failed"
  [[ -f /etc/lockbridge/Option.ini && -d /var/log/lockbridge &&
     -f /var/lib/lockbridge/Client.db ]] || fail "remove deleted the site's files"
  said=$(dpkg -P lockbridge-desk lockbridge 2>&1) || fail "dpkg -P failed:
$said"
  [[ ! -e /etc/lockbridge && ! -e /var/log/lockbridge ]] ||
    fail "purge left the configuration or the logs: $(ls -d /etc/lockbridge /var/log/lockbridge 2>&1)"
  expect_content /var/lib/lockbridge/Client.db records
  expect_output "$said" "kept /var/lib/lockbridge"
  root_untouched
}

case "$1" in
  outside) outside "$2" "$3" "$4" ;;
  install) trial=$2 install_steps "$3" "$4" ;;
  remove) trial=$2 remove_steps ;;
  *) fail "unknown step $1" ;;
esac
