# lockbridge-encoder-host.exe (x86-64) and lockbridge-encoder-host-i686.exe:
# the Windows host, from the same message format and request loop as the
# Linux host, with LoadLibrary for dlopen and standard input and output for
# the socket.
if(LOCKBRIDGE_WINDOWS_BUILDS)
  foreach(arch x86_64 i686)
    set(output lockbridge-encoder-host.exe)
    if(arch STREQUAL "i686")
      set(output lockbridge-encoder-host-i686.exe)
    endif()
    lockbridge_mingw_binary(encoder-host-windows-${arch}
      ARCH ${arch} OUTPUT ${output}
      SOURCES encoderhost/EncoderHostWindowsMain.cpp encoderhost/HostLoop.cpp
              encoderhost/DialogCatcher.cpp
              encoderhost/EncoderMessage.cpp encoderhost/EncoderFrame.cpp
              encoder/EncoderCall.cpp encoder/IcDllWindows.cpp encoder/WindowsText.cpp
      COMPILE_OPTIONS -municode
      LINK_OPTIONS -municode)
  endforeach()
endif()
