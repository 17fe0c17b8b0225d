vornel_add_test(test_bmp_decoder GTEST SOURCES test_bmp_decoder.cpp Fixtures.cpp LIBS vornel_core PNG::PNG)
vornel_add_test(test_tiff_decoder GTEST SOURCES test_tiff_decoder.cpp Fixtures.cpp LIBS vornel_core TIFF::TIFF PNG::PNG)
target_include_directories(test_bmp_decoder PRIVATE ${PROJECT_SOURCE_DIR}/core/src)
target_include_directories(test_tiff_decoder PRIVATE ${PROJECT_SOURCE_DIR}/core/src)
