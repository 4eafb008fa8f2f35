# make_style.cmake: puts the report's one style sheet into both renderings,
# and the -html report's viewer into the page writer.
#
#   cmake -DSTYLE=report.css -DXSL_IN=test.xsl.in -DXSL_OUT=test.xsl
#         -DCPP_OUT=report_style.cpp -DSCRIPT=report.js
#         -DSCRIPT_OUT=report_script.cpp -P make_style.cmake
#
# The style sheet's opening comment is left out. test.xsl gets the text in
# place of the one @report_style@ of its template, with '&', '<' and '>' as
# entities (the template is XML; the HTML output writes a style element's
# text as it is); report_style.cpp defines report_style (report_style.h) as
# the same text. report_script.cpp defines report_script (report_script.h)
# as the text of report.js, which goes into a script element as it is: it
# must not hold anything that would end the element or change how it is read.
foreach(var STYLE XSL_IN XSL_OUT CPP_OUT SCRIPT SCRIPT_OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make_style.cmake: ${var} is not given")
  endif()
endforeach()

file(READ "${STYLE}" style)
string(FIND "${style}" "/*" comment_start)
if(comment_start EQUAL 0)
  string(FIND "${style}" "*/" comment_end)
  if(comment_end LESS 0)
    message(FATAL_ERROR "${STYLE}: the opening comment does not end")
  endif()
  math(EXPR rest "${comment_end} + 2")
  string(SUBSTRING "${style}" ${rest} -1 style)
  string(REGEX REPLACE "^\r?\n" "" style "${style}")
endif()

# test.xsl
file(READ "${XSL_IN}" xsl)
string(FIND "${xsl}" "@report_style@" first)
string(FIND "${xsl}" "@report_style@" last REVERSE)
if(first LESS 0 OR NOT first EQUAL last)
  message(FATAL_ERROR "${XSL_IN}: the template must hold @report_style@ exactly once")
endif()
string(REPLACE "&" "&amp;" xsl_style "${style}")
string(REPLACE "<" "&lt;" xsl_style "${xsl_style}")
string(REPLACE ">" "&gt;" xsl_style "${xsl_style}")
string(REPLACE "@report_style@" "${xsl_style}" xsl "${xsl}")
file(WRITE "${XSL_OUT}.new" "${xsl}")
file(RENAME "${XSL_OUT}.new" "${XSL_OUT}")

# report_style.cpp, as a raw string literal.
string(FIND "${style}" ")css\"" delimiter)
if(NOT delimiter LESS 0)
  message(FATAL_ERROR "${STYLE}: the text )css\" would end the literal early")
endif()
file(WRITE "${CPP_OUT}.new"
  "// Made by report/make_style.cmake from report/report.css: edit that file.\n"
  "#include \"report/report_style.h\"\n\n"
  "const char report_style[] = R\"css(${style})css\";\n")
file(RENAME "${CPP_OUT}.new" "${CPP_OUT}")

# report_script.cpp, the same way.
file(READ "${SCRIPT}" script)
string(TOLOWER "${script}" lower_script)
foreach(forbidden "</script" "<script" "<!--" ")js\"")
  string(FIND "${lower_script}" "${forbidden}" at)
  if(NOT at LESS 0)
    message(FATAL_ERROR "${SCRIPT}: the text ${forbidden} cannot stand in the page's script element or the literal")
  endif()
endforeach()
file(WRITE "${SCRIPT_OUT}.new"
  "// Made by report/make_style.cmake from report/report.js: edit that file.\n"
  "#include \"report/report_script.h\"\n\n"
  "const char report_script[] = R\"js(${script})js\";\n")
file(RENAME "${SCRIPT_OUT}.new" "${SCRIPT_OUT}")
