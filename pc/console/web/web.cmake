# The web console: Boost.Beast (header-only) for the server, the page's files and the console
# fonts built into the library. Included by pc/CMakeLists.txt after qx_pc is defined.
find_package(Boost 1.74 REQUIRED)
find_package(Threads REQUIRED)
target_link_libraries(qx_pc PRIVATE Boost::boost Threads::Threads)

set(qx_web_dir ${CMAKE_CURRENT_SOURCE_DIR}/console/web)
set(qx_web_gen ${CMAKE_CURRENT_BINARY_DIR}/web_generated)

# The page, its script and style.
set(qx_web_assets ${qx_web_dir}/assets/index.html ${qx_web_dir}/assets/app.js
                  ${qx_web_dir}/assets/app.css)
add_custom_command(OUTPUT ${qx_web_gen}/web_assets.cpp
  COMMAND ${CMAKE_COMMAND} -DOUT=${qx_web_gen}/web_assets.cpp "-DFILES=${qx_web_assets}"
          -P ${qx_web_dir}/embed_assets.cmake
  DEPENDS ${qx_web_assets} ${qx_web_dir}/embed_assets.cmake
  COMMENT "Building the web console's page into the library" VERBATIM)

# The fonts: console-data's 8x16 PC font for the colour screen, console-setup's 8x14 VGA font
# for the monochrome one (with what it lacks from the 8x16). Read at build time, so that the
# programs need no font files.
set(QX_WEB_COLOUR_FONT /usr/share/consolefonts/default8x16.psf.gz CACHE FILEPATH
    "8x16 PSF font with the code page 437 glyphs (package console-data)")
set(QX_WEB_MONO_FONT /usr/share/consolefonts/Uni2-VGA14.psf.gz CACHE FILEPATH
    "8x14 PSF font for the monochrome screen (package console-setup-linux)")
foreach(font QX_WEB_COLOUR_FONT QX_WEB_MONO_FONT)
  if(NOT EXISTS ${${font}})
    message(FATAL_ERROR "The web console needs the font ${${font}}: run scripts/deps.sh")
  endif()
endforeach()
add_executable(qx_font_embed ${qx_web_dir}/tool/font_embed.cpp ${qx_web_dir}/psf.cpp
                             ${CMAKE_CURRENT_SOURCE_DIR}/console/cp437.cpp)
target_include_directories(qx_font_embed PRIVATE ${PROJECT_SOURCE_DIR})
find_program(QX_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${qx_web_gen}/web_fonts.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${qx_web_gen}
  COMMAND ${QX_GZIP} -dc ${QX_WEB_COLOUR_FONT} > ${qx_web_gen}/colour.psf
  COMMAND ${QX_GZIP} -dc ${QX_WEB_MONO_FONT} > ${qx_web_gen}/mono.psf
  COMMAND qx_font_embed ${qx_web_gen}/web_fonts.cpp ${qx_web_gen}/colour.psf ${qx_web_gen}/mono.psf
          ${QX_WEB_COLOUR_FONT} ${QX_WEB_MONO_FONT}
  DEPENDS qx_font_embed ${QX_WEB_COLOUR_FONT} ${QX_WEB_MONO_FONT}
  COMMENT "Building the console fonts into the library")
target_sources(qx_pc PRIVATE ${qx_web_gen}/web_assets.cpp ${qx_web_gen}/web_fonts.cpp)
