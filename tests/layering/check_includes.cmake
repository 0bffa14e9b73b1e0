# Keeps the layers apart: the demo (shell, scene, gfx, xms, sound, support)
# sees only the virtual PC's devices and services and the C++ library, and
# with CHECK_PLATFORM the rest of platform/ sees no host headers either:
# they belong to platform/host/. The outputs (platform/output/) may use the
# C++ library's threads, as the sound device's callback and the recorder's
# writer run on threads of their own. With CHECK_PLATFORM also: the devices
# include none of platform/host/ but the FM chip's interface, and nothing
# of platform/output/ (they publish their outputs through hooks); the
# outputs include no host backend (platform/host/<room>/); and each host's
# room includes only its own headers and the shared ones beside the rooms,
# which include no room's.
#   cmake -DROOT=<source dir> [-DCHECK_PLATFORM=1] -P check_includes.cmake

set(thread_headers "thread" "mutex" "shared_mutex" "condition_variable")
set(host_headers
  "SDL[^>]*" "termios\\.h" "unistd\\.h" "fcntl\\.h" "poll\\.h" "dirent\\.h" "sys/[^>]*"
  "signal\\.h" "csignal" "pthread\\.h" "soxr\\.h" "png\\.h" "emscripten[^>]*" "libav[^>]*")
list(JOIN host_headers "|" host_re)
list(JOIN thread_headers "|" thread_re)

set(failures "")
# Reports each include in `files` that matches forbid_re and not allowed_re
# ("" allows none).
function(check_includes files forbid_re allowed_re)
  foreach(f ${files})
    file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${lines})
      if(line MATCHES "${forbid_re}" AND (allowed_re STREQUAL "" OR NOT line MATCHES "${allowed_re}"))
        file(RELATIVE_PATH rel "${ROOT}" "${f}")
        set(failures "${failures}\n  ${rel}: ${line}")
      endif()
    endforeach()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# The sources under folder, but for those under any folder in ARGN.
function(sources out folder)
  file(GLOB_RECURSE files "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  foreach(apart ${ARGN})
    list(FILTER files EXCLUDE REGEX "/${apart}/")
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

foreach(folder shell scene gfx xms sound support)
  sources(files ${folder})
  check_includes("${files}" "<(${host_re}|${thread_re})>|\"platform/(host|output)/" "")
endforeach()
if(CHECK_PLATFORM)
  sources(files platform platform/host)
  check_includes("${files}" "<(${host_re})>" "")
  sources(files platform platform/host platform/output)
  check_includes("${files}" "<(${thread_re})>" "")
endif()
if(failures)
  message(FATAL_ERROR "Host headers outside platform/host/:${failures}")
endif()

if(CHECK_PLATFORM)
  sources(files platform/devices)
  check_includes("${files}" "\"platform/host/" "\"platform/host/fm_chip\\.h\"")
  # The devices' outputs go through hooks; the outputs take no host room's.
  check_includes("${files}" "\"platform/output/" "")
  sources(files platform/output)
  check_includes("${files}" "\"platform/host/[^\"/]*/" "")
  file(GLOB rooms LIST_DIRECTORIES true "${ROOT}/platform/host/*")
  foreach(room ${rooms})
    if(IS_DIRECTORY "${room}")
      get_filename_component(name "${room}" NAME)
      sources(files platform/host/${name})
      check_includes("${files}" "\"platform/host/" "\"platform/host/(${name}/)?[^/\"]*\"")
    endif()
  endforeach()
  file(GLOB shared "${ROOT}/platform/host/*.h" "${ROOT}/platform/host/*.cpp")
  check_includes("${shared}" "\"platform/host/[^\"/]*/" "")
  if(failures)
    message(FATAL_ERROR "Layers crossed (devices, outputs, host rooms):${failures}")
  endif()
endif()
message(STATUS "Layers kept apart")
