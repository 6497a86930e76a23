# qx_sources(VAR DIR): every .cpp below DIR, picked up again when files are added.
function(qx_sources var dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# qx_test_dir(DIR LIBS...): one GoogleTest program for the .cpp files directly in DIR.
function(qx_test_dir dir)
  file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT found)
    return()
  endif()
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${dir})
  string(REPLACE "/" "_" name "test_${rel}")
  add_executable(${name} ${found})
  target_link_libraries(${name} PRIVATE ${ARGN} qx_testing GTest::gtest GTest::gtest_main)
  # Where the tests find the sources and the files the build writes (build/data/...).
  target_compile_definitions(${name} PRIVATE QX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             QX_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(TARGET qx_data)
    add_dependencies(${name} qx_data)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
