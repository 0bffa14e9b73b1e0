# The portable build's odemo-run: the built odemo as a program of its own,
# through the toolchain's emulator where it is cross-built for another
# processor (golden-runs --program build-aarch64/odemo-run).
set(odemo_run_prefix "")
foreach(word ${CMAKE_CROSSCOMPILING_EMULATOR})
  string(APPEND odemo_run_prefix "'${word}' ")
endforeach()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/odemo-run
  CONTENT "#!/bin/sh\nexec ${odemo_run_prefix}\"$<TARGET_FILE:odemo>\" \"$@\"\n"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
