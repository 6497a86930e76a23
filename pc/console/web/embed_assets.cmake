# cmake -DOUT=file.cpp -DFILES="a;b;c" -P embed_assets.cmake: the files as byte arrays behind
# find_asset() (pc/console/web/assets.h).
set(arrays "")
set(lookups "")
set(n 0)
foreach(f ${FILES})
  get_filename_component(name ${f} NAME)
  get_filename_component(ext ${f} EXT)
  file(READ ${f} hex HEX)
  string(LENGTH "${hex}" len)
  math(EXPR size "${len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const char k${n}[] = {${bytes}0};\n")
  if(ext STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(ext STREQUAL ".js")
    set(type "text/javascript; charset=utf-8")
  elseif(ext STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  else()
    set(type "application/octet-stream")
  endif()
  string(APPEND lookups
    "  if (name == \"${name}\") return Asset{std::string_view(k${n}, ${size}), \"${type}\"};\n")
  math(EXPR n "${n} + 1")
endforeach()
file(WRITE ${OUT}.tmp "// Made by embed_assets.cmake.\n#include \"pc/console/web/assets.h\"\n\n"
  "namespace qx::pc::web {\nnamespace {\n${arrays}}  // namespace\n\n"
  "std::optional<Asset> find_asset(std::string_view name) {\n${lookups}  return std::nullopt;\n}\n\n"
  "}  // namespace qx::pc::web\n")
file(RENAME ${OUT}.tmp ${OUT})
