# Removes what the last `cmake --install` of a build put in place, by the list of files it wrote
# (MANIFEST), under the same DESTDIR. The save root beside the program (SAVE_ROOT below the
# PROGRAM_FOLDER) and the program's folder go only while they are empty: the person's save
# folders, and the links to them, stay where they are.
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing to remove: ${MANIFEST} is written by cmake --install.")
endif()
file(STRINGS "${MANIFEST}" installed)
foreach(path IN LISTS installed)
  set(path "$ENV{DESTDIR}${path}")
  message(STATUS "Removing ${path}")
  file(REMOVE "${path}")
  if(path MATCHES "/${PROGRAM_FOLDER}/[^/]+$")
    cmake_path(GET path PARENT_PATH program_folder)
  endif()
endforeach()
if(DEFINED program_folder)
  foreach(folder "${program_folder}/${SAVE_ROOT}" "${program_folder}")
    # rmdir removes a folder only while it is empty.
    if(IS_DIRECTORY "${folder}")
      execute_process(COMMAND rmdir "${folder}" RESULT_VARIABLE kept ERROR_QUIET)
      if(kept)
        message(STATUS "Kept ${folder}: it holds save folders")
        break()
      endif()
    endif()
  endforeach()
endif()
