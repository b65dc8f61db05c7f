# What CMake knows of WASI (cmake/wasi.cmake): a program is one
# WebAssembly module, named NAME.wasm, and there are no shared libraries.
set(WASI 1)
set(CMAKE_EXECUTABLE_SUFFIX .wasm)
set_property(GLOBAL PROPERTY TARGET_SUPPORTS_SHARED_LIBS FALSE)
