# tovix_embed(TARGET NAMESPACE ENTRIES NAME=PATH...): adds to TARGET a generated source that holds
# the files as `std::string_view NAME` in NAMESPACE, regenerated whenever a file changes.
function(tovix_embed target namespace)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "TABLE;STEM" "KEYS")
  set(pairs "")
  set(deps "")
  foreach(entry IN LISTS arg_UNPARSED_ARGUMENTS)
    string(FIND "${entry}" "=" eq)
    math(EXPR start "${eq} + 1")
    string(SUBSTRING "${entry}" ${start} -1 path)
    get_filename_component(path "${path}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
    string(SUBSTRING "${entry}" 0 ${eq} name)
    list(APPEND pairs "${name}=${path}")
    list(APPEND deps "${path}")
  endforeach()
  string(MAKE_C_IDENTIFIER "${target}_${namespace}${arg_STEM}" stem)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${stem}.cpp")
  string(REPLACE ";" "|" joined "${pairs}")
  string(REPLACE ";" "|" joined_keys "${arg_KEYS}")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${out} -DNAMESPACE=${namespace} "-DENTRIES=${joined}"
            "-DTABLE=${arg_TABLE}" "-DKEYS=${joined_keys}"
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

# tovix_embed_assets(TARGET [KEY=PATH...]): the files served at the shell's own origin, as the table
# `tovix::embedded::app_assets` of {path in the origin, bytes}; without files the table is empty.
function(tovix_embed_assets target)
  set(entries "")
  set(keys "")
  set(index 0)
  foreach(entry IN LISTS ARGN)
    string(FIND "${entry}" "=" eq)
    math(EXPR start "${eq} + 1")
    string(SUBSTRING "${entry}" ${start} -1 path)
    string(SUBSTRING "${entry}" 0 ${eq} key)
    list(APPEND entries "asset${index}=${path}")
    list(APPEND keys "${key}")
    math(EXPR index "${index} + 1")
  endforeach()
  tovix_embed(${target} tovix::embedded ${entries} TABLE app_assets KEYS ${keys} STEM _assets)
endfunction()
