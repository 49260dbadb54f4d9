# Seed folders of the fuzz targets; missing folders are skipped.
set(KV_FUZZ_SEEDS_bmp "${KV_CORPUS_DIR}/bmpsuite/g")
set(KV_FUZZ_SEEDS_jpeg "${KV_CORPUS_DIR}/exif/jpg")
set(KV_FUZZ_SEEDS_ico "${CMAKE_CURRENT_SOURCE_DIR}/seeds/ico")
