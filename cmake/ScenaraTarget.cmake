# Compiler settings shared by every target of ours (third-party code is built without them).
function(scenara_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# A GoogleTest executable registered with CTest. Tests find the shared corpus through
# SCENARA_SHARED_DIR and their own fixtures through SCENARA_SOURCE_DIR. PROPERTIES are passed
# to every discovered test (e.g. RESOURCE_LOCK x_display for tests that show windows).
function(scenara_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    scenara_target_defaults(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(${name} PRIVATE
        SCENARA_SHARED_DIR="${SCENARA_SHARED_DIR}"
        SCENARA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        SCENARA_TEST_OUTPUT_DIR="${PROJECT_BINARY_DIR}/test-output")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "SCENARA_TEST_OUTPUT_DIR=${PROJECT_BINARY_DIR}/test-output"
                   ${ARG_PROPERTIES})
endfunction()
