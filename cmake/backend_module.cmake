# vrix_backend_module(<target> <file> BACKENDS <backend>… SOURCES <entry>… SYSTEM <library>…): real
# backends as one module the program loads the first time they are used (base/module_loader.hpp),
# written to the resource folder, with the system libraries they use. With static libraries the
# module compiles the backends' sources itself and takes the rest of the layer from the program,
# which carries and exports it (as the desktop module does); with shared ones it links the
# backends' libraries. `vrix_backend_modules` builds them all.
function(vrix_backend_module target file)
  cmake_parse_arguments(MOD "" "" "BACKENDS;SOURCES;SYSTEM" ${ARGN})
  string(REGEX REPLACE "^lib(.*)[.]so$" "\\1" name ${file})
  add_library(${target} MODULE ${MOD_SOURCES})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} PREFIX lib
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/resources)
  target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:vrix_base,INTERFACE_INCLUDE_DIRECTORIES>)
  target_link_libraries(${target} PRIVATE ${MOD_SYSTEM} vrix_strict_warnings)
  if(VRIX_SHARED_LIBS)
    target_link_libraries(${target} PRIVATE ${MOD_BACKENDS})
  else()
    foreach(backend ${MOD_BACKENDS})
      get_target_property(sources ${backend} SOURCES)
      get_target_property(dir ${backend} SOURCE_DIR)
      list(TRANSFORM sources PREPEND ${dir}/)
      target_sources(${target} PRIVATE ${sources})
      target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${backend},INCLUDE_DIRECTORIES>)
    endforeach()
    target_link_libraries(${target} PRIVATE nlohmann_json::nlohmann_json fmt::fmt Boost::boost)
  endif()
  install(TARGETS ${target} LIBRARY DESTINATION resources)
  set_property(GLOBAL APPEND PROPERTY VRIX_BACKEND_MODULES ${target})
endfunction()

