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
# Reports each include matching forbid_re in the files under folder, but
# for those under platform/host/ and any folder in ARGN.
function(check_folder folder forbid_re)
  file(GLOB_RECURSE files "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  foreach(f ${files})
    set(skip FALSE)
    foreach(apart "platform/host" ${ARGN})
      string(FIND "${f}" "/${apart}/" in_apart)
      if(NOT in_apart EQUAL -1)
        set(skip TRUE)
      endif()
    endforeach()
    if(skip)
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
  check_folder(${folder} "<(${host_re}|${thread_re})>|\"platform/(host|output)/")
endforeach()
if(CHECK_PLATFORM)
  check_folder(platform "<(${host_re})>")
  check_folder(platform "<(${thread_re})>" platform/output)
endif()
if(failures)
  message(FATAL_ERROR "Host headers outside platform/host/:${failures}")
endif()

# Reports each include of platform/host/ in the files under folder that
# allowed_re does not match.
function(check_host_includes folder allowed_re)
  file(GLOB_RECURSE files "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  foreach(f ${files})
    file(RELATIVE_PATH rel "${ROOT}" "${f}")
    file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"platform/host/")
    foreach(line ${lines})
      string(REGEX REPLACE ".*\"(platform/host/[^\"]*)\".*" "\\1" header "${line}")
      if(NOT header MATCHES "${allowed_re}")
        set(failures "${failures}\n  ${rel}: ${line}")
      endif()
    endforeach()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

if(CHECK_PLATFORM)
  check_host_includes(platform/devices "^platform/host/fm_chip\\.h$")
  # The devices' outputs go through hooks; the outputs take no host room's.
  check_folder(platform/devices "\"platform/output/")
  check_folder(platform/output "\"platform/host/[^\"/]*/")
  file(GLOB rooms LIST_DIRECTORIES true "${ROOT}/platform/host/*")
  foreach(room ${rooms})
    if(IS_DIRECTORY "${room}")
      get_filename_component(name "${room}" NAME)
      check_host_includes(platform/host/${name} "^platform/host/(${name}/)?[^/]*$")
    endif()
  endforeach()
  file(GLOB shared "${ROOT}/platform/host/*.h" "${ROOT}/platform/host/*.cpp")
  foreach(f ${shared})
    file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"platform/host/[^\"/]*/")
    foreach(line ${lines})
      file(RELATIVE_PATH rel "${ROOT}" "${f}")
      set(failures "${failures}\n  ${rel}: ${line}")
    endforeach()
  endforeach()
  if(failures)
    message(FATAL_ERROR "Layers crossed (devices, outputs, host rooms):${failures}")
  endif()
endif()
message(STATUS "Layers kept apart")
