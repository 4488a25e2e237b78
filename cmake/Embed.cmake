# tovix_embed(TARGET NAMESPACE ENTRIES NAME=PATH...): adds to TARGET a generated source that holds
# the files as `std::string_view NAME` in NAMESPACE, regenerated whenever a file changes.
function(tovix_embed target namespace)
  set(pairs "")
  set(deps "")
  foreach(entry IN LISTS ARGN)
    string(FIND "${entry}" "=" eq)
    math(EXPR start "${eq} + 1")
    string(SUBSTRING "${entry}" ${start} -1 path)
    get_filename_component(path "${path}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
    string(SUBSTRING "${entry}" 0 ${eq} name)
    list(APPEND pairs "${name}=${path}")
    list(APPEND deps "${path}")
  endforeach()
  string(MAKE_C_IDENTIFIER "${target}_${namespace}" stem)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${stem}.cpp")
  string(REPLACE ";" "|" joined "${pairs}")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${out} -DNAMESPACE=${namespace} "-DENTRIES=${joined}"
            -P "${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake"
    DEPENDS ${deps} "${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake"
    COMMENT "Embedding files into ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()

# tovix_embed_configs(TARGET WRAPPER SHELL): the two configuration documents of a program.
function(tovix_embed_configs target wrapper shell)
  tovix_embed(${target} tovix::embedded "wrapper_config=${wrapper}" "shell_config=${shell}")
endfunction()
