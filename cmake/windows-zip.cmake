# Run by the zip target of the Windows build (CMakeLists.txt) with ZIP, the
# archive to make, SOURCE, the source directory, STRIP, and PROGRAMS, the
# two programs.  The archive holds one folder of the archive's name: the
# programs stripped, README.md, LICENSE, and each manual page as plain
# text (NAME.txt, as groff's -Tascii lays it out, without bold and
# underline).  Two builds of one commit give the same bytes: every member
# has the time SOURCE_DATE_EPOCH gives (source-date-epoch.cmake), in UTC
# (zip keeps a local time), a mode of its own and not the builder's umask,
# the members are in sorted order, and zip -X keeps no owner or other
# extra field.
include(${CMAKE_CURRENT_LIST_DIR}/source-date-epoch.cmake)

get_filename_component(name ${ZIP} NAME_WLE)
get_filename_component(stage ${ZIP} DIRECTORY)
set(stage ${stage}/zip-stage)
set(folder ${stage}/${name})
file(REMOVE_RECURSE ${stage})
file(REMOVE ${ZIP})
file(MAKE_DIRECTORY ${folder})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed)
  if(failed)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "windows-zip: ${command} failed: ${failed}")
  endif()
endfunction()

foreach(program ${PROGRAMS})
  get_filename_component(exe ${program} NAME)
  run(${STRIP} -o ${folder}/${exe} ${program})
  file(CHMOD ${folder}/${exe} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
foreach(text README.md LICENSE)
  file(COPY_FILE ${SOURCE}/${text} ${folder}/${text})
endforeach()
foreach(page gradebook dealer)
  run(groff -t -man -Tascii -P-cbou ${SOURCE}/${page}/${page}.1
      OUTPUT_FILE ${folder}/${page}.txt)
endforeach()
file(GLOB members RELATIVE ${stage} ${folder}/*)
list(SORT members)
foreach(member ${members})
  if(NOT member MATCHES "\\.exe$")
    file(CHMOD ${stage}/${member} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
         WORLD_READ)
  endif()
  run(touch -d @$ENV{SOURCE_DATE_EPOCH} ${stage}/${member})
endforeach()
set(ENV{TZ} UTC)
run(zip -X -D -q ${ZIP} ${members} WORKING_DIRECTORY ${stage})
file(REMOVE_RECURSE ${stage})
