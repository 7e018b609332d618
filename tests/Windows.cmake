# The tests of the Windows build, cross-compiled and run under Wine. There is
# no libpng or zlib for the cross compiler, and no POSIX, so every test file
# that needs none of them runs here; the rest run in the Linux build only.
# GoogleTest comes from Debian's sources, built with the cross compiler.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GCC 12 warns falsely inside <regex> and <functional> when optimising.
add_compile_options(-Wno-maybe-uninitialized)
# The test code itself unoptimised, as in the sanitizer build: it compiles in
# two thirds of the time, and the code under test (the libraries) keeps -O2.
add_compile_options(-O0)

# A test file is left out when it includes one of these: the oracles, POSIX,
# or support code built on them.
set(windows_excluded_includes
    "<png\\.h>" "<zlib\\.h>" "<mpfr\\.h>" "<gmp\\.h>" "<sys/" "<unistd\\.h>" "<dirent\\.h>"
    "tests/support/(LibpngReference|ZlibReference|PngOutput|Files|Process|SearchData)\\.h" "tests/png/reader/PngTestFiles\\.h")
string(JOIN "|" windows_excluded_pattern ${windows_excluded_includes})

add_library(tamrix_test_support STATIC ${CMAKE_CURRENT_SOURCE_DIR}/support/Fixtures.cpp)
target_include_directories(tamrix_test_support PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(tamrix_test_support PUBLIC GTest::gtest)
# The in-memory encode needs the PNG writer; as in the Linux build it has a
# library of its own, so the compressor's tests link no PNG code.
add_library(tamrix_test_encoding STATIC ${CMAKE_CURRENT_SOURCE_DIR}/support/Encoding.cpp)
target_link_libraries(tamrix_test_encoding PUBLIC tamrix_test_support tamrix_png_writer)

# One test program per source folder, as in the Linux build, run as one test
# each: a Wine start per test case would cost more than the tests themselves.
function(tamrix_test_folder name folder)
    file(GLOB candidates CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*Test.cpp)
    set(sources)
    foreach(source ${candidates})
        file(STRINGS ${source} includes REGEX "^#include")
        string(REGEX MATCH "${windows_excluded_pattern}" excluded "${includes}")
        if(NOT excluded)
            list(APPEND sources ${source})
        endif()
    endforeach()
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE tamrix_test_support GTest::gtest_main ${ARGN})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()
