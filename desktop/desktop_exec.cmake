# The Exec value of a desktop entry that runs the program at `path`, with no arguments: the
# path quoted, with the characters that are special inside quotes escaped, and then the
# escapes of a desktop entry's string values applied on top.
function(desktop_exec_of path result)
  string(REPLACE "\\" "\\\\" quoted "${path}")
  foreach(special "\"" "`" "$")
    string(REPLACE "${special}" "\\${special}" quoted "${quoted}")
  endforeach()
  string(REPLACE "%" "%%" quoted "${quoted}")
  string(REPLACE "\\" "\\\\" value "\"${quoted}\"")
  set(${result} "${value}" PARENT_SCOPE)
endfunction()
