# Renders every built manual page as man(1) does for a reader, with groff's
# warnings on: a page that draws any warning (a broken escape, a character
# groff has no glyph for, a line it cannot fit) fails, naming page and line.
# UTF-8, as a Debian system renders pages (the window's menu names are
# Chinese).
# The pages come separated by "|" (one argument on the command line).
string(REPLACE "|" ";" PAGES "${PAGES}")
if(NOT PAGES)
  message(FATAL_ERROR "no manual pages given")
endif()
set(ENV{MANWIDTH} 80)
set(ENV{LC_ALL} C.UTF-8)
set(failed "")
foreach(page IN LISTS PAGES)
  if(NOT EXISTS "${page}")
    message(FATAL_ERROR "${page} was not built")
  endif()
  execute_process(COMMAND man --warnings -l "${page}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE warnings
                  TIMEOUT 60)
  if(NOT result EQUAL 0 OR NOT warnings STREQUAL "" OR text STREQUAL "")
    string(APPEND failed "${page} (exit ${result}):\n${warnings}\n")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "manual pages that do not render cleanly:\n${failed}")
endif()
list(LENGTH PAGES count)
message(STATUS "${count} manual pages render without warnings")
