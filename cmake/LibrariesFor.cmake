# The libraries each fuzz and benchmark program links, by program name: one
# line a program, written out, so that a reader program links only its reader
# and builds while other folders are being worked on.
set(tamrix_libraries_BmpDecoderFuzz tamrix_bmp)
set(tamrix_libraries_PngDecoderFuzz tamrix_png_reader)
set(tamrix_libraries_InflateFuzz tamrix_png_reader)
set(tamrix_libraries_RoundTripFuzz tamrix_png_reader tamrix_png_writer)
set(tamrix_libraries_ExactRoundTripFuzz tamrix_png_reader tamrix_png_writer)
set(tamrix_libraries_DeflateFuzz tamrix_deflate ZLIB::ZLIB)
set(tamrix_libraries_MatchTreeFuzz tamrix_deflate)
set(tamrix_libraries_EncoderBench tamrix_png_writer)
set(tamrix_libraries_MatchFinderBench tamrix_png_writer)
set(tamrix_libraries_PngDecoderBench tamrix_png_reader)

function(tamrix_libraries_for name out)
    if(NOT DEFINED tamrix_libraries_${name})
        message(FATAL_ERROR "${name}: add its libraries to cmake/LibrariesFor.cmake")
    endif()
    set(${out} ${tamrix_libraries_${name}} PARENT_SCOPE)
endfunction()
