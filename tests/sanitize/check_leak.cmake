# Runs PROGRAM (which leaks on purpose) under LeakSanitizer with the
# suppressions in SUPPRESSIONS and fails unless the leak is reported with our
# frame in it. Also fails when a suppression names anything but a shared
# library: a function or source name would hide leaks of ours.
file(STRINGS "${SUPPRESSIONS}" lines)
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "^leak:lib[A-Za-z0-9_+-]+\\.so(\\.[0-9]+)*$")
    message(FATAL_ERROR "${SUPPRESSIONS}: \"${line}\" names no system library; only leaks inside system libraries may be suppressed")
  endif()
endforeach()

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env
    "ASAN_OPTIONS=detect_leaks=1:halt_on_error=1"
    "LSAN_OPTIONS=suppressions=${SUPPRESSIONS}:print_suppressions=0"
    "${PROGRAM}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(result EQUAL 0)
  message(FATAL_ERROR "a leak of ours passed with the suppressions in ${SUPPRESSIONS}:\n${out}${err}")
endif()
if(NOT err MATCHES "detected memory leaks" OR NOT err MATCHES "leakOfOurs")
  message(FATAL_ERROR "the leak was not reported with our frame (exit ${result}):\n${err}")
endif()
message(STATUS "a leak of ours fails as it should (exit ${result})")
