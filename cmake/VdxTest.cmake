include(GoogleTest)

# vdx_add_test(NAME SOURCES a.cpp... LIBS lib... [LABELS threads...])
# Tests labelled "threads" also run under ThreadSanitizer.
function(vdx_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/isolation.cpp)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    VDX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VDX_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS "${T_LABELS};unit" TIMEOUT 300)
endfunction()
