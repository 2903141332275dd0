# cmake -DCOMPILER=... -DSOURCE_DIR=... -DSOURCE=... -P compile_check.cmake
# The source must compile with its result kept and fail with it dropped,
# and the failure must be the unused result.
set(flags -std=c++20 -fsyntax-only -Wall -Wextra -Werror=unused-result -I${SOURCE_DIR})
execute_process(COMMAND ${COMPILER} ${flags} -DNCW_RESULT_KEPT ${SOURCE}
                RESULT_VARIABLE kept OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT kept EQUAL 0)
  message(FATAL_ERROR "the source with its result kept does not compile:\n${out}")
endif()
execute_process(COMMAND ${COMPILER} ${flags} ${SOURCE}
                RESULT_VARIABLE dropped OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(dropped EQUAL 0)
  message(FATAL_ERROR "a result dropped through a virtual call compiled")
endif()
if(NOT out MATCHES "unused-result")
  message(FATAL_ERROR "the build failed, but not for the dropped result:\n${out}")
endif()
message(STATUS "a dropped result stops the build")
