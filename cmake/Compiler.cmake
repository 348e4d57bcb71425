# Language level, warnings and code generation: the same for every target of a build.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 99)
set(CMAKE_C_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)

find_program(CCACHE ccache)
if(CCACHE)
    # With paths relative to the checkout, every clone and worktree shares one cache.
    set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1 ${CCACHE})
endif()

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Werror -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 raises these inside inlined std::string and std::vector code that is correct.
    add_compile_options(-Wno-restrict -Wno-stringop-overflow -Wno-stringop-overread -Wno-array-bounds
                        -Wno-maybe-uninitialized -Wno-free-nonheap-object)
    # It takes a source that is part of a larger unit for a header.
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
else()
    # Clang raises this inside the standard library's own stable_sort.
    add_compile_options(-Wno-deprecated-declarations)
endif()

if(WIN32)
    set(KSR_OS win32)
    add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
    add_link_options(-static)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        # SSE arithmetic equals the other builds'; callers keep the stack aligned to 4 bytes only.
        add_compile_options(-msse2 -mfpmath=sse -mstackrealign)
    endif()
else()
    set(KSR_OS posix)
    add_compile_options(-fno-semantic-interposition)
    find_package(Threads REQUIRED)
    link_libraries(Threads::Threads)
endif()

if(KSR_SANITIZE)
    add_compile_options(-fsanitize=${KSR_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_compile_definitions(_GLIBCXX_ASSERTIONS)
    add_link_options(-fsanitize=${KSR_SANITIZE})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        # A C program that Clang links against our C++ libraries needs the C++ part of the sanitizers' runtime too.
        add_link_options("$<$<LINK_LANGUAGE:C>:-fsanitize-link-c++-runtime;-lstdc++>")
    endif()
endif()
