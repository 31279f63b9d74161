# gzip_file(SOURCE OUTPUT_VARIABLE): compresses SOURCE at build time into the
# build tree and stores the .gz path in OUTPUT_VARIABLE. -9n gives the
# smallest file without the name and time stamp, so that two builds of the
# same source give the same bytes: Debian asks this of shipped manual pages
# and changelogs.
find_program(GZIP_PROGRAM gzip REQUIRED)

function(gzip_file source output_variable)
  get_filename_component(name "${source}" NAME)
  set(copy "${CMAKE_CURRENT_BINARY_DIR}/gz/${name}")
  add_custom_command(
    OUTPUT "${copy}.gz"
    COMMAND ${CMAKE_COMMAND} -E copy "${source}" "${copy}"
    COMMAND ${GZIP_PROGRAM} -9nf "${copy}"
    DEPENDS "${source}"
    COMMENT "Compressing ${name}"
    VERBATIM)
  set(${output_variable} "${copy}.gz" PARENT_SCOPE)
endfunction()
