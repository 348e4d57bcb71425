# find_package(ksr) gives the target ksr::ksr, which brings libxml2's interface with it.
if(NOT WIN32)
    include(CMakeFindDependencyMacro)
    find_dependency(LibXml2)
    find_dependency(Threads)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/ksr-targets.cmake)
