# velto_embed_file(<target> <input> <symbol>)
# Compiles the bytes of <input> into <target> as
#   extern const unsigned char <symbol>[]; extern const std::size_t <symbol>_size;
# declared in the generated header "<symbol>.h" (namespace velto_embedded).
function(velto_embed_file target input symbol)
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/embedded")
  set(out_cpp "${out_dir}/${symbol}.cpp")
  set(out_h "${out_dir}/${symbol}.h")
  add_custom_command(
    OUTPUT "${out_cpp}" "${out_h}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUT_CPP=${out_cpp} -DOUT_H=${out_h} -DSYMBOL=${symbol}
            -P "${PROJECT_SOURCE_DIR}/cmake/velto_embed_run.cmake"
    DEPENDS "${input}" "${PROJECT_SOURCE_DIR}/cmake/velto_embed_run.cmake"
    COMMENT "Embedding ${input}")
  target_sources(${target} PRIVATE "${out_cpp}")
  target_include_directories(${target} PRIVATE "${out_dir}")
  # The target may be defined in another folder, where sources that include
  # the header would not wait for it; a target here orders the generation
  # before any of the target's sources compile.
  add_custom_target(velto_embed_${target}_${symbol} DEPENDS "${out_cpp}" "${out_h}")
  add_dependencies(${target} velto_embed_${target}_${symbol})
endfunction()
