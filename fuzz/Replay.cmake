find_package(ZLIB REQUIRED)
include(${CMAKE_SOURCE_DIR}/cmake/LibrariesFor.cmake)
# Every fuzz target is also built with a plain main() that replays the saved
# crashers, so each fixed fault stays fixed under the sanitizers of the test build.
file(GLOB fuzz_targets CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*Fuzz.cpp)
foreach(source ${fuzz_targets})
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name}Replay ${source} ${CMAKE_SOURCE_DIR}/fuzz/ReplayMain.cpp)
    target_include_directories(${name}Replay PRIVATE ${CMAKE_SOURCE_DIR})
    tamrix_libraries_for(${name} libraries)
    target_link_libraries(${name}Replay PRIVATE ${libraries})
    add_test(NAME FuzzReplay.${name} COMMAND ${name}Replay ${CMAKE_SOURCE_DIR}/fuzz/crashers/${name})
endforeach()
