# Keeps the layers apart: the demo (shell, scene, gfx, xms, sound, support)
# sees only the virtual PC's devices and services and the C++ library, and
# with CHECK_PLATFORM the rest of platform/ sees no host headers either:
# they belong to platform/host/. With CHECK_PLATFORM also: the devices
# include none of platform/host/ but the FM chip's interface, and each host's
# room (platform/host/<room>/) includes only its own headers and the shared
# ones beside the rooms, which include no room's.
#   cmake -DROOT=<source dir> [-DCHECK_PLATFORM=1] -P check_includes.cmake

cmake_policy(SET CMP0057 NEW)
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

# Reports each include of platform/host/ in the files under folder that is
# neither matched by allowed_re nor one of the "file: header" pairs in ARGN.
function(check_host_includes folder allowed_re)
  set(pairs ${ARGN})
  file(GLOB_RECURSE files "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  foreach(f ${files})
    file(RELATIVE_PATH rel "${ROOT}" "${f}")
    file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"platform/host/")
    foreach(line ${lines})
      string(REGEX REPLACE ".*\"(platform/host/[^\"]*)\".*" "\\1" header "${line}")
      if(header MATCHES "${allowed_re}" OR "${rel}: ${header}" IN_LIST pairs)
        continue()
      endif()
      set(failures "${failures}\n  ${rel}: ${line}")
    endforeach()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

if(CHECK_PLATFORM)
  # The devices' outputs still go through these host headers; they are to
  # move below the host, out of platform/host/, and then leave this list.
  set(device_outputs
    "platform/devices/display.cpp: platform/host/audio_out.h"
    "platform/devices/display.cpp: platform/host/pacer.h"
    "platform/devices/display.cpp: platform/host/recorder.h"
    "platform/devices/display.cpp: platform/host/video_writer.h"
    "platform/devices/opl2.cpp: platform/host/audio_out.h"
    "platform/devices/sb_dsp.cpp: platform/host/audio_out.h"
    "platform/devices/speaker.cpp: platform/host/audio_out.h")
  check_host_includes(platform/devices "^platform/host/fm_chip\\.h$" ${device_outputs})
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
    message(FATAL_ERROR "Host headers included across rooms:${failures}")
  endif()
endif()
message(STATUS "Layers kept apart")
