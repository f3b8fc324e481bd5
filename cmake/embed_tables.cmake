# Run as a script: cmake -DOUTPUT=file.cpp -DROOT=dir -DFILES="a|b" -P embed_tables.cmake
#
# Writes a C++ source holding every table file as a byte array, keyed by its folder name (the
# data module) and its file name without extension (the store).
string(REPLACE "|" ";" FILES "${FILES}")
set(body "")
set(entries "")
set(index 0)
foreach(file IN LISTS FILES)
  file(RELATIVE_PATH rel "${ROOT}" "${file}")
  get_filename_component(module "${rel}" DIRECTORY)
  get_filename_component(store "${rel}" NAME_WE)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "const unsigned char kTable${index}[] = {${bytes}0};\n")
  string(APPEND entries "    {\"${module}\", \"${store}\", {reinterpret_cast<const char*>(kTable${index}), ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from the files under tables/; do not edit.\n#include \"tables/builtin_tables.h\"\n\nnamespace pellorin::tables {\nnamespace {\n${body}\nconst BuiltinTable kTables[] = {\n${entries}};\n}  // namespace\n\nstd::span<const BuiltinTable> BuiltinTables() { return kTables; }\n\n}  // namespace pellorin::tables\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUTPUT}.tmp" "${OUTPUT}")
file(REMOVE "${OUTPUT}.tmp")
