# Keeps the layers apart: the demo (shell, scene, gfx, xms, sound, support)
# sees only the virtual PC's devices and services and the C++ library, and
# with CHECK_PLATFORM the rest of platform/ sees no host headers either:
# they belong to platform/host/.
#   cmake -DROOT=<source dir> [-DCHECK_PLATFORM=1] -P check_includes.cmake

set(host_headers
  "SDL[^>]*" "termios\\.h" "unistd\\.h" "fcntl\\.h" "poll\\.h" "dirent\\.h" "sys/[^>]*"
  "signal\\.h" "csignal" "pthread\\.h" "thread" "mutex" "shared_mutex" "condition_variable"
  "soxr\\.h" "png\\.h" "emscripten[^>]*" "libav[^>]*")
list(JOIN host_headers "|" host_re)

set(failures "")
function(check_folder folder forbid_re)
  file(GLOB_RECURSE files "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  foreach(f ${files})
    string(FIND "${f}" "/platform/host/" in_host)
    if(NOT in_host EQUAL -1)
      continue()
    endif()
    file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${lines})
      if(line MATCHES "${forbid_re}")
        file(RELATIVE_PATH rel "${ROOT}" "${f}")
        set(failures "${failures}\n  ${rel}: ${line}")
      endif()
    endforeach()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

foreach(folder shell scene gfx xms sound support)
  check_folder(${folder} "<(${host_re})>|\"platform/host/")
endforeach()
if(CHECK_PLATFORM)
  check_folder(platform "<(${host_re})>")
endif()

if(failures)
  message(FATAL_ERROR "Host headers outside platform/host/:${failures}")
endif()
message(STATUS "Layers kept apart")
