# Makes the scdoc source of lockbridge-options(5) from the options table of
# the operator's guide, the one place the keys, defaults and ranges are
# written, so that the guide and the manual page cannot disagree.
#   cmake -DGUIDE=docs/operators-guide.md -DTEMPLATE=man/lockbridge-options.5.scd.in
#         -DOUTPUT=build/man/lockbridge-options.5.scd -P man/OptionsPage.cmake
# A row that is not a table row of five cells stops the build, naming it.
foreach(var GUIDE TEMPLATE OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "OptionsPage.cmake needs -D${var}=...")
  endif()
endforeach()

file(READ "${GUIDE}" guide)
string(FIND "${guide}" "<!-- The options table" begin)
string(FIND "${guide}" "<!-- end of the options table -->" end)
if(begin EQUAL -1 OR end EQUAL -1 OR end LESS begin)
  message(FATAL_ERROR "${GUIDE}: the options table's markers are missing")
endif()
math(EXPR length "${end} - ${begin}")
string(SUBSTRING "${guide}" ${begin} ${length} table)
# CMake lists are split at ";": a cell's own semicolons are kept aside and
# brought back in the page.
string(REPLACE ";" "<semicolon>" table "${table}")
string(REPLACE "\n" ";" lines "${table}")

# A Markdown cell as scdoc text: scdoc's own marks escaped, `code` in bold.
function(scdoc_text cell out)
  string(STRIP "${cell}" text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "*" "\\*" text "${text}")
  string(REPLACE "_" "\\_" text "${text}")
  string(REGEX REPLACE "`([^`]*)`" "*\\1*" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(keys "")
set(section "")
set(row_count 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^\\|")
    continue()
  endif()
  if(line MATCHES "^\\| Section \\|" OR line MATCHES "^\\|---")
    continue()
  endif()
  # "| a | b | c | d | e |" into its five cells.
  string(REGEX REPLACE "^\\|(.*)\\|[ \t]*$" "\\1" inner "${line}")
  string(REPLACE "|" ";" cells "${inner}")
  list(LENGTH cells count)
  if(NOT count EQUAL 5)
    message(FATAL_ERROR
      "${GUIDE}: an options row needs five cells (Section, Key, Default, "
      "Range, Meaning), this one has ${count}: ${line}")
  endif()
  list(GET cells 0 row_section)
  list(GET cells 1 key)
  list(GET cells 2 default)
  list(GET cells 3 range)
  list(GET cells 4 meaning)
  string(STRIP "${row_section}" row_section)
  string(REPLACE "`" "" row_section "${row_section}")
  if(NOT row_section STREQUAL section)
    set(section "${row_section}")
    string(APPEND keys "## [${section}]\n\n")
  endif()
  scdoc_text("${key}" key)
  scdoc_text("${default}" default)
  scdoc_text("${range}" range)
  scdoc_text("${meaning}" meaning)
  # The guide's meanings start in lower case, as table cells do.
  string(SUBSTRING "${meaning}" 0 1 first)
  string(SUBSTRING "${meaning}" 1 -1 rest)
  string(TOUPPER "${first}" first)
  string(APPEND keys "${key}\n"
                     "\t${first}${rest}.\n\n"
                     "\tDefault: ${default}. Range: ${range}.\n\n")
  math(EXPR row_count "${row_count} + 1")
endforeach()
if(row_count EQUAL 0)
  message(FATAL_ERROR "${GUIDE}: the options table has no rows")
endif()
string(REPLACE "<semicolon>" ";" OPTION_KEYS "${keys}")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
