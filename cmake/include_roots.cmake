# Include roots that make the layering a compile-time fact: a layer's headers are reachable only
# under its own folder name, through a directory in the build tree that holds nothing else.
#   vrix_include_root(target folder): the target (and its users) see "<folder>/…" and nothing more.
function(vrix_include_root target folder)
  set(root ${CMAKE_BINARY_DIR}/include_roots/${folder})
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
