# Programs that are not built with the sanitizers (the Java VM, the Python
# interpreter) must have their runtimes preloaded to load a sanitized
# library. scd_sanitizer_preload(VAR) sets VAR to the LD_PRELOAD value for
# the sanitizers of SCD_SANITIZE, or to "" with WHY set to the reason when
# this compiler or sanitizer has no preloading set up.
function(scd_sanitizer_preload var why)
  set(${var} "" PARENT_SCOPE)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(${why} "sanitizer runtime preloading is set up for GCC only" PARENT_SCOPE)
    return()
  endif()
  set(runtime_address asan)
  set(runtime_undefined ubsan)
  set(preload "")
  foreach(sanitizer IN LISTS SCD_SANITIZERS)
    set(runtime ${runtime_${sanitizer}})
    if(NOT runtime)
      set(${why} "no runtime preloading set up for -fsanitize=${sanitizer}" PARENT_SCOPE)
      return()
    endif()
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${runtime}.so
      OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    file(REAL_PATH ${path} path)
    list(APPEND preload ${path})
  endforeach()
  list(JOIN preload " " preload)
  set(${var} "${preload}" PARENT_SCOPE)
endfunction()
