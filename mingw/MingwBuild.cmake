# Windows builds with mingw-w64, for the parts that run under Wine: the
# Windows encoder host and the stand-in encoder library as a DLL, each for
# x86-64 and for i686 (vendors' DLLs are mostly 32-bit). They are built from
# the same sources as their Linux twins by the cross compilers directly,
# one object per source (with its header dependencies, so that a changed
# header rebuilds them), linked statically so that they need no mingw DLL
# at run time. Without the compilers the rest of the tree builds as ever,
# and LOCKBRIDGE_WINDOWS_BUILDS is off.
#
# The posix thread flavour: std::mutex and std::thread need it with GCC 12.
find_program(LOCKBRIDGE_MINGW_x86_64
  NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++)
find_program(LOCKBRIDGE_MINGW_i686
  NAMES i686-w64-mingw32-g++-posix i686-w64-mingw32-g++)
if(LOCKBRIDGE_MINGW_x86_64 AND LOCKBRIDGE_MINGW_i686)
  set(LOCKBRIDGE_WINDOWS_BUILDS ON)
else()
  set(LOCKBRIDGE_WINDOWS_BUILDS OFF)
  message(STATUS "mingw-w64 (g++-mingw-w64-x86-64, g++-mingw-w64-i686) not "
                 "found: the Windows encoder host and DLL are not built")
endif()

# The launcher (ccache) the native build uses, for these compiles too.
set(lockbridge_mingw_launcher ${CMAKE_CXX_COMPILER_LAUNCHER})
if(NOT lockbridge_mingw_launcher AND DEFINED ENV{CMAKE_CXX_COMPILER_LAUNCHER})
  set(lockbridge_mingw_launcher $ENV{CMAKE_CXX_COMPILER_LAUNCHER})
endif()

# lockbridge_mingw_binary(TARGET ARCH x86_64|i686 OUTPUT name-in-build-dir
#   SOURCES ... [DLL] [COMPILE_OPTIONS ...] [LINK_OPTIONS ...])
function(lockbridge_mingw_binary target)
  cmake_parse_arguments(ARG "DLL" "ARCH;OUTPUT"
                        "SOURCES;COMPILE_OPTIONS;LINK_OPTIONS" ${ARGN})
  set(compiler ${LOCKBRIDGE_MINGW_${ARG_ARCH}})
  set(flags -std=c++17 -O2 -Wall -Wextra -I${CMAKE_SOURCE_DIR}
      ${ARG_COMPILE_OPTIONS})
  if(LOCKBRIDGE_STRICT)
    list(APPEND flags -Werror -Wshadow -Wconversion -Wold-style-cast)
  endif()
  set(object_dir ${CMAKE_BINARY_DIR}/obj/mingw/${target})
  file(MAKE_DIRECTORY ${object_dir})
  set(objects)
  foreach(source ${ARG_SOURCES})
    get_filename_component(name ${source} NAME_WE)
    set(object ${object_dir}/${name}.o)
    add_custom_command(OUTPUT ${object}
      COMMAND ${lockbridge_mingw_launcher} ${compiler} ${flags}
              -MD -MF ${object}.d -c ${CMAKE_SOURCE_DIR}/${source} -o ${object}
      DEPENDS ${CMAKE_SOURCE_DIR}/${source}
      DEPFILE ${object}.d
      COMMENT "Building ${ARG_ARCH} Windows object ${name}.o of ${ARG_OUTPUT}"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  set(kind)
  if(ARG_DLL)
    set(kind -shared)
  endif()
  # The target depends on a stamp, not on the program itself: CMake would
  # take "lockbridge-encoder-host.exe" for the Linux host's target.
  set(output ${CMAKE_BINARY_DIR}/${ARG_OUTPUT})
  set(stamp ${object_dir}/linked.stamp)
  add_custom_command(OUTPUT ${stamp}
    BYPRODUCTS ${output}
    COMMAND ${compiler} ${kind} -s -static -static-libgcc -static-libstdc++
            ${objects} ${ARG_LINK_OPTIONS} -o ${output}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${objects} ${ARG_LINK_OPTIONS_FILES}
    COMMENT "Linking ${ARG_ARCH} Windows ${ARG_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${stamp})
endfunction()
