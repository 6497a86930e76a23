# Installs a build tree into a fresh prefix, configures and builds the outside program in
# CONSUMER_DIR against the installed package, runs it and checks what it prints.
# Run as: cmake -DQX_BINARY_DIR=... -DWORK_DIR=... -DCONSUMER_DIR=... [more -D] -P this file
cmake_minimum_required(VERSION 3.22)

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
set(build ${WORK_DIR}/build)
file(REMOVE_RECURSE ${WORK_DIR})

run_step("install" ${CMAKE_COMMAND} --install ${QX_BINARY_DIR} --prefix ${prefix})

set(generator_args -G ${GENERATOR})
if(MAKE_PROGRAM)
  list(APPEND generator_args -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()
run_step("configure the outside program" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${build}
  ${generator_args}
  -DCMAKE_PREFIX_PATH=${prefix}
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")

# The package must have come from the fresh prefix, not from anywhere else on the machine.
file(STRINGS ${build}/CMakeCache.txt found REGEX "^QxRun_DIR:")
if(NOT found STREQUAL "QxRun_DIR:PATH=${prefix}/${LIBDIR}/cmake/QxRun")
  message(FATAL_ERROR "QxRun was found elsewhere: ${found}")
endif()

run_step("build the outside program" ${CMAKE_COMMAND} --build ${build})

execute_process(COMMAND ${build}/consumer RESULT_VARIABLE rc OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "y\n")
  message(FATAL_ERROR "the outside program gave ${rc} and printed \"${out}\"\n${err}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
