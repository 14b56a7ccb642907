# The Windows builds, read with objdump -p (also where Wine is missing):
# each is a PE file of its machine; the hosts import the calls they bind
# the library (from its own folder), redirect message boxes and end on a
# crash with, and no DLL but
# Windows' own (no mingw runtime DLL a site would lack); the stand-in DLLs
# export the vendor library's six functions, under their __stdcall
# decorated names for i686, and the stand-in's marker.
# Run as: cmake -DBUILD_DIR=<build folder> -P WindowsBuildCheck.cmake
find_program(OBJDUMP NAMES objdump x86_64-w64-mingw32-objdump REQUIRED)

function(read_pe file format result)
  execute_process(COMMAND ${OBJDUMP} -p ${BUILD_DIR}/${file}
                  OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "objdump cannot read ${file}")
  endif()
  if(NOT dump MATCHES "file format ${format}")
    message(FATAL_ERROR "${file} is not a ${format} file")
  endif()
  set(${result} "${dump}" PARENT_SCOPE)
endfunction()

function(expect_in file dump pattern what)
  if(NOT dump MATCHES "${pattern}")
    message(FATAL_ERROR "${file}: ${what} (no match for ${pattern})")
  endif()
endfunction()

foreach(pair "lockbridge-encoder-host.exe;pei-x86-64"
             "lockbridge-encoder-host-i686.exe;pei-i386")
  list(GET pair 0 host)
  list(GET pair 1 format)
  read_pe(${host} ${format} dump)
  foreach(call LoadLibraryExW SetDefaultDllDirectories AddDllDirectory
               GetProcAddress VirtualProtect SetUnhandledExceptionFilter
               TerminateProcess ReadFile WriteFile)
    expect_in(${host} "${dump}" "[ \t]${call}\n" "does not import ${call}")
  endforeach()
  string(REGEX MATCHALL "DLL Name: [^\n]+" imported "${dump}")
  foreach(line ${imported})
    if(NOT line MATCHES "DLL Name: (KERNEL32|msvcrt|USER32|ADVAPI32)\\.dll")
      message(FATAL_ERROR "${host} needs a DLL that Windows (and Wine) lack: ${line}")
    endif()
  endforeach()
endforeach()

foreach(pair "ICDLL.dll;pei-x86-64;plain" "ICDLL-i686.dll;pei-i386;decorated")
  list(GET pair 0 dll)
  list(GET pair 1 format)
  list(GET pair 2 names)
  read_pe(${dll} ${format} dump)
  set(exports OpenPort ClosePort _beep IssueCard ReadCard CancelCard)
  if(names STREQUAL "decorated")
    set(exports OpenPort@4 ClosePort@0 _beep@0 IssueCard@8 ReadCard@12 CancelCard@0)
  endif()
  foreach(name ${exports} lockbridge_simulated_encoder)
    expect_in(${dll} "${dump}" "\\] ${name}\n" "does not export ${name}")
  endforeach()
endforeach()
message(STATUS "The Windows hosts and DLLs import and export what they should")
