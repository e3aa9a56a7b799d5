# The Linux self-extractor stub: one static program that runs on any Linux system. The archive
# is looked for in the first 512 KB of an image, and a static program on the system's C library
# alone is larger than that; so the stub is built on musl's small static C library instead:
# every source it needs is compiled again for it with musl's headers (the C++ headers are the
# compiler's own; nothing of the C++ library is linked), optimised for size, unused functions
# dropped, symbols stripped.
# kub_linux_stub(target source-folder...)
function(kub_linux_stub target)
  set(arch ${CMAKE_SYSTEM_PROCESSOR}-linux-musl)
  find_path(KUB_MUSL_INCLUDE stdio.h PATHS /usr/include/${arch} /usr/lib/musl/include
            NO_DEFAULT_PATH)
  find_path(KUB_MUSL_LIB libc.a PATHS /usr/lib/${arch} /usr/lib/musl/lib NO_DEFAULT_PATH)
  if(NOT KUB_MUSL_INCLUDE OR NOT KUB_MUSL_LIB)
    message(WARNING "No musl C library (package musl-dev): the Linux stub is not built")
    return()
  endif()
  string(REGEX MATCH "^[0-9]+" gcc_major ${CMAKE_CXX_COMPILER_VERSION})
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
                  OUTPUT_VARIABLE gcc_include OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=crtbeginT.o
                  OUTPUT_VARIABLE crt_begin OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=crtend.o
                  OUTPUT_VARIABLE crt_end OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                  OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)

  kub_sources(sources ${ARGN})
  add_executable(${target} ${sources})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  # The C++ library's configuration asks a glibc-only macro; musl answers no to it.
  target_compile_options(${target} PRIVATE -nostdinc
    "SHELL:-isystem /usr/include/c++/${gcc_major}"
    "SHELL:-isystem /usr/include/${CMAKE_LIBRARY_ARCHITECTURE}/c++/${gcc_major}"
    "SHELL:-isystem ${KUB_MUSL_INCLUDE}" "SHELL:-isystem ${gcc_include}"
    "-D__GLIBC_PREREQ(major,minor)=0"
    -Os -ffunction-sections -fdata-sections -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -fno-asynchronous-unwind-tables -Wall -Wextra)
  target_link_options(${target} PRIVATE -static -nostdlib -s -Wl,--gc-sections
    ${KUB_MUSL_LIB}/crt1.o ${KUB_MUSL_LIB}/crti.o ${crt_begin})
  target_link_libraries(${target} PRIVATE -Wl,--start-group ${KUB_MUSL_LIB}/libc.a ${libgcc}
                        -Wl,--end-group ${crt_end} ${KUB_MUSL_LIB}/crtn.o)
endfunction()
