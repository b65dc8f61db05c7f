# Read by cpack before it packs.  Every member of the package, and the
# package's own archive members, carry the time SOURCE_DATE_EPOCH gives:
# unless the builder sets it, the time of the last commit, or outside git
# the modification time of the changelog (which git archive sets to the
# commit's time).  So two builds of one commit give the same bytes.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  get_filename_component(source ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
  execute_process(
    COMMAND git -C ${source} log -1 --format=%ct
    OUTPUT_VARIABLE epoch
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET
    RESULT_VARIABLE failed)
  if(failed OR epoch STREQUAL "")
    file(TIMESTAMP ${source}/CHANGELOG epoch %s UTC)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
