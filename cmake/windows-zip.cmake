# Run by the zip target of the Windows build (CMakeLists.txt) with ZIP, the
# archive to make, SOURCE, the source directory, STRIP, and PROGRAMS, the
# two programs.  The archive holds one folder of the archive's name: the
# programs stripped, README.txt (windows/README.txt, written for Windows
# users), LICENSE, and each manual page as plain text (NAME.txt, as
# groff's -Tascii lays it out, without bold and underline).  The texts
# have CR LF line ends, which every Windows editor shows as lines.  Two
# builds of one commit give the same bytes: every member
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
# Copies the text file from to the member to, its line ends made CR LF.
function(copy_text from to)
  file(READ ${from} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${to} "${text}")
endfunction()

copy_text(${SOURCE}/windows/README.txt ${folder}/README.txt)
copy_text(${SOURCE}/LICENSE ${folder}/LICENSE)
foreach(page gradebook dealer)
  run(groff -t -man -Tascii -P-cbou ${SOURCE}/${page}/${page}.1
      OUTPUT_FILE ${stage}/${page}.txt)
  copy_text(${stage}/${page}.txt ${folder}/${page}.txt)
  file(REMOVE ${stage}/${page}.txt)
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
