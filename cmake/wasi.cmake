# The programs for WASI, the WebAssembly system interface: built by
# Debian's clang with wasi-libc and the wasm32 builds of libc++ and
# compiler-rt (scripts/install-deps ci).  Their headers are in
# /usr/include/wasm32-wasi and their libraries in /usr/lib/wasm32-wasi,
# where clang looks with /usr as its sysroot; but there it would also
# look in the host's /usr/include/c++/v1, whose libc++ headers are not for
# wasm32.  The sysroot is therefore one of the build's own, of the two
# directories alone.
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})

set(sysroot ${CMAKE_BINARY_DIR}/wasi-sysroot)
foreach(dir include/wasm32-wasi lib/wasm32-wasi)
  get_filename_component(parent ${sysroot}/${dir} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK /usr/${dir} ${sysroot}/${dir} SYMBOLIC)
endforeach()
set(CMAKE_SYSROOT ${sysroot})

set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)

# The names of the functions stay out of the programs: a page loads them.
set(CMAKE_EXE_LINKER_FLAGS_INIT -Wl,--strip-all)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
