#!/usr/bin/env bash
# The Debian packages, built once from a copy of the tree the way a
# packager builds them (dpkg-buildpackage -us -uc -b) and then checked:
#  - lintian finds no error and no warning in the packages or the .changes;
#  - each package holds its files (the service package no Qt library and
#    no Client.db, so an upgrade never replaces the hotel's records), all
#    root's, the links on the PATH relative;
#  - the build dependencies are what scripts/setup.sh installs;
#  - systemd accepts both units and rates them 2.0 or better;
#  - installed for real with dpkg and apt-get, in a copy-on-write view of
#    this machine without its own lockbridge (InstallTrial.sh), the install
#    scripts do not let the service account steer root or reach root's
#    terminal, and purge removes what the guide has the site add.
#   PackageCheck.sh SOURCE_DIR WORK_DIR
# Needs root, mount namespaces, and wine64 (which lockbridge-wine depends
# on; scripts/test.sh --strict installs it).
set -euo pipefail

source_dir=$(realpath "$1")
work=$2
here=$(dirname "$(realpath "$0")")

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

[[ "$(id -u)" == 0 ]] || fail "the install trial needs root (it runs dpkg in a private mount namespace)"
dpkg-query -W -f '${db:Status-Abbrev}' wine64 2>/dev/null | grep -q '^ii' ||
  fail "wine64 is not installed, which lockbridge-wine needs for the install trial (scripts/test.sh --strict installs it)"

rm -rf "$work"
mkdir -p "$work/src"
work=$(realpath "$work")

# A copy of what git knows (and what it would add), so that the build's
# files land in the work folder, not in the tree or beside it.
if git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
  git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
    (cd "$source_dir" && tar --null -T - -cf -) | tar -xf - -C "$work/src"
else
  (cd "$source_dir" && tar --exclude='./build*' -cf - .) | tar -xf - -C "$work/src"
fi

