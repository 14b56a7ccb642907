# Installs into a scratch prefix twice: the programs and a fresh Client.db
# arrive together, and a second install leaves the existing Client.db alone.
set(prefix "${BUILD_DIR}/install-check")
file(REMOVE_RECURSE "${prefix}")

function(install_once)
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                  RESULT_VARIABLE result OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "install failed: ${result}")
  endif()
endfunction()

install_once()
foreach(name lockbridge lockbridged lockbridge-encoder-host issuertest lockctl
             encoder-sim libICDLL.so Client.db lockbridge-fias
             lockbridge-init-store Client.postgres.sql)
  if(NOT EXISTS "${prefix}/${name}")
    message(FATAL_ERROR "${name} was not installed")
  endif()
endforeach()

# A desk install keeps every file beside the programs: no folder setting.
if(EXISTS "${prefix}/Folders.ini")
  message(FATAL_ERROR "a plain install must not bring Folders.ini")
endif()

file(WRITE "${prefix}/Client.db" "records")
install_once()
file(READ "${prefix}/Client.db" kept)
if(NOT kept STREQUAL "records")
  message(FATAL_ERROR "a second install replaced Client.db")
endif()
file(REMOVE_RECURSE "${prefix}")
