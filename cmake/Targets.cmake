# The few kinds of target that the project is made of. Each takes the sources of the folder it is declared in.

# Sets `out` to the sources of the current folder and of the given sub-folders. Below each of them, win32/ and posix/
# hold what only that system compiles.
#
# Most of a file's compile time goes into the headers that it shares with its neighbours, so with KSR_UNITY a folder is
# compiled as one unit. File-local names must therefore be unique within their folder.
function(ksr_sources out)
    set(units)
    foreach(part IN ITEMS . ${ARGN})
        foreach(folder ${part} ${part}/${KSR_OS})
            file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
            if(sources AND KSR_UNITY)
                ksr_unit_of(sources ${CMAKE_CURRENT_BINARY_DIR}/${folder}/unit.cpp ${sources})
            endif()
            list(APPEND units ${sources})
        endforeach()
    endforeach()
    set(${out} ${units} PARENT_SCOPE)
endfunction()

# Writes a file that includes the given sources. Its paths are relative, so that checkouts share the compiler's cache.
function(ksr_unit_of out unit)
    cmake_path(NORMAL_PATH unit)
    set(includes)
    foreach(source IN LISTS ARGN)
        file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR}/src ${source})
        string(APPEND includes "#include <${path}>\n")
    endforeach()
    file(CONFIGURE OUTPUT ${unit} CONTENT "${includes}" @ONLY)
    set(${out} ${unit} PARENT_SCOPE)
endfunction()

# ksr_library(<name> [FOLDERS <sub-folder>...] [LINKS <layer>...] [SYSTEM <library>...])
# One layer of the product: a static library for the tests, whose objects also go into the shared library.
function(ksr_library name)
    cmake_parse_arguments(ARG "" "" "FOLDERS;LINKS;SYSTEM" ${ARGN})
    ksr_sources(sources ${ARG_FOLDERS})
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
    target_link_libraries(${name} PUBLIC ${ARG_LINKS} PRIVATE ${ARG_SYSTEM})
    set_property(GLOBAL APPEND PROPERTY KSR_LAYERS ${name})
    set_property(GLOBAL APPEND PROPERTY KSR_SYSTEM_LIBRARIES ${ARG_SYSTEM})
endfunction()

# ksr_support_library(<name> [FOLDERS <sub-folder>...] [LINKS <library>...])
# Code that never enters the product: the simulator, fixtures. Included by its path from the root ("sim/...").
function(ksr_support_library name)
    cmake_parse_arguments(ARG "" "" "FOLDERS;LINKS" ${ARGN})
    ksr_sources(sources ${ARG_FOLDERS})
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src
                                              ${PROJECT_SOURCE_DIR}/include)
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
endfunction()

# Sets `out` to every library target declared below a folder, such as the parts of the simulator.
function(ksr_libraries_below out folder)
    set(found)
    if(EXISTS ${folder}/CMakeLists.txt)
        get_property(found DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
        get_property(children DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
        foreach(child IN LISTS children)
            ksr_libraries_below(below ${child})
            list(APPEND found ${below})
        endforeach()
    endif()
    set(libraries)
    foreach(target IN LISTS found)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "STATIC_LIBRARY")
            list(APPEND libraries ${target})
        endif()
    endforeach()
    set(${out} ${libraries} PARENT_SCOPE)
endfunction()

# ksr_test(<name> [THREADED] [TIMEOUT <seconds of each case>] [SHARES <count>] [FOLDERS <sub-folder>...]
#          LINKS <library>...)
# One GoogleTest program. THREADED tests also run under ThreadSanitizer. Natively each case is a process of its own;
# under Wine, where starting one is slow, the program runs as a whole, or with SHARES as that many processes, each with
# every SHARES-th case, for a program whose cases together take longer than one process may.
function(ksr_test name)
    cmake_parse_arguments(ARG "THREADED" "TIMEOUT;SHARES" "FOLDERS;LINKS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 240)  # seconds, for each test
    endif()
    if(KSR_SANITIZE STREQUAL "thread" AND NOT ARG_THREADED)
        return()
    endif()
    ksr_sources(sources ${ARG_FOLDERS})
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARG_LINKS} ksr_test_support)
    if(WIN32 AND ARG_SHARES)
        math(EXPR last "${ARG_SHARES} - 1")
        foreach(share RANGE ${last})
            add_test(NAME ${name}.${share} COMMAND ${name} --gtest_brief=1)
            set_tests_properties(${name}.${share} PROPERTIES TIMEOUT 1200 ENVIRONMENT
                                 "GTEST_TOTAL_SHARDS=${ARG_SHARES};GTEST_SHARD_INDEX=${share}")
        endforeach()
    elseif(WIN32)
        add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
        set_tests_properties(${name} PROPERTIES TIMEOUT 1200)
    else()
        gtest_discover_tests(${name} TEST_PREFIX ${name}. NO_PRETTY_VALUES DISCOVERY_MODE PRE_TEST
                             DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    endif()
endfunction()
