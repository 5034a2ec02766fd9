# quellor_add_subdirectories(): every subdirectory of the calling directory
# that has a CMakeLists.txt joins the build, in name order. Areas of the
# tree are added by creating their directory, without editing a list.
function(quellor_add_subdirectories)
  file(GLOB subdirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT subdirs)
  foreach(dir ${subdirs})
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
