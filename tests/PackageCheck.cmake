# Builds the Debian package into a scratch folder and checks it: its name,
# the files it installs (and that Client.db is not one of them, so an
# upgrade never replaces the hotel's records), its maintainer scripts, and
# that systemd accepts the unit.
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
file(GLOB debs "${work}/*.deb")
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one package, found: ${debs}")
endif()
get_filename_component(name "${debs}" NAME)
if(NOT name MATCHES "^lockbridge_[0-9.]+_amd64\\.deb$")
  message(FATAL_ERROR "unexpected package name ${name}")
endif()

execute_process(COMMAND dpkg-deb -c "${debs}" OUTPUT_VARIABLE listing
                RESULT_VARIABLE result)
foreach(path lockbridge lockbridge-encoder-host lockctl lockbridge-records
             encoder-sim libICDLL.so
             make-client-db Client.sql README.md)
  if(NOT listing MATCHES " \\./opt/lockbridge/${path}\n")
    message(FATAL_ERROR "${path} is not in the package:\n${listing}")
  endif()
endforeach()
if(NOT listing MATCHES " \\./lib/systemd/system/lockbridge\\.service\n")
  message(FATAL_ERROR "the unit is not in the package:\n${listing}")
endif()
if(listing MATCHES "Client\\.db")
  message(FATAL_ERROR "Client.db must not be shipped:\n${listing}")
endif()

execute_process(COMMAND dpkg-deb -I "${debs}" OUTPUT_VARIABLE info)
foreach(script postinst prerm postrm)
  if(NOT info MATCHES " ${script} ")
    message(FATAL_ERROR "no ${script} in the package:\n${info}")
  endif()
endforeach()

# systemd-analyze verify checks that ExecStart exists: point it at the
# extracted program, and take any warning (it exits 0 on unknown keys) as a
# failure.
set(root "${work}/root")
execute_process(COMMAND dpkg-deb -x "${debs}" "${root}" RESULT_VARIABLE result)
find_program(ANALYZE systemd-analyze)
if(NOT ANALYZE)
  message(WARNING "systemd-analyze is missing: the unit was not verified")
  return()
endif()
file(READ "${root}/lib/systemd/system/lockbridge.service" unit)
string(REPLACE "ExecStart=/opt/lockbridge/" "ExecStart=${root}/opt/lockbridge/"
       unit "${unit}")
file(MAKE_DIRECTORY "${work}/unit")
file(WRITE "${work}/unit/lockbridge.service" "${unit}")
execute_process(COMMAND "${ANALYZE}" verify "${work}/unit/lockbridge.service"
                RESULT_VARIABLE result OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT result EQUAL 0 OR NOT said STREQUAL "")
  message(FATAL_ERROR "systemd-analyze verify rejects the unit (${result}):\n${said}")
endif()
file(REMOVE_RECURSE "${work}")
