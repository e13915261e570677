# Helpers shared by every CMakeLists of the project.

# vel_library(NAME SOURCES... DEPS ...): a static library of the core whose headers are
# included as "area/file.h" from src/.
function(vel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# vel_test(NAME SOURCES... DEPS ...): a GoogleTest program registered with CTest.
function(vel_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} vel_test_support GTest::gtest GTest::gmock
                                        GTest::gtest_main)
  if(CMAKE_CROSSCOMPILING)
    # Each start under the emulator (Wine) costs about a second: one CTest test per program.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "VEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "VEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endif()
endfunction()
