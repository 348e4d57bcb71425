# libxml2, as LibXml2::LibXml2. Natively it is the system's; on Windows it is built here and goes into the DLL.
# Applications get its whole interface from us, through ksr_share_libxml2.

if(WIN32)
    set(libxml2_tool ${PROJECT_SOURCE_DIR}/tools/build-libxml2)
    set(libxml2_prefix ${PROJECT_SOURCE_DIR}/build/libxml2/${KSR_MINGW_ARCH})
    set(libxml2_source ${PROJECT_SOURCE_DIR}/build/sources/libxml2)  # as tools/build-libxml2 keeps it
    execute_process(COMMAND ${libxml2_tool} ${KSR_MINGW_ARCH} COMMAND_ERROR_IS_FATAL ANY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${libxml2_tool} ${libxml2_prefix}/exports.txt)

    add_library(LibXml2::LibXml2 STATIC IMPORTED GLOBAL)
    set_target_properties(LibXml2::LibXml2 PROPERTIES
        IMPORTED_LOCATION ${libxml2_prefix}/lib/libxml2.a
        INTERFACE_INCLUDE_DIRECTORIES ${libxml2_prefix}/include/libxml2
        INTERFACE_COMPILE_DEFINITIONS LIBXML_STATIC
        INTERFACE_LINK_LIBRARIES ws2_32)

    file(STRINGS ${libxml2_prefix}/exports.txt libxml2_exports)
    set_property(GLOBAL APPEND PROPERTY KSR_EXTRA_EXPORTS ${libxml2_exports})
else()
    find_package(LibXml2 REQUIRED GLOBAL)
endif()

# Lets whatever links the product call libxml2.
function(ksr_share_libxml2 product)
    if(WIN32)
        target_include_directories(${product} SYSTEM INTERFACE $<BUILD_INTERFACE:${libxml2_prefix}/include/libxml2>)
    else()
        target_link_libraries(${product} INTERFACE LibXml2::LibXml2)
    endif()
endfunction()
