# The framework's gui_basics module is compiled from a copy in the build folder with the patches in
# patches/ applied, one edit each, in the order of their names; each patch's opening lines say what it
# changes and why. They are written for Debian's JUCE 7.0.5 (juce-modules-source): a patch that does not
# apply exactly stops the configuration rather than building a module that misbehaves. They keep the
# framework's CR LF line ends, so a diff of the copy against the framework shows only the edits.
#
# kalmora_juce_edited_gui_basics(<gui_basics target> <modules folder>)
function(kalmora_juce_edited_gui_basics gui_basics modules)
  find_program(KALMORA_PATCH patch REQUIRED)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/modules)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/patching)
  file(GLOB patches CONFIGURE_DEPENDS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/patches/*.patch)
  list(SORT patches)

  # The files the patches edit, as their "+++ b/" lines name them below the modules folder.
  set(edited)
  foreach(patch IN LISTS patches)
    file(STRINGS ${patch} names REGEX "^\\+\\+\\+ b/")
    foreach(name IN LISTS names)
      string(REGEX REPLACE "^\\+\\+\\+ b/([^\t\r]+).*$" "\\1" name "${name}")
      if(NOT name MATCHES "^juce_gui_basics/" OR NOT EXISTS ${modules}/${name})
        message(FATAL_ERROR "${patch} edits ${name}, which is not a file of ${modules}/juce_gui_basics")
      endif()
      list(APPEND edited ${name})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES edited)

  # The files patched at an earlier configuration of this build folder stay out of the time-stamped copy
  # too: one no patch edits any more goes back to the framework's text with a new time stamp, so that the
  # module is compiled again.
  set(record ${CMAKE_CURRENT_BINARY_DIR}/patched-files.txt)
  set(managed ${edited})
  if(EXISTS ${record})
    file(STRINGS ${record} earlier)
    foreach(name IN LISTS earlier)
      if(EXISTS ${modules}/${name})
        list(APPEND managed ${name})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES managed)
  endif()

  # Patched apart from the copy, whose patched files are rewritten only when their text changes:
  # configuring again does not compile the module again.
  file(REMOVE_RECURSE ${work})
  set(leave_out)
  foreach(name IN LISTS managed)
    get_filename_component(folder ${work}/${name} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(COPY_FILE ${modules}/${name} ${work}/${name})
    string(REGEX REPLACE "[][.+*?^$()|\\\\]" "\\\\\\0" escaped "${name}")
    list(APPEND leave_out "${escaped}$")
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patches})

  # No fuzz and no rejects: every hunk must find its lines as they are, CR LF included (--binary).
  foreach(patch IN LISTS patches)
    execute_process(
      COMMAND ${KALMORA_PATCH} --batch --forward --binary --fuzz=0 --no-backup-if-mismatch --reject-file=-
              --strip=1 --directory=${work} --input=${patch}
      RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(failed)
      message(FATAL_ERROR "The framework is not the one ${patch} was written for:\n${output}")
    endif()
  endforeach()

  if(managed)
    list(JOIN leave_out "|" leave_out)
    file(COPY ${modules}/juce_gui_basics DESTINATION ${copy} REGEX "(${leave_out})" EXCLUDE)
  else()
    file(COPY ${modules}/juce_gui_basics DESTINATION ${copy})
  endif()
  foreach(name IN LISTS managed)
    file(COPY_FILE ${work}/${name} ${copy}/${name} ONLY_IF_DIFFERENT)
  endforeach()
  list(JOIN managed "\n" names)
  file(WRITE ${record} "${names}\n")

  # The module's one source file, from the copy.
  get_target_property(sources ${gui_basics} INTERFACE_SOURCES)
  list(TRANSFORM sources REPLACE "^${modules}/juce_gui_basics/juce_gui_basics\\.cpp$"
                                 "${copy}/juce_gui_basics/juce_gui_basics.cpp")
  if(NOT "${copy}/juce_gui_basics/juce_gui_basics.cpp" IN_LIST sources)
    message(FATAL_ERROR "juce_gui_basics.cpp is not among ${gui_basics}'s sources")
  endif()
  set_target_properties(${gui_basics} PROPERTIES INTERFACE_SOURCES "${sources}")
endfunction()