echo "== dpkg-buildpackage -us -uc -b"
if ! (cd "$work/src" &&
      DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" \
        dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1; then
  tail -n 60 "$work/build.log" >&2
  fail "dpkg-buildpackage failed (the whole log: $work/build.log)"
fi
only() {  # the one file a pattern names
  local found=("$@")
  [[ ${#found[@]} == 1 && -f ${found[0]} ]] ||
    fail "expected the changes and the packages lockbridge and lockbridge-desk, found: $(ls "$work")"
  echo "${found[0]}"
}
arch=$(dpkg --print-architecture)
changes=$(only "$work"/lockbridge_*_"$arch".changes)
service=$(only "$work"/lockbridge_*_"$arch".deb)
desk=$(only "$work"/lockbridge-desk_*_"$arch".deb)
wine=$(only "$work"/lockbridge-wine_*_"$arch".deb)

echo "== lintian"
# The binary packages' .changes: both packages, their -dbgsym packages and
# the .changes itself.
lintian_out=$(lintian --fail-on error,warning --display-level '>=warning' \
  "$changes" 2>&1) || fail "lintian:
$lintian_out"
[[ -z "$lintian_out" ]] || echo "$lintian_out"

echo "== the packages' files"
contents() { dpkg-deb -c "$1" | awk '{ print $1, $2, $6, $7, $8 }' | sed 's/ *$//'; }
service_files=$(contents "$service")
desk_files=$(contents "$desk")
wine_files=$(contents "$wine")
expect_line() {  # what, listing, pattern
  grep -Eq -- "$3" <<<"$2" || fail "$1: no line matches $3 in
$2"
}
for file in lockbridged lockbridge-encoder-host lockctl lockbridge-records \
            lockbridge-init-store encoder-sim libICDLL.so make-client-db \
            Client.sql Client.postgres.sql Folders.ini lockbridge-fias; do
  expect_line lockbridge "$service_files" " \./usr/lib/lockbridge/$file$"
done
for path in '\./lib/systemd/system/lockbridge\.service' \
            '\./usr/share/doc/lockbridge/operators-guide\.md' \
            '\./lib/systemd/system/lockbridge-fias\.service' \
            '\./etc/lockbridge/Option\.ini' \
            '\./usr/lib/sysusers\.d/lockbridge\.conf' \
            '\./usr/lib/tmpfiles\.d/lockbridge\.conf' \
            '\./usr/bin/lockctl -> \.\./lib/lockbridge/lockctl' \
            '\./usr/bin/lockbridge-records -> \.\./lib/lockbridge/lockbridge-records'; do
  expect_line lockbridge "$service_files" " $path$"
done
for file in lockbridge issuertest; do
  expect_line lockbridge-desk "$desk_files" " \./usr/lib/lockbridge/$file$"
  expect_line lockbridge-desk "$desk_files" \
    " \./usr/bin/$file -> \.\./lib/lockbridge/$file$"
done
! grep -Eq '/usr/lib/lockbridge/(lockbridge|issuertest)$|Client\.db' <<<"$service_files" ||
  fail "lockbridge holds a desk program or Client.db:
$service_files"
! grep -Eq 'lockbridged|libICDLL|\.service' <<<"$desk_files" ||
  fail "lockbridge-desk holds the service's files:
$desk_files"
# The Windows hosts, the stand-in DLLs and the unit's drop-in are
# lockbridge-wine's alone: the service package stays free of Wine.
for file in lockbridge-encoder-host.exe lockbridge-encoder-host-i686.exe \
            ICDLL.dll ICDLL-i686.dll; do
  expect_line lockbridge-wine "$wine_files" " \./usr/lib/lockbridge/$file$"
done
expect_line lockbridge-wine "$wine_files" \
  " \./lib/systemd/system/lockbridge\.service\.d/lockbridge-wine\.conf$"
! grep -Eq '\.exe|\.dll|service\.d' <<<"$service_files$desk_files" ||
  fail "lockbridge or lockbridge-desk holds Wine's files"
wine_depends=$(dpkg-deb -f "$wine" Depends)
[[ "$wine_depends" == *"lockbridge (= $(dpkg-deb -f "$service" Version))"* &&
   "$wine_depends" == *wine64* ]] ||
  fail "lockbridge-wine must depend on lockbridge and wine64: $wine_depends"
# The 32-bit loader for most vendors' DLLs, named with its architecture as
# the guide installs it (after dpkg --add-architecture i386).
[[ "$(dpkg-deb -f "$wine" Suggests)" == *"wine32:i386"* ]] ||
  fail "lockbridge-wine must suggest wine32:i386: $(dpkg-deb -f "$wine" Suggests)"

# Root's, writable by nobody else: no account can put a qt.conf or a
# plugin beside a program an administrator runs, nor edit the settings.
while read -r mode owner path _; do
  case "$mode" in
    d*) [[ "$mode $owner" == "drwxr-xr-x root/root" ]] ;;
    l*) [[ "$owner" == root/root ]] ;;
    *) [[ "$owner" == root/root && "$mode" =~ ^-r[w-][x-]r-[x-]r-[x-]$ ]] ;;
  esac || fail "not root's alone: $mode $owner $path"
done <<<"$service_files"$'\n'"$desk_files"$'\n'"$wine_files"

depends=$(dpkg-deb -f "$service" Depends)
! grep -qi 'qt' <<<"$depends" || fail "lockbridge depends on Qt: $depends"
grep -q libsqlite3 <<<"$depends" || fail "lockbridge lacks its libraries: $depends"
version=$(dpkg-deb -f "$service" Version)
dpkg --compare-versions "$version" gt 1.0.0.0 ||
  fail "the package must upgrade the 1.0.0.0 of the CPack packages, not $version"
desk_depends=$(dpkg-deb -f "$desk" Depends)
[[ "$desk_depends" == *"lockbridge (= $version)"* && "$desk_depends" == *libqt6widgets* ]] ||
  fail "lockbridge-desk must depend on lockbridge and Qt: $desk_depends"

echo "== the build dependencies are what scripts/setup.sh installs"
setup_list=$(sed -n '/^packages=(/,/^)/p' "$source_dir/scripts/setup.sh")
build_depends=$(sed -n '/^Build-Depends:/,/^[A-Z][A-Za-z-]*:/p' "$source_dir/debian/control" |
  sed 's/^Build-Depends://; /^[A-Z][A-Za-z-]*:/d' | tr ',' '\n' |
  sed 's/[[:space:]]//g; s/(.*//; /^$/d')
for package in $build_depends; do
  case "$package" in
    debhelper-compat | dh-sequence-*) package=debhelper ;;
  esac
  # Whole words, compared as text: names such as g++-mingw-w64-i686 are
  # no patterns.
  tr -s '[:space:]()' '\n' <<<"$setup_list" | grep -Fx -- "$package" >/dev/null ||
    fail "the build dependency $package is not installed by scripts/setup.sh"
done

echo "== the units"
root="$work/root"
dpkg-deb -x "$service" "$root"
mkdir -p "$work/units"
for unit in lockbridge lockbridge-fias; do
  # verify checks that ExecStart exists: point it at the unpacked program.
  sed "s|^ExecStart=/usr/lib/lockbridge/|ExecStart=$root/usr/lib/lockbridge/|" \
    "$root/lib/systemd/system/$unit.service" >"$work/units/$unit.service"
  if ! said=$(systemd-analyze verify "$work/units/$unit.service" 2>&1) ||
     [[ -n "$said" ]]; then
    fail "systemd-analyze verify rejects $unit.service:
$said"
  fi
  # --threshold fails above the exposure given in tenths.
  said=$(systemd-analyze security --offline=true --threshold=20 \
    "$work/units/$unit.service" 2>&1) || fail "$unit.service is rated worse than 2.0:
$said"
  tail -n 1 <<<"$said"
  for page in $(sed -n 's|^Documentation=file://||p' "$work/units/$unit.service"); do
    [[ -f "$root$page" ]] || fail "$unit.service names $page, which the package lacks"
  done
done

echo "== installed with dpkg and apt-get, the service account planting links"
# A private mount namespace: the whole machine seen through an overlay whose
# writes go to a scratch tmpfs, with dpkg, the accounts and the install
# scripts real, and nothing of it reaching this machine.
unshare --mount --propagation private \
  "$here/InstallTrial.sh" outside "$work" "$(basename "$service")" "$(basename "$desk")" \
  "$(basename "$wine")"
rm -rf "$work"
echo "The packages passed."
