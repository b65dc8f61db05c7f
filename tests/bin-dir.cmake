# Read by ctest before the tests: when LOWLEVEL_BIN_DIR names a directory
# of programs to test instead of the built ones, it must hold both, and
# when it is a directory of a build tree (a platform preset's bin/ or
# emulated/), that build must be as new as its sources: a suite run on
# older programs fails where the code has moved on, and says nothing of
# why.  Ninja, which every preset uses, tells without building.  Each
# message begins with a blank, so that CMake does not break it into lines.
set(dir "$ENV{LOWLEVEL_BIN_DIR}")
if(NOT dir STREQUAL "")
  set(missing)
  foreach(program gradebook dealer)
    if(NOT EXISTS "${dir}/${program}" OR IS_DIRECTORY "${dir}/${program}")
      list(APPEND missing ${program})
    endif()
  endforeach()
  if(missing)
    list(JOIN missing " and " missing)
    message(FATAL_ERROR " LOWLEVEL_BIN_DIR=${dir} has no ${missing}")
  endif()

  get_filename_component(build "${dir}/.." ABSOLUTE)
  if(EXISTS "${build}/build.ninja" AND EXISTS "${build}/CMakeCache.txt")
    file(STRINGS "${build}/CMakeCache.txt" ninja
         REGEX "^CMAKE_MAKE_PROGRAM:[A-Z]+=")
    string(REGEX REPLACE "^[^=]*=" "" ninja "${ninja}")
    execute_process(
      COMMAND "${ninja}" -C "${build}" -n gradebook dealer
      OUTPUT_VARIABLE plan ERROR_VARIABLE plan RESULT_VARIABLE failed)
    if(failed OR NOT plan MATCHES "ninja: no work to do")
      # The build's preset, where the build is one of the source tree's.
      get_filename_component(tree "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
      get_filename_component(name "${build}" NAME)
      set(command "cmake --build ${build}")
      if(build STREQUAL "${tree}/build/${name}")
        set(build "build/${name}")
        set(command "cmake --build --preset ${name}")
      endif()
      message(FATAL_ERROR " ${build} is older than its sources: ${command}")
    endif()
  endif()
endif()
