# The libraries a fuzz or benchmark target needs, by its name: readers alone link only their
# own library, so they build while other folders are being worked on.
function(tamrix_libraries_for name out)
    if(name MATCHES "^Bmp")
        set(${out} tamrix_bmp PARENT_SCOPE)
    elseif(name MATCHES "^(Png|Inflate)")
        set(${out} tamrix_png_reader PARENT_SCOPE)
    else()
        set(${out} tamrix_bmp tamrix_png_reader tamrix_png_writer tamrix_deflate PARENT_SCOPE)
    endif()
endfunction()
