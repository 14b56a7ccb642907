# Builds the Debian packages into a scratch folder and checks them: their
# names, the files each installs (Client.db in neither, so an upgrade never
# replaces the hotel's records), that the service package depends on no Qt
# library, that the program folder is root's alone, the maintainer scripts
# against planted symbolic links, and that systemd accepts the unit and
# rates it well hardened.
set(work "${BUILD_DIR}/package-check")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")

execute_process(COMMAND cpack --config "${BUILD_DIR}/CPackConfig.cmake"
                        -G DEB -B "${work}"
                WORKING_DIRECTORY "${BUILD_DIR}"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${out}")
endif()
file(GLOB service "${work}/lockbridge_*_amd64.deb")
file(GLOB desk "${work}/lockbridge-desk_*_amd64.deb")
file(GLOB debs "${work}/*.deb")
list(LENGTH debs count)
if(NOT count EQUAL 2 OR NOT service OR NOT desk)
  message(FATAL_ERROR "expected lockbridge and lockbridge-desk, found: ${debs}")
endif()

function(listing_of deb out)
  execute_process(COMMAND dpkg-deb -c "${deb}" OUTPUT_VARIABLE listing
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -c ${deb} failed")
  endif()
  set(${out} "${listing}" PARENT_SCOPE)
endfunction()
function(field_of deb field out)
  execute_process(COMMAND dpkg-deb -f "${deb}" ${field} OUTPUT_VARIABLE value
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

set(dir "\\./usr/lib/lockbridge")
listing_of("${service}" listing)
foreach(path lockbridged lockbridge-encoder-host lockctl lockbridge-records
             lockbridge-init-store
             encoder-sim libICDLL.so make-client-db Client.sql
             Client.postgres.sql README.md Folders.ini lockbridge-fias)
  if(NOT listing MATCHES " ${dir}/${path}\n")
    message(FATAL_ERROR "${path} is not in lockbridge:\n${listing}")
  endif()
endforeach()
foreach(path "\\./lib/systemd/system/lockbridge\\.service"
             "\\./lib/systemd/system/lockbridge-fias\\.service"
             "\\./etc/lockbridge/Option\\.ini"
             "\\./usr/bin/lockctl -> /usr/lib/lockbridge/lockctl")
  if(NOT listing MATCHES " ${path}\n")
    message(FATAL_ERROR "${path} is not in lockbridge:\n${listing}")
  endif()
endforeach()
foreach(path "${dir}/lockbridge\n" "${dir}/issuertest\n" "Client\\.db")
  if(listing MATCHES "${path}")
    message(FATAL_ERROR "${path} must not be in lockbridge:\n${listing}")
  endif()
endforeach()
# The program folder: root's, writable by nobody else, so no account can put
# a qt.conf or a platforms/ plugin beside a program an administrator runs.
string(REGEX MATCHALL "[^\n]*\n" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^d" AND NOT line MATCHES "^drwxr-xr-x root/root ")
    message(FATAL_ERROR "a folder writable by others or not root's:\n${line}")
  endif()
  if(line MATCHES "^-" AND NOT line MATCHES "^-r[w-][x-]r-[x-]r-[x-] root/root "
     AND NOT line MATCHES "^-rw-r----- root/root .*Option\\.ini")
    message(FATAL_ERROR "a file writable by others or not root's:\n${line}")
  endif()
endforeach()

field_of("${service}" Depends depends)
if(depends MATCHES "[Qq][Tt]")
  message(FATAL_ERROR "lockbridge depends on Qt: ${depends}")
endif()
if(NOT depends MATCHES "libsqlite3" OR NOT depends MATCHES "passwd")
  message(FATAL_ERROR "lockbridge lacks its libraries: ${depends}")
endif()
field_of("${service}" Version version)
execute_process(COMMAND dpkg --compare-versions "${version}" gt 1.0.0
                RESULT_VARIABLE later)
if(NOT later EQUAL 0)
  message(FATAL_ERROR "the split package must upgrade 1.0.0, not ${version}")
endif()

listing_of("${desk}" desk_listing)
foreach(path lockbridge issuertest)
  if(NOT desk_listing MATCHES " ${dir}/${path}\n")
    message(FATAL_ERROR "${path} is not in lockbridge-desk:\n${desk_listing}")
  endif()
endforeach()
if(desk_listing MATCHES "lockbridged|libICDLL|lockbridge\\.service")
  message(FATAL_ERROR "lockbridge-desk holds the service's files:\n${desk_listing}")
endif()
field_of("${desk}" Depends desk_depends)
if(NOT desk_depends MATCHES "lockbridge \\(= ${version}\\)" OR
   NOT desk_depends MATCHES "libqt6widgets")
  message(FATAL_ERROR "lockbridge-desk must depend on lockbridge and Qt: ${desk_depends}")
endif()

execute_process(COMMAND dpkg-deb -I "${service}" OUTPUT_VARIABLE info)
foreach(script postinst prerm postrm conffiles)
  if(NOT info MATCHES " ${script} ")
    message(FATAL_ERROR "no ${script} in lockbridge:\n${info}")
  endif()
endforeach()

set(root "${work}/root")
execute_process(COMMAND dpkg-deb -x "${service}" "${root}" RESULT_VARIABLE result)
execute_process(COMMAND dpkg-deb -e "${service}" "${work}/control")

# The upgrade from the single package of 1.0.0, which kept everything in
# /opt/lockbridge writable by the service account: its files move into
# place once; links the account planted to root-only files are never
# followed, moved or handed over, and are reported.
set(secret "${work}/secret")
file(WRITE "${secret}" "root's\n")
file(CHMOD "${secret}" PERMISSIONS OWNER_READ OWNER_WRITE)
set(old "${root}/opt/lockbridge")
file(MAKE_DIRECTORY "${old}/encoder-state")
file(WRITE "${old}/Client.db" "records\n")
file(WRITE "${old}/Option.ini" "[SysOption]\nDoorlockPortNo=9000\n")
file(WRITE "${old}/20261214.LOG" "yesterday\n")
file(WRITE "${old}/encoder-state/card" "card\n")
file(CREATE_LINK "${secret}" "${old}/19990101.LOG" SYMBOLIC)
file(CREATE_LINK "${secret}" "${old}/encoder-state/planted" SYMBOLIC)
function(run_postinst out)
  execute_process(
    COMMAND env DPKG_ROOT=${root} LOCKBRIDGE_ACCOUNT=nobody:nogroup sh "${work}/control/postinst" configure
    RESULT_VARIABLE result OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "postinst failed (${result}):\n${said}")
  endif()
  set(${out} "${said}" PARENT_SCOPE)
endfunction()
function(expect_secret_untouched)
  execute_process(COMMAND stat -c "%U:%G %a" "${secret}" OUTPUT_VARIABLE owner
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(READ "${secret}" text)
  if(NOT owner STREQUAL "root:root 600" OR NOT text STREQUAL "root's\n")
    message(FATAL_ERROR "a planted link was followed: ${owner} ${text}")
  endif()
endfunction()
function(expect_owner path wanted)
  execute_process(COMMAND stat -c "%U" "${path}" OUTPUT_VARIABLE owner
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT owner STREQUAL wanted)
    message(FATAL_ERROR "${path} is ${owner}'s, not ${wanted}'s")
  endif()
endfunction()

run_postinst(said)
expect_secret_untouched()
foreach(path var/lib/lockbridge/Client.db var/log/lockbridge/20261214.LOG
             var/lib/lockbridge/encoder-state/card etc/lockbridge/Option.ini)
  if(NOT EXISTS "${root}/${path}" OR IS_SYMLINK "${root}/${path}")
    message(FATAL_ERROR "${path} was not moved into place:\n${said}")
  endif()
endforeach()
file(READ "${root}/var/lib/lockbridge/Client.db" records)
file(READ "${root}/etc/lockbridge/Option.ini" options)
if(NOT records STREQUAL "records\n" OR NOT options MATCHES "9000")
  message(FATAL_ERROR "the moved files lost their contents")
endif()
expect_owner("${root}/var/lib/lockbridge/Client.db" nobody)
expect_owner("${root}/etc/lockbridge/Option.ini" root)
foreach(path 19990101.LOG encoder-state/planted)
  if(NOT IS_SYMLINK "${old}/${path}")
    message(FATAL_ERROR "the planted link ${path} was moved or removed")
  endif()
endforeach()
if(NOT said MATCHES "19990101\\.LOG is a symbolic link")
  message(FATAL_ERROR "the planted link was not reported:\n${said}")
endif()

# A reinstall: links planted in the service's own folders since stay links
# to root's file, with root its owner.
file(CREATE_LINK "${secret}" "${root}/var/log/lockbridge/20261215.LOG" SYMBOLIC)
file(CREATE_LINK "${secret}" "${root}/var/lib/lockbridge/Client.db-journal" SYMBOLIC)
file(WRITE "${old}/Client.db" "second copy\n")
run_postinst(said)
expect_secret_untouched()
file(READ "${root}/var/lib/lockbridge/Client.db" records)
if(NOT records STREQUAL "records\n")
  message(FATAL_ERROR "a reinstall moved files again")
endif()

# systemd-analyze verify checks that ExecStart exists: point it at the
# extracted program, and take any warning (it exits 0 on unknown keys) as a
# failure.
find_program(ANALYZE systemd-analyze)
if(NOT ANALYZE)
  message(WARNING "systemd-analyze is missing: the unit was not verified")
  return()
endif()
file(READ "${root}/lib/systemd/system/lockbridge.service" unit)
string(REPLACE "ExecStart=/usr/lib/lockbridge/" "ExecStart=${root}/usr/lib/lockbridge/"
       unit "${unit}")
file(MAKE_DIRECTORY "${work}/unit")
file(WRITE "${work}/unit/lockbridge.service" "${unit}")
execute_process(COMMAND "${ANALYZE}" verify "${work}/unit/lockbridge.service"
                RESULT_VARIABLE result OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT result EQUAL 0 OR NOT said STREQUAL "")
  message(FATAL_ERROR "systemd-analyze verify rejects the unit (${result}):\n${said}")
endif()
file(READ "${root}/lib/systemd/system/lockbridge-fias.service" unit)
string(REPLACE "ExecStart=/usr/lib/lockbridge/" "ExecStart=${root}/usr/lib/lockbridge/"
       unit "${unit}")
file(WRITE "${work}/unit/lockbridge-fias.service" "${unit}")
execute_process(COMMAND "${ANALYZE}" verify "${work}/unit/lockbridge-fias.service"
                RESULT_VARIABLE result OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT result EQUAL 0 OR NOT said STREQUAL "")
  message(FATAL_ERROR "systemd-analyze verify rejects lockbridge-fias.service (${result}):\n${said}")
endif()
# Exposure 3.0 or less ("OK"); --threshold makes it fail above.
execute_process(COMMAND "${ANALYZE}" security --offline=true --threshold=30
                        "${work}/unit/lockbridge.service"
                RESULT_VARIABLE result OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the unit is rated worse than 3.0:\n${said}")
endif()
file(REMOVE_RECURSE "${work}")
