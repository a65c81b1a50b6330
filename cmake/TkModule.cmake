# The host stand-ins live in the host process: the host program links them whole and exports
# them, and a module (a target whose property TK_IMPORTS_HOST is ON: the plug-in, the production
# plug-in) imports them from the process, as a Windows plug-in imports the host's DLLs, instead of
# holding a copy of its own. A link to them made through tk_host_links is evaluated for the target
# being linked, so that it drops out of a module's link line wherever in the graph it comes from.
set(TK_HOST_LIBRARIES tk_win32 tk_maxsdk)

# tk_host_links(OUT LIBS...): LIBS with every host stand-in among them made conditional.
function(tk_host_links out)
  set(links)
  foreach(lib ${ARGN})
    if(lib IN_LIST TK_HOST_LIBRARIES)
      list(APPEND links "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:TK_IMPORTS_HOST>>>:${lib}>")
    else()
      list(APPEND links ${lib})
    endif()
  endforeach()
  set(${out} ${links} PARENT_SCOPE)
endfunction()

# tk_module(NAME DEPS ...): one library per folder from its *.cpp files, and one
# GoogleTest executable from tests/*.cpp beside it, linked with the shared test support.
# Files are globbed so that a new source needs no edit of the build.
function(tk_module name)
  cmake_parse_arguments(TK "" "" "DEPS;TEST_DEPS" ${ARGN})
  tk_host_links(TK_DEPS ${TK_DEPS})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${TK_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${TK_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY TK_LIBRARIES ${name})
  if(TK_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tests)
      add_executable(${name}_tests ${tests})
      target_link_libraries(${name}_tests PRIVATE ${name} ${TK_TEST_DEPS} tk_testsupport GTest::gtest GTest::gmock
        GTest::gtest_main)
      target_compile_definitions(${name}_tests PRIVATE
        TK_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
        TK_SOURCE_ROOT="${PROJECT_SOURCE_DIR}"
        TK_BINARY_ROOT="${PROJECT_BINARY_DIR}")
      gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} DISCOVERY_TIMEOUT 60)
    endif()
  endif()
endfunction()
