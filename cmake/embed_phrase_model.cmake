# Writes the model object of budoux's ja.js (a JSON object after
# "exports.model = ") into a C++ source as one raw string.
file(READ ${IN} text)
string(FIND "${text}" "exports.model = {" start)
if(start LESS 0)
  message(FATAL_ERROR "${IN}: no model object")
endif()
math(EXPR start "${start} + 16")
string(SUBSTRING "${text}" ${start} -1 rest)
string(FIND "${rest}" "};" end REVERSE)
if(end LESS 0)
  message(FATAL_ERROR "${IN}: the model object does not end")
endif()
math(EXPR end "${end} + 1")
string(SUBSTRING "${rest}" 0 ${end} json)
file(WRITE ${OUT} "// Generated from the Japanese model of the npm package budoux (Apache-2.0).\n"
  "namespace velk::ui::detail {\nextern const char JA_PHRASE_MODEL[];\n"
  "const char JA_PHRASE_MODEL[] = R\"velkmodel(${json})velkmodel\";\n}\n")
