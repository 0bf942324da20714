# Include roots that make the layering a compile-time fact: a layer's headers are reachable only
# under its own folder name, through a directory in the build tree that holds nothing else.
#   vrix_include_root(target folder): the target (and its users) see "<name>/…" and nothing more,
#   where <name> is the last part of the folder ("base" for base, "audio" for platform/audio).
function(vrix_include_root target folder)
  get_filename_component(name ${folder} NAME)
  set(root ${CMAKE_BINARY_DIR}/include_roots/${folder})
  if(NOT EXISTS ${root}/${name})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${name} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

#   vrix_include_header(target header): the target (and its users) see the one file <header> (a path
#   under the source tree) by its own name, and nothing else of its folder. For a header that lies
#   beside the folders of the layer above it, as the command vocabulary does at the root of src/.
function(vrix_include_header target header)
  get_filename_component(name ${header} NAME)
  set(root ${CMAKE_BINARY_DIR}/include_roots/${header}.root)
  if(NOT EXISTS ${root}/${name})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${header} ${root}/${name} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
