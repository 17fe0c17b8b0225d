# Writes PDFs and checks every one with qpdf --check, which reads a PDF as strictly as any
# reader: its cross-reference table, every object, every stream's length and filters.
#   cmake -DWORK=DIR -DREPLAY=PROGRAM -DINPUTS="FOLDER;..." -P check_pdfs_with_qpdf.cmake
#     replays the PDF fuzz target over the folders, keeping a copy of every PDF it writes;
#   cmake -DWORK=DIR -DIMPOSE=PROGRAM -DPAGES=FOLDER -P check_pdfs_with_qpdf.cmake
#     runs vornel-impose --pdf over a table of settings, on the page images of FOLDER and on
#     JPEG, BMP and TIFF pages made from them.
# A missing qpdf prints "qpdf is missing", which the test takes as a skip.

cmake_policy(VERSION 3.25)

find_program(QPDF qpdf)
if(NOT QPDF)
    message("qpdf is missing (tools/setup.sh installs it)")
    return()
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/pdf")

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
        string(REPLACE ";" " " command "${ARGN}")
        message(FATAL_ERROR "${command} ended with ${status}:\n${out}")
    endif()
endfunction()

if(REPLAY)
    set(ENV{VORNEL_FUZZ_PDF_COPIES} "${WORK}/pdf")
    run(${REPLAY} ${INPUTS})
else()
    # Pages of every format a PDF takes in its own way: the spreads of the sample pages written
    # as JPEG (kept as their own bytes), BMP and TIFF; and seven pages, which need padding.
    foreach(format jpg bmp tiff)
        file(MAKE_DIRECTORY "${WORK}/${format}")
        run(${IMPOSE} -q -f ${format} "${PAGES}" "${WORK}/${format}")
    endforeach()
    file(GLOB sample "${PAGES}/*.png")
    list(SORT sample)
    list(SUBLIST sample 0 7 seven)
    file(COPY ${seven} DESTINATION "${WORK}/seven")

    # Each row: a name, the pages, and the settings; "," stands between the settings.
    set(table
        "plain|${PAGES}|"
        "side-left-long-edge-a4|${PAGES}|-b,side,-d,left,-g,20,--duplex,long,--paper,A4"
        "pouch-72dpi-custom-paper|${PAGES}|-b,pouch,--dpi,72,--paper,100x150mm"
        "four-panel-overlap-test-print|${PAGES}|-b,four-panel,-g,-30,--dummy"
        "backs-reversed-on-letter|${PAGES}|--duplex,short,--sides,backs,--reverse-backs,--paper,Letter,--dpi,1200"
        "fronts-one-job|${PAGES}|--sides,fronts,-j,1"
        "jpeg-pages|${WORK}/jpg|"
        "jpeg-pages-short-edge-b5|${WORK}/jpg|--duplex,short,--paper,B5,-g,10"
        "jpeg-test-print|${WORK}/jpg|-b,pouch,--dummy"
        "bmp-side-test-print-b4|${WORK}/bmp|-b,side,--dummy,--paper,B4"
        "tiff-pouch-left-96dpi|${WORK}/tiff|-b,pouch,-d,left,--dpi,96"
        "tiff-long-edge-a3|${WORK}/tiff|--duplex,long,--paper,A3"
        "padded-before-back-a5|${WORK}/seven|--pad,before-back,--duplex,long,--paper,A5"
        "padded-end-side-fronts-test-print|${WORK}/seven|--pad,end,-b,side,--sides,fronts,--dummy"
        "padded-pouch-legal|${WORK}/seven|--pad,end,-b,pouch,--paper,Legal,--dpi,600"
        "fit-a4-marks-bleed-long-edge|${PAGES}|--scale,fit,--margin,15,--paper,A4,--marks,trim,--bleed,3,--duplex,long"
        "fit-b5-trim-marks-test-print|${WORK}/jpg|--scale,fit,--margin,10,--paper,B5,--marks,trim,--dummy,--duplex,short"
        "marks-without-room|${PAGES}|--marks,fold,--bleed,2")
    foreach(row IN LISTS table)
        string(REPLACE "|" ";" fields "${row}")
        list(GET fields 0 name)
        list(GET fields 1 pages)
        list(GET fields 2 settings)
        string(REPLACE "," ";" settings "${settings}")
        run(${IMPOSE} -q ${settings} --pdf "${WORK}/pdf/${name}.pdf" "${pages}")
    endforeach()
endif()

file(GLOB pdfs "${WORK}/pdf/*.pdf")
list(LENGTH pdfs count)
if(count EQUAL 0)
    message(FATAL_ERROR "no PDF was written")
endif()
set(failed "")
foreach(pdf IN LISTS pdfs)
    execute_process(COMMAND ${QPDF} --check "${pdf}" RESULT_VARIABLE status
                    OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
        message("qpdf --check ${pdf} ended with ${status}:\n${out}")
        list(APPEND failed "${pdf}")
    endif()
endforeach()
if(failed)
    list(LENGTH failed bad)
    message(FATAL_ERROR "${bad} of ${count} PDFs fail qpdf --check")
endif()
message("${count} PDFs pass qpdf --check")
