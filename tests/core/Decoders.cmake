vornel_add_test(test_bmp_decoder GTEST SOURCES test_bmp_decoder.cpp LIBS vornel_core)
vornel_add_test(test_tiff_decoder GTEST SOURCES test_tiff_decoder.cpp LIBS vornel_core TIFF::TIFF)
