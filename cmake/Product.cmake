# The product: every layer in one shared library that shows nothing but the exports.

set(export_list ${PROJECT_SOURCE_DIR}/src/ksr/api/exports.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${export_list})
file(STRINGS ${export_list} exports REGEX "^[A-Za-z]")

# What a layer adds in this build only, through set_property(GLOBAL APPEND PROPERTY KSR_EXTRA_EXPORTS ...).
get_property(extra_exports GLOBAL PROPERTY KSR_EXTRA_EXPORTS)
list(APPEND exports ${extra_exports})

get_property(layers GLOBAL PROPERTY KSR_LAYERS)
get_property(system_libraries GLOBAL PROPERTY KSR_SYSTEM_LIBRARIES)
list(TRANSFORM layers REPLACE ".+" "$<TARGET_OBJECTS:\\0>" OUTPUT_VARIABLE objects)

add_library(ksr SHARED ${objects})
add_library(ksr::ksr ALIAS ksr)
target_include_directories(ksr PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:include>)
target_link_libraries(ksr PRIVATE ${system_libraries})
set_target_properties(ksr PROPERTIES LINKER_LANGUAGE CXX)
ksr_share_libxml2(ksr)

if(WIN32)
    list(JOIN exports "\n    " names)
    file(CONFIGURE OUTPUT ksr.def CONTENT "LIBRARY ksr.dll\nEXPORTS\n    ${names}\n" @ONLY)
    target_sources(ksr PRIVATE ${PROJECT_BINARY_DIR}/ksr.def ${PROJECT_SOURCE_DIR}/src/pal/os/entry/dll_main.cpp)
    target_include_directories(ksr PRIVATE ${PROJECT_SOURCE_DIR}/src)
    set_target_properties(ksr PROPERTIES PREFIX "")
else()
    list(JOIN exports ";\n        " names)
    file(CONFIGURE OUTPUT ksr.map CONTENT "{\n    global:\n        ${names};\n    local:\n        *;\n};\n" @ONLY)
    target_link_options(ksr PRIVATE LINKER:--version-script=${PROJECT_BINARY_DIR}/ksr.map LINKER:-Bsymbolic-functions)
    # libksr.so.1 is what programs load; libksr.so, which links to it, is what they are built with.
    set_target_properties(ksr PROPERTIES LINK_DEPENDS ${PROJECT_BINARY_DIR}/ksr.map VERSION ${PROJECT_VERSION}
                                         SOVERSION ${PROJECT_VERSION_MAJOR})
endif()
