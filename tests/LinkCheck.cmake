# lockbridged must map no toolkit library: neither named in its own
# dynamic section nor pulled in by one of its libraries (ldd resolves the
# whole tree). lockbridge, the window program, is the contrast: the check
# would prove nothing if it could not see Qt there.
function(libraries_of program out)
  execute_process(COMMAND ldd "${program}" RESULT_VARIABLE result
                  OUTPUT_VARIABLE listing ERROR_VARIABLE listing)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "ldd ${program} failed:\n${listing}")
  endif()
  set(${out} "${listing}" PARENT_SCOPE)
endfunction()

libraries_of("${BUILD_DIR}/lockbridged" daemon)
if(daemon MATCHES "libQt[0-9]|libicu|libGL|libxcb|libX11|libwayland")
  message(FATAL_ERROR "lockbridged links toolkit libraries:\n${daemon}")
endif()
execute_process(COMMAND readelf -d "${BUILD_DIR}/lockbridged"
                OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT dynamic MATCHES "NEEDED")
  message(FATAL_ERROR "readelf could not read lockbridged's libraries")
endif()
if(dynamic MATCHES "Qt")
  message(FATAL_ERROR "lockbridged names a Qt library:\n${dynamic}")
endif()

libraries_of("${BUILD_DIR}/lockbridge" window)
if(NOT window MATCHES "libQt6Widgets")
  message(FATAL_ERROR "the check sees no Qt in lockbridge either:\n${window}")
endif()
