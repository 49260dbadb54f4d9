# Seed folders of the fuzz targets; missing folders are skipped.
set(KV_FUZZ_SEEDS_bmp "${KV_CORPUS_DIR}/bmpsuite/g")
set(KV_FUZZ_SEEDS_wmf "${CMAKE_CURRENT_SOURCE_DIR}/seeds/wmf")
set(KV_FUZZ_SEEDS_emf "${CMAKE_CURRENT_SOURCE_DIR}/seeds/emf")
