#!/usr/bin/env bash
# The packages installed with dpkg as an administrator would, while the
# service account does what a security review did: plants links to root's
# files and folders in its own folders and in the /opt/lockbridge of the
# layout before 1.0.0.0, then root upgrades, retries the upgrade's
# configuration, reinstalls and upgrades again. Root's files stay as they
# were, nothing lands in a root-only folder, the site's files move once.
# Every program run as the service account (seen through a probe put in
# front of perl and make-client-db) has no controlling terminal and holds no
# descriptor but pipes and /dev/null, while root's dpkg runs on a terminal;
# names it planted reach that terminal escaped.
#
#   InstallTrial.sh outside WORK SERVICE.deb DESK.deb WINE.deb
# run by PackageCheck.sh in a private mount namespace: sees this machine
# through an overlay whose writes go to a tmpfs, with this machine's own
# lockbridge packages, files and user set aside in a layer beneath, runs the
# steps below in it (chroot), and afterwards lists every file the steps
# changed.
#   InstallTrial.sh clean|install|remove TRIAL_DIR [SERVICE.deb DESK.deb WINE.deb]
# the steps, inside that view.
set -euo pipefail
export PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

trial=/root/lockbridge-trial

outside() {
  local work=$1 service=$2 desk=$3 wine=$4
  local layers=$work/overlay
  mkdir -p "$layers"
  mount -t tmpfs -o mode=0700 tmpfs "$layers"
  mkdir "$layers/clean" "$layers/upper" "$layers/scratch" "$layers/scratch2" \
        "$layers/merged"
  local view=$layers/merged
  # First the machine as it would be without lockbridge: what an install
  # of it left here (packages, folders, the user) is deleted in a layer of
  # its own, so that the trial runs the same on any machine.
  mount -t overlay overlay \
    -o "lowerdir=/,upperdir=$layers/clean,workdir=$layers/scratch" "$view"
  cp "$0" "$view/tmp/lockbridge-trial-clean"
  chroot "$view" /tmp/lockbridge-trial-clean clean
  rm -f "$view/tmp/lockbridge-trial-clean"
  umount "$view"
  mount -t overlay overlay \
    -o "lowerdir=$layers/clean:/,upperdir=$layers/upper,workdir=$layers/scratch2" "$view"
  mount --rbind /dev "$view/dev"
  mount -t proc proc "$view/proc"
  # No systemd runs in there: the install must say so and how to start it.
  mount -t tmpfs tmpfs "$view/run"
  mount -t tmpfs tmpfs "$view/tmp"
  mkdir -m 0700 "$view$trial"
  cp "$work/$service" "$work/$desk" "$work/$wine" "$0" "$view$trial/"
  local self
  self=$trial/$(basename "$0")

  chroot "$view" "$self" install "$trial" "$service" "$desk" "$wine"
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
  local bookkeeping='^/(var/lib/dpkg/|var/lib/apt/|var/log/dpkg\.log$|var/log/apt/|var/cache/|var/lib/systemd/deb-systemd-|etc/systemd/system/|etc/(passwd|group|shadow|gshadow)-?$|etc/\.pwd\.lock$|etc/ld\.so\.cache$|etc/lockbridge/|root/lockbridge-trial/|opt/lockbridge/)'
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

# In the first layer: this machine's lockbridge packages purged without
# their scripts (which are not under test and may be of any version), their
# folders and the user deleted.
clean_steps() {
  local packages=() package
  # No /dev in this layer: no process substitution.
  read -ra packages <<<"$(dpkg-query -W -f '${db:Status-Abbrev} ${Package}\n' 'lockbridge*' 2>/dev/null |
                           awk '$1 !~ /^u/ { print $NF }' | tr '\n' ' ')"
  if ((${#packages[@]})); then
    echo "-- set aside in the trial's view, as installed on this machine: ${packages[*]}"
    for package in "${packages[@]}"; do
      rm -f /var/lib/dpkg/info/"$package".{preinst,postinst,prerm,postrm}
    done
    dpkg --purge --force-depends --force-remove-reinstreq "${packages[@]}" >/dev/null ||
      fail "could not set aside the installed packages ${packages[*]} in the trial's view"
  fi
  rm -rf /etc/lockbridge /var/lib/lockbridge /var/log/lockbridge /opt/lockbridge \
    /var/lib/systemd/deb-systemd-helper-*/lockbridge* \
    /var/lib/systemd/deb-systemd-helper-*/*/lockbridge*
  if getent passwd lockbridge >/dev/null; then
    echo "-- set aside in the trial's view: the user lockbridge of this machine"
    userdel -f lockbridge >/dev/null 2>&1 || fail "could not set aside the user lockbridge"
  fi
  ! getent group lockbridge >/dev/null || groupdel lockbridge ||
    fail "could not set aside the group lockbridge"
  local left
  left=$(dpkg-query -W -f '${db:Status-Abbrev} ${Package}\n' 'lockbridge*' 2>/dev/null |
           awk '$1 !~ /^u/' || true)
  [[ -z "$left" ]] || fail "this machine's packages are in the way of the trial: $left"
}

as_service() {
  setpriv --reuid=lockbridge --regid=lockbridge --clear-groups -- "$@"
}

# Runs a command the way an administrator does, on a terminal that is the
# controlling terminal of its session, and prints what it wrote there
# (dpkg without colours, so that any escape sequence seen is not its own).
in_terminal() {  # command...
  local command status
  printf -v command '%q ' "$@"
  DPKG_COLORS=never SHELL=/bin/bash script --quiet --return --command "$command" /dev/null </dev/null |
    tr -d '\r'
  status=${PIPESTATUS[0]}
  return "$status"
}

# A probe in front of a program: run as the service account, it notes its
# session's terminal, whether it could push a keystroke into a terminal
# (TIOCSTI) and what its descriptors lead to, then runs the program.
probes=/tmp/lockbridge-trial-probes
probe_report='
use strict;
opendir(my $dir, "/proc/self/fd") or die;
my @fds = sort { $a <=> $b } grep { /^\d+$/ } readdir($dir);
closedir($dir);
my (@held, @pushed);
for my $fd (@fds) {
  my $to = readlink("/proc/self/fd/$fd") // next;
  push @held, "$fd=$to";
  for my $mode ("+<&=", "<&=", ">&=") {
    open(my $h, $mode, $fd) or next;
    my $key = "#";
    push @pushed, $fd if ioctl($h, 0x5412, $key);
    last;
  }
}
if (open(my $tty, "+<", "/dev/tty")) {
  my $key = "#";
  push @pushed, "/dev/tty" if ioctl($tty, 0x5412, $key);
}
open(my $stat, "<", "/proc/self/stat") or die;
my @field = split(" ", (split(/\)/, <$stat>))[-1]);
open(my $out, ">>", shift) or die;
printf $out "%s session=%d tty=%d pushed=%s held=%s\n", shift, $field[3], $field[4],
  join(",", @pushed) || "none", join(",", @held);
'
# Put in front by bind mounts from /tmp (a tmpfs of its own), so that the
# overlay sees no file of root's change.
install_probe() {  # program
  local real=/tmp/real${1//\//_} probe=/tmp/probe${1//\//_}
  touch "$real"
  mount --bind "$1" "$real"
  cat >"$probe" <<EOF
#!/bin/sh
if [ "\$(id -un)" = lockbridge ]; then
  /tmp/real_usr_bin_perl -e '$probe_report' $probes $1 || true
fi
exec $real "\$@"
EOF
  chmod 0755 "$probe"
  mount --bind "$probe" "$1"
}
remove_probe() {  # program
  umount "$1"
  umount "/tmp/real${1//\//_}"
}

# What the probes saw since the last look: each program run as the account
# in a session without a terminal, with nothing but pipes and /dev/null.
account_reached_nothing_of_roots() {  # programs expected among them...
  local seen program
  seen=$(cat "$probes" 2>/dev/null || true)
  rm -f "$probes"
  for program in "$@"; do
    grep -q "^$program " <<<"$seen" || fail "$program did not run as the service account:
$seen"
  done
  local line fd to
  while read -r line; do
    [[ -n "$line" ]] || continue
    [[ "$line" == *" tty=0 "* ]] ||
      fail "run as the service account with root's terminal as its controlling terminal: $line"
    [[ "$line" == *" pushed=none "* ]] ||
      fail "the service account could push keystrokes into root's terminal: $line"
    for fd in $(tr ',' ' ' <<<"${line##* held=}"); do
      to=${fd#*=}
      [[ "$to" == /dev/null || "$to" =~ ^pipe:\[[0-9]+\]$ ]] ||
        fail "the service account held a descriptor of root's ($fd): $line"
    done
  done <<<"$seen"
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
  said=$(in_terminal dpkg -i "$@") || fail "dpkg -i $* failed:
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
  local service=$trial/$1 desk=$trial/$2 wine=$trial/$3 said
  cd /
  printf "root's\n" >"$trial/canary"
  chmod 0600 "$trial/canary"
  mkdir -m 0700 "$trial/vault"
  install_probe /usr/bin/perl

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
    ln -s "$1/canary" encoder-state/planted &&
    printf "x\n" >"$(printf "notes\033]0;owned\007\033[2J")" &&
    ln -s "$1/canary" "$(printf "\033[1A\033[2Kfine.LOG")"' sh "$trial"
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
  # Names the account chose reach root's terminal escaped.
  [[ "$said" != *$'\033'* && "$said" != *$'\007'* ]] ||
    fail "an escape sequence of a planted name reached root's terminal: $(cat -v <<<"$said")"
  expect_output "$said" 'notes\033]0;owned\007\033[2J'
  expect_output "$said" '\033[1A\033[2Kfine.LOG is a symbolic link: left where it is'
  account_reached_nothing_of_roots /usr/bin/perl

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
  install_probe /usr/lib/lockbridge/make-client-db
  said=$(in_terminal /var/lib/dpkg/info/lockbridge.postinst configure 1.0.0) ||
    fail "postinst configure 1.0.0 failed:
$said"
  remove_probe /usr/lib/lockbridge/make-client-db
  account_reached_nothing_of_roots /usr/bin/perl /usr/lib/lockbridge/make-client-db
  root_untouched
  expect_output "$said" "$opt/Option.ini is a symbolic link: left where it is, not followed"
  expect_content /etc/lockbridge/Option.ini $'[SysOption]\nDoorlockPortNo=9000'
  expect_content /var/lib/lockbridge/cards/card card
  expect_content /var/lib/lockbridge/Client.db records
  expect_content "$opt/20261216.LOG" today

  echo "-- a reinstall, lockbridge-wine by its file's name as the guide says, then an upgrade"
  dpkg_install "$service" "$desk" >/dev/null
  root_untouched
  said=$(apt-get install -y --no-install-recommends "$wine" 2>&1) ||
    fail "apt-get install $wine failed:
$said"
  later_version "$service" "$trial/service-later.deb"
  later_version "$desk" "$trial/desk-later.deb"
  later_version "$wine" "$trial/wine-later.deb"
  dpkg_install "$trial/service-later.deb" "$trial/desk-later.deb" "$trial/wine-later.deb" >/dev/null
  account_reached_nothing_of_roots
  remove_probe /usr/bin/perl
  root_untouched
  expect_content /etc/lockbridge/Option.ini $'[SysOption]\nDoorlockPortNo=9000'
  expect_content /var/lib/lockbridge/Client.db records

  # For the look at the changed files from outside.
  # Each under its own name and under the one the file system resolves
  # (/lib is /usr/lib on a merged /usr).
  dpkg -L lockbridge lockbridge-desk lockbridge-wine | while read -r path; do
    echo "$path"
    echo "$(readlink -f "$(dirname "$path")")/$(basename "$path")"
  done >"$trial/owned"
  id -u lockbridge >"$trial/uid"
}

remove_steps() {
  local said
  echo "-- what the guide has the site add: a PostgreSQL password file, a Wine prefix"
  printf 'dbhost:5432:hotel:lockbridge:SECRET\n' >/etc/lockbridge/pgpass
  chown lockbridge:lockbridge /etc/lockbridge/pgpass
  chmod 0600 /etc/lockbridge/pgpass
  # The prefix is the account's: it plants links to root's files in it.
  as_service sh -c '
    mkdir -p /var/lib/lockbridge/wine/drive_c/windows &&
    printf "registry\n" >/var/lib/lockbridge/wine/system.reg &&
    ln -s "$1/canary" /var/lib/lockbridge/wine/drive_c/planted &&
    ln -s "$1/vault" /var/lib/lockbridge/wine/dosdevices' sh "$trial"

  # By the one name: apt removes the packages that need it along, and a
  # package that leaves nothing behind (lockbridge-desk) is not known to it
  # afterwards, so that naming it in the purge would fail.
  echo "-- the guide's remove keeps the site's files, its purge the records alone"
  said=$(apt-get remove -y lockbridge 2>&1) || fail "apt-get remove lockbridge failed:
$said"
  [[ -z "$(dpkg-query -W -f '${db:Status-Abbrev} ${Package}\n' 'lockbridge*' | grep '^ii')" ]] ||
    fail "apt-get remove lockbridge left installed: $(dpkg-query -W 'lockbridge*')"
  [[ -f /etc/lockbridge/Option.ini && -d /var/log/lockbridge &&
     -f /var/lib/lockbridge/Client.db && -f /var/lib/lockbridge/wine/system.reg ]] ||
    fail "remove deleted the site's files"
  said=$(apt-get purge -y lockbridge 2>&1) || fail "apt-get purge lockbridge failed:
$said"
  [[ ! -e /etc/lockbridge && ! -e /var/log/lockbridge ]] ||
    fail "purge left the configuration or the logs: $(ls -A /etc/lockbridge /var/log/lockbridge 2>&1)"
  [[ ! -e /var/lib/lockbridge/wine && ! -L /var/lib/lockbridge/wine ]] ||
    fail "purge left the Wine prefix: $(ls -A /var/lib/lockbridge/wine 2>&1)"
  expect_output "$said" "removed the Wine prefix /var/lib/lockbridge/wine"
  expect_content /var/lib/lockbridge/Client.db records
  expect_output "$said" "kept /var/lib/lockbridge"
  [[ -z "$(dpkg-query -W -f '${Package}\n' 'lockbridge*' 2>/dev/null)" ]] ||
    fail "purge left packages known to dpkg: $(dpkg-query -W 'lockbridge*')"
  root_untouched
  [[ -d "$trial/vault" ]] || fail "root's folder was deleted"
}

case "$1" in
  outside) outside "$2" "$3" "$4" "$5" ;;
  clean) clean_steps ;;
  install) trial=$2 install_steps "$3" "$4" "$5" ;;
  remove) trial=$2 remove_steps ;;
  *) fail "unknown step $1" ;;
esac
