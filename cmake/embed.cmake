# Embeds text files (the page scripts) into the binary as string views,
# looked up by file name through plyx::embedded::file().
function(plyx_embed_files output)
  set(inputs ${ARGN})
  # A list inside one command argument would be split into several arguments.
  string(REPLACE ";" "|" packedInputs "${inputs}")
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} "-DINPUTS=${packedInputs}"
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_run.cmake
    DEPENDS ${inputs} ${CMAKE_SOURCE_DIR}/cmake/embed_run.cmake
    COMMENT "Embedding page scripts" VERBATIM)
endfunction()
